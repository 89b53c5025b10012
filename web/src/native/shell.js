// The page's only road to the desktop shell. Presence is read at every use:
// the same build runs in a plain browser too.

export const MAIN_WINDOW = 'main'
export const CLOSE_REQUESTED_EVENT = 'veyo://close-requested'
export const REQUEST_EXIT_EVENT = 'app://request-exit'

export function isDesktopShell() {
  return typeof window !== 'undefined' && window.__VEYO_DESKTOP__ === true
}

// True when the shell could not put its content rules in place: it then keeps every
// frame from loading, so a lesson page or slides cannot show.
export function framesBlocked() {
  return isDesktopShell() && window.__VEYO_FRAMES_BLOCKED__ === true
}

function shellInterface() {
  const shell = typeof window !== 'undefined' ? window.__veyoShell : undefined
  if (!isDesktopShell() || !shell || typeof shell.invoke !== 'function') {
    return null
  }
  return shell
}

// Resolves with the command's reply; rejects with the native error exactly as
// the shell gave it (as a rule a plain string).
export function invokeCommand(command, args = {}) {
  const shell = shellInterface()
  if (!shell) return Promise.reject('desktop shell not available')
  try {
    return Promise.resolve(shell.invoke(command, args ?? {}))
  } catch (err) {
    return Promise.reject(err)
  }
}

// Subscribes to a shell event; resolves with an async unsubscribe function.
export async function listenEvent(event, listener, options = {}) {
  const shell = shellInterface()
  if (!shell) throw 'desktop shell not available'
  const handler = shell.transformCallback((message) => listener(message))
  const args = { event, handler }
  if (options.target) args.target = options.target
  let eventId
  try {
    eventId = await shell.invoke('plugin:event|listen', args)
  } catch (err) {
    shell.unregisterCallback?.(handler)
    throw err
  }
  let active = true
  return async () => {
    if (!active) return
    active = false
    shell.unregisterCallback?.(handler)
    await invokeCommand('plugin:event|unlisten', { event, eventId })
  }
}

function windowCommand(name, extra = {}) {
  return invokeCommand(`plugin:window|${name}`, { label: MAIN_WINDOW, ...extra })
}

// The window `main` that shows the page.
export const currentWindow = Object.freeze({
  isFullscreen: () => windowCommand('is_fullscreen').then(Boolean),
  setFullscreen: (value) => windowCommand('set_fullscreen', { value: Boolean(value) }),
  isVisible: () => windowCommand('is_visible').then(Boolean),
  show: () => windowCommand('show'),
  setFocus: () => windowCommand('set_focus'),
  setMinimizable: (value) => windowCommand('set_minimizable', { value: Boolean(value) }),
  minimize: () => windowCommand('minimize'),
  destroy: () => windowCommand('destroy'),

  // The shell holds the close back while we listen; once the handler is done
  // the window goes unless the handler prevented it.
  onCloseRequested(handler) {
    return listenEvent(
      CLOSE_REQUESTED_EVENT,
      async () => {
        let prevented = false
        const event = {
          preventDefault() {
            prevented = true
          },
          get defaultPrevented() {
            return prevented
          },
        }
        await handler(event)
        if (!prevented) await currentWindow.destroy()
      },
      { target: MAIN_WINDOW },
    )
  },
})
