import { invokeCommand, isDesktopShell } from '@/native/shell'
import { browserStorage } from './browserStorage'
import { browserEntries, migrationDone } from './migration'

export const APP_KEYS = Object.freeze({
  session: 'veyo_desktop_auth_v1',
  settings: 'veyo_desktop_settings_v1',
  rememberedLogin: 'com.veyo.desktop-app/login/remembered-login.v1',
  pendingLogin: 'veyo_tracking_pending_login_v1',
  pendingLesson: 'veyo_tracking_pending_lesson_v1',
  catalogMigrated: 'veyo_catalog_storage_migrated_v1',
  appMigrated: 'veyo_app_storage_migrated_v1',
})

const LEGACY_APP_KEYS = [APP_KEYS.session, APP_KEYS.settings, APP_KEYS.rememberedLogin]

// Outside the shell, tokens and passwords never touch browser storage.
const SECRET_KEYS = new Set([APP_KEYS.session, APP_KEYS.rememberedLogin])
const memory = new Map()

function removeFromBrowser(key) {
  try {
    browserStorage()?.removeItem(key)
  } catch {
    // nothing to remove
  }
}

async function read(key) {
  if (!isDesktopShell()) return readBrowser(key)
  try {
    return await readOrFail(key)
  } catch {
    return null
  }
}

// Like read, but a failed read rejects instead of looking like an empty key,
// for owners that must not write over a value they could not read.
async function readOrFail(key) {
  if (!isDesktopShell()) return readBrowser(key)
  try {
    const value = await invokeCommand('get_app_setting', { key })
    return typeof value === 'string' ? value : null
  } catch (err) {
    console.warn('[appStorage] read failed', key, err)
    throw err
  }
}

function readBrowser(key) {
  if (SECRET_KEYS.has(key)) {
    if (memory.has(key)) return memory.get(key)
    const storage = browserStorage()
    const leftover = storage?.getItem(key) ?? null
    if (leftover !== null) {
      memory.set(key, leftover)
      removeFromBrowser(key)
    }
    return leftover
  }
  return browserStorage()?.getItem(key) ?? null
}

async function write(key, value) {
  const text = String(value)
  if (isDesktopShell()) {
    try {
      await invokeCommand('set_app_setting', { key, value: text })
    } catch (err) {
      console.warn('[appStorage] write failed', key, err)
    }
    return
  }
  if (SECRET_KEYS.has(key)) {
    memory.set(key, text)
    removeFromBrowser(key)
    return
  }
  // A full browser storage reaches the caller.
  browserStorage()?.setItem(key, text)
}

async function remove(key) {
  if (isDesktopShell()) {
    try {
      await invokeCommand('delete_app_setting', { key })
    } catch {
      // a failed delete is not reported
    }
    return
  }
  memory.delete(key)
  removeFromBrowser(key)
}

export const appStorage = Object.freeze({ read, readOrFail, write, remove })

// Test hook: forget the in-memory secrets, as a reload would.
export function resetAppStorageMemory() {
  memory.clear()
  appMigration = null
}

let appMigration = null

// Moves the values an older page kept in the web view's storage into the back
// end, once per page load; every later caller shares the same run.
export function migrateAppSettingsOnce() {
  if (!appMigration) appMigration = runAppMigration()
  return appMigration
}

async function runAppMigration() {
  if (!isDesktopShell()) return
  if (await migrationDone(APP_KEYS.appMigrated, '[appStorage]')) {
    try {
      await invokeCommand('finalize_webview_storage_cleanup', {})
      return
    } catch (err) {
      // A clean-up that failed runs again after the move below.
      console.warn('[appStorage] migration flag check failed', err)
    }
  }

  const storage = browserStorage()
  if (storage) {
    const entries = browserEntries(storage, LEGACY_APP_KEYS)
    if (entries.length > 0) {
      try {
        await invokeCommand('migrate_app_settings', { entries })
      } catch (err) {
        console.warn('[appStorage] migrate failed', err)
      }
    }
    for (const key of LEGACY_APP_KEYS) removeFromBrowser(key)
  }

  try {
    await invokeCommand('set_app_setting', { key: APP_KEYS.appMigrated, value: '1' })
    await invokeCommand('finalize_webview_storage_cleanup', {})
  } catch (err) {
    console.warn('[appStorage] webview cleanup failed', err)
  }
}
