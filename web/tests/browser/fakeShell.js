// The shell's page interface as the real shell injects it, for browser tests:
// presence flag, invoke() rejecting with plain strings, subscription ids, the
// ACL refusal for commands it does not know, an HTTP facility with an
// allow-list. Runs in the page before any page script (addInitScript).
export function fakeShellInit(options) {
  const nativeFetch = window.fetch.bind(window)
  const settings = new Map(Object.entries(options.appSettings || {}))
  const catalog = new Map()
  // The desktop's credential store: one remembered login or none.
  let keyring = options.keyring || null
  const callbacks = new Map()
  const listeners = new Map()
  const log = []
  const windowState = { fullscreen: false, visible: false, destroyed: false, minimized: false }
  let nextCallback = 1
  let nextEvent = 1

  function emit(event, payload) {
    for (const [id, l] of listeners) {
      if (l.event !== event) continue
      const fn = callbacks.get(l.handler)
      if (fn) fn({ event, id, payload: JSON.parse(JSON.stringify(payload ?? null)) })
    }
  }

  function toBase64(bytes) {
    let binary = ''
    for (const b of bytes) binary += String.fromCharCode(b)
    return btoa(binary)
  }

  const commands = {
    get_app_setting: ({ key }) => (settings.has(key) ? settings.get(key) : null),
    set_app_setting: ({ key, value }) => void settings.set(key, value),
    delete_app_setting: ({ key }) => void settings.delete(key),
    migrate_app_settings: ({ entries }) => entries.length,
    get_catalog_cache: ({ key }) => (catalog.has(key) ? catalog.get(key) : null),
    set_catalog_cache: ({ key, value }) => void catalog.set(key, value),
    delete_catalog_cache: ({ key }) => void catalog.delete(key),
    migrate_catalog_cache: ({ entries }) => entries.length,
    finalize_webview_storage_cleanup: () => null,
    save_login_remember: ({ email, password }) => {
      keyring = { email: String(email).trim(), password }
      return true
    },
    load_login_remember: () => keyring,
    clear_login_remember: () => void (keyring = null),
    launch_elapsed_ms: () => Math.floor(performance.now()) + (options.launchOffsetMs || 0),
    exit_app: () => {
      windowState.visible = false
      return null
    },
    'plugin:window|is_fullscreen': () => windowState.fullscreen,
    'plugin:window|set_fullscreen': ({ value }) => void (windowState.fullscreen = value),
    'plugin:window|is_visible': () => windowState.visible,
    'plugin:window|show': () => void (windowState.visible = true),
    'plugin:window|set_focus': () => null,
    'plugin:window|set_minimizable': () => null,
    'plugin:window|minimize': () => void (windowState.minimized = true),
    'plugin:window|destroy': () => void (windowState.destroyed = true),
    'plugin:opener|open_url': () => null,
    clear_all_offline_data: () => null,
    'plugin:event|listen': ({ event, handler, target }) => {
      const id = nextEvent++
      listeners.set(id, { event, handler, target })
      return id
    },
    'plugin:event|unlisten': ({ eventId }) => void listeners.delete(eventId),
    'plugin:http|fetch': async ({ url, method, headers, body, bodyEncoding }) => {
      const allowed = (options.fetchAllow || []).some((prefix) => url.startsWith(prefix))
      if (!allowed) throw `url not allowed on the configured scope: ${url}`
      let response
      try {
        response = await nativeFetch(url, {
          method,
          headers,
          body:
            body === null
              ? undefined
              : bodyEncoding === 'base64'
                ? Uint8Array.from(atob(body), (c) => c.charCodeAt(0))
                : body,
        })
      } catch (err) {
        throw `network error: ${err && err.message ? err.message : err}`
      }
      const bytes = new Uint8Array(await response.arrayBuffer())
      let text = null
      try {
        text = new TextDecoder('utf-8', { fatal: true }).decode(bytes)
      } catch {
        text = null
      }
      return {
        status: response.status,
        statusText: response.statusText,
        url: response.url,
        headers: Array.from(response.headers.entries()),
        body: text === null ? toBase64(bytes) : text,
        bodyEncoding: text === null ? 'base64' : 'utf8',
      }
    },
  }
  // Lesson downloads: the test answers them through __fakeShell.lessons.
  const lessonStatus = new Map()
  const downloads = []
  const progressEvent = (lessonId, progress, phase) => ({
    lessonId,
    progress,
    phase,
    currentAsset: null,
    downloadedAssets: 0,
    totalAssets: 3,
  })
  commands.process_lesson_manifest = ({ manifestResponse, lessonId }) => {
    if (!manifestResponse || manifestResponse.success !== true) {
      throw JSON.stringify({
        code: 'internal_error',
        message: 'Manifest API returned success=false',
      })
    }
    emit('lesson-download-progress', progressEvent(lessonId, 5, 'manifest'))
    return { lessonId, lessonTitle: '', assetCount: 3, expiresAt: '' }
  }
  commands.download_lesson_assets = ({ lessonId }) =>
    new Promise((resolve, reject) => downloads.push({ lessonId, resolve, reject }))
  commands.get_lesson_offline_status = ({ lessonId }) =>
    lessonStatus.get(lessonId) ?? {
      lessonId,
      manifestStored: false,
      assetsReady: false,
      downloadedAssets: 0,
      totalAssets: 0,
    }
  const lessons = {
    running: () => downloads.map((d) => d.lessonId),
    progress: (lessonId, percent) =>
      emit('lesson-download-progress', progressEvent(lessonId, percent, 'assets')),
    setReady(lessonId, ready) {
      lessonStatus.set(lessonId, {
        lessonId,
        manifestStored: ready,
        assetsReady: ready,
        downloadedAssets: ready ? 3 : 0,
        totalAssets: ready ? 3 : 0,
      })
    },
    // Answers the oldest running download of the lesson.
    finish(lessonId) {
      const i = downloads.findIndex((d) => d.lessonId === lessonId)
      const [run] = downloads.splice(i, 1)
      lessons.setReady(lessonId, true)
      run.resolve({ lessonId, downloadedAssets: 3, totalAssets: 3, alreadyCached: false })
    },
    fail(lessonId, text) {
      const i = downloads.findIndex((d) => d.lessonId === lessonId)
      downloads.splice(i, 1)[0].reject(text)
    },
  }

  // Stored lessons: options.lessons maps a lesson id to {payload, files: {asset id:
  // URL}, bundles: {item id: entry URL}}; the URLs stand in for the offline server's.
  // options.streamFail lists asset ids whose stream URL cannot be had.
  const storedLessons = options.lessons || {}
  const stored = (lessonId) => {
    if (!storedLessons[lessonId])
      throw '{"code":"internal_error","message":"Manifest not stored — please download first"}'
    return storedLessons[lessonId]
  }
  const storedFile = (lessonId, assetId) => {
    const url = stored(lessonId).files[assetId]
    if (!url) throw `{"code":"internal_error","message":"Asset not found in manifest: ${assetId}"}`
    return url
  }
  Object.assign(commands, {
    get_stored_lesson_manifest: ({ lessonId }) => stored(lessonId).payload,
    get_offline_video_stream_url: ({ lessonId, assetId }) => {
      const url = storedFile(lessonId, assetId)
      if ((options.streamFail || []).includes(assetId)) {
        throw `{"code":"internal_error","message":"Offline asset file not found: ${assetId}.bin"}`
      }
      return { url, contentType: '' }
    },
    get_offline_bundle_entry_url: ({ lessonId, itemId }) => {
      const url = stored(lessonId).bundles[itemId]
      if (!url) throw `{"code":"internal_error","message":"Item ${itemId} has no bundle"}`
      return { url, entryPoint: 'index.html', contentType: 'text/html' }
    },
    read_offline_asset: async ({ lessonId, assetId }) => {
      const response = await nativeFetch(storedFile(lessonId, assetId))
      return {
        lessonId,
        assetId,
        contentType: response.headers.get('content-type') || '',
        dataBase64: toBase64(new Uint8Array(await response.arrayBuffer())),
      }
    },
  })
  for (const name of options.refuse || []) delete commands[name]

  Object.defineProperty(window, '__VEYO_DESKTOP__', { value: true })
  window.__veyoShell = Object.freeze({
    invoke(command, args) {
      log.push({ command, args: JSON.parse(JSON.stringify(args ?? {})) })
      const run = commands[command]
      if (!run) return Promise.reject(`Command ${command} not allowed by ACL`)
      return new Promise((resolve, reject) => {
        Promise.resolve()
          .then(() => run(args ?? {}))
          .then(
            (value) => resolve(value === undefined ? null : value),
            (err) => reject(String(err)),
          )
      })
    },
    transformCallback(fn) {
      const id = nextCallback++
      callbacks.set(id, fn)
      return id
    },
    unregisterCallback(id) {
      callbacks.delete(id)
    },
  })

  // Test controls, not part of the interface.
  window.__fakeShell = {
    log,
    windowState,
    settings,
    keyring: () => keyring,
    emit,
    lessons,
    listenerCount: (event) => [...listeners.values()].filter((l) => l.event === event).length,
    commandNames: () => log.map((c) => c.command),
  }
}
