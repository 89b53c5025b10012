// A stand-in for the shell's page interface with the same contract: plain
// string rejections, subscription ids, the ACL refusal for unknown commands.

export function installFakeShell(handlers = {}) {
  const calls = []
  const callbacks = new Map()
  const listeners = new Map() // eventId -> {event, handler}
  let nextCallback = 1
  let nextEventId = 1

  const shell = {
    transformCallback(fn) {
      const id = nextCallback++
      callbacks.set(id, fn)
      return id
    },
    unregisterCallback(id) {
      callbacks.delete(id)
    },
    async invoke(command, args = {}) {
      calls.push({ command, args })
      if (command === 'plugin:event|listen') {
        if (handlers[command]) await handlers[command](args)
        const eventId = nextEventId++
        listeners.set(eventId, { event: args.event, handler: args.handler, target: args.target })
        return eventId
      }
      if (command === 'plugin:event|unlisten') {
        listeners.delete(args.eventId)
        return null
      }
      const handler = handlers[command]
      if (!handler) throw `Command ${command} not allowed by ACL`
      return handler(args)
    },
  }

  window.__VEYO_DESKTOP__ = true
  window.__veyoShell = shell

  return {
    shell,
    calls,
    callsOf: (command) => calls.filter((c) => c.command === command).map((c) => c.args),
    commandNames: () => calls.map((c) => c.command),
    listenerCount: (event) => [...listeners.values()].filter((l) => l.event === event).length,
    async emit(event, payload) {
      const results = []
      for (const [id, l] of listeners) {
        if (l.event !== event) continue
        const fn = callbacks.get(l.handler)
        if (fn) results.push(fn({ event, id, payload }))
      }
      await Promise.all(results)
    },
    uninstall() {
      delete window.__VEYO_DESKTOP__
      delete window.__veyoShell
    },
  }
}

// A Map-backed app-settings store answering the settings commands.
export function settingsHandlers(store = new Map()) {
  return {
    store,
    handlers: {
      get_app_setting: ({ key }) => (store.has(key) ? store.get(key) : null),
      set_app_setting: ({ key, value }) => {
        store.set(key, value)
        return null
      },
      delete_app_setting: ({ key }) => {
        store.delete(key)
        return null
      },
    },
  }
}
