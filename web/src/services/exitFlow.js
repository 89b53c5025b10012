import {
  REQUEST_EXIT_EVENT,
  currentWindow,
  invokeCommand,
  isDesktopShell,
  listenEvent,
} from '@/native/shell'
import { flushTrackingForExit } from './tracking'
import { waitWithCap } from './waitWithCap'

export const EXIT_TRACKING_CAP_MS = 2500

let exiting = false
let hooksInstalled = false

export function isExitUnderWay() {
  return exiting
}

// Test hook: as a fresh page.
export function resetExitFlowForTests() {
  exiting = false
  hooksInstalled = false
}

// The one way out of the program. Runs at most once per page.
export async function runExitFlow(reason = 'close_app') {
  if (exiting) return
  exiting = true
  console.info(`[app-exit] gửi tracking trước khi thoát (reason=${reason})`)
  await waitWithCap(
    Promise.resolve().then(() => flushTrackingForExit(reason)),
    EXIT_TRACKING_CAP_MS,
  )
  if (!isDesktopShell()) {
    window.close()
    return
  }
  try {
    await invokeCommand('exit_app', {})
  } catch (error) {
    console.error('[app-exit] native exit command failed; destroying window', error)
    try {
      await currentWindow.destroy()
    } catch (destroyError) {
      console.error('[app-exit] window destroy failed', destroyError)
    }
  }
}

export function installExitHooks() {
  if (hooksInstalled || !isDesktopShell()) return
  hooksInstalled = true
  currentWindow
    .onCloseRequested(async (event) => {
      if (exiting) return
      event.preventDefault()
      await runExitFlow('alt_f4')
    })
    .catch((error) => console.warn('[app-exit] onCloseRequested hook failed', error))
  listenEvent(REQUEST_EXIT_EVENT, () => {
    runExitFlow('close_app')
  }).catch((error) => console.warn('[app-exit] request-exit listener failed', error))
}
