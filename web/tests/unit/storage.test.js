import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import {
  APP_KEYS,
  appStorage,
  migrateAppSettingsOnce,
  resetAppStorageMemory,
} from '@/services/storage/appStorage'
import {
  catalogKey,
  migrateCatalogCacheOnce,
  offlineCatalog,
  resetCatalogMigration,
} from '@/services/storage/offlineCatalog'
import { installFakeShell, settingsHandlers } from '../support/fakeShell'

let fake

beforeEach(() => {
  localStorage.clear()
  resetAppStorageMemory()
  resetCatalogMigration()
})

afterEach(() => {
  fake?.uninstall()
  fake = null
})

function shellWithStores(extra = {}) {
  const settings = settingsHandlers()
  const catalog = new Map()
  fake = installFakeShell({
    ...settings.handlers,
    get_catalog_cache: ({ key }) => (catalog.has(key) ? catalog.get(key) : null),
    set_catalog_cache: ({ key, value }) => void catalog.set(key, value),
    delete_catalog_cache: ({ key }) => void catalog.delete(key),
    migrate_catalog_cache: ({ entries }) => {
      for (const { key, value } of entries) if (!catalog.has(key)) catalog.set(key, value)
      return entries.length
    },
    migrate_app_settings: ({ entries }) => {
      for (const { key, value } of entries)
        if (!settings.store.has(key)) settings.store.set(key, value)
      return entries.length
    },
    finalize_webview_storage_cleanup: () => null,
    ...extra,
  })
  return { settings: settings.store, catalog }
}

describe('appStorage', () => {
  it('goes through the settings commands inside the shell', async () => {
    const { settings } = shellWithStores()
    await appStorage.write('k', 'v')
    expect(settings.get('k')).toBe('v')
    expect(await appStorage.read('k')).toBe('v')
    await appStorage.remove('k')
    expect(await appStorage.read('k')).toBeNull()
    expect(localStorage.length).toBe(0)
  })

  it('logs and gives null when a command fails, and never throws', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    fake = installFakeShell({}) // every command refused by ACL
    expect(await appStorage.read('k')).toBeNull()
    await appStorage.write('k', 'v')
    await appStorage.remove('k')
    expect(warn.mock.calls.map((c) => c[0])).toEqual([
      '[appStorage] read failed',
      '[appStorage] write failed',
    ])
  })

  it('keeps tokens and passwords out of browser storage outside the shell', async () => {
    localStorage.setItem(APP_KEYS.session, 'old-session')
    expect(await appStorage.read(APP_KEYS.session)).toBe('old-session')
    expect(localStorage.getItem(APP_KEYS.session)).toBeNull()
    await appStorage.write(APP_KEYS.rememberedLogin, '{"email":"a","password":"p"}')
    expect(localStorage.getItem(APP_KEYS.rememberedLogin)).toBeNull()
    await appStorage.write(APP_KEYS.settings, '{"musicVolume":1}')
    expect(localStorage.getItem(APP_KEYS.settings)).toBe('{"musicVolume":1}')

    resetAppStorageMemory() // a reload
    expect(await appStorage.read(APP_KEYS.session)).toBeNull()
    expect(await appStorage.read(APP_KEYS.rememberedLogin)).toBeNull()
    expect(await appStorage.read(APP_KEYS.settings)).toBe('{"musicVolume":1}')
  })
})

describe('one-time migrations', () => {
  it('moves old values on the first start, even when migrate_app_settings fails', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const { settings, catalog } = shellWithStores({
      migrate_app_settings: () => {
        throw '{"code":"internal_error","message":"DB lock poisoned"}'
      },
    })
    localStorage.setItem(catalogKey('grades'), '{"grades":[1]}')
    localStorage.setItem(catalogKey('empty'), '')
    localStorage.setItem(APP_KEYS.session, 'S')
    localStorage.setItem(APP_KEYS.settings, 'T')
    localStorage.setItem('unrelated', 'keep')

    await migrateCatalogCacheOnce()
    await migrateAppSettingsOnce()

    expect(catalog.get(catalogKey('grades'))).toBe('{"grades":[1]}')
    expect(catalog.has(catalogKey('empty'))).toBe(false)
    expect(localStorage.getItem(catalogKey('grades'))).toBeNull()
    expect(localStorage.getItem(APP_KEYS.session)).toBeNull()
    expect(localStorage.getItem(APP_KEYS.settings)).toBeNull()
    expect(localStorage.getItem('unrelated')).toBe('keep')
    expect(settings.get(APP_KEYS.catalogMigrated)).toBe('1')
    expect(settings.get(APP_KEYS.appMigrated)).toBe('1')
    expect(fake.callsOf('finalize_webview_storage_cleanup')).toHaveLength(1)
    expect(warn).toHaveBeenCalledWith('[appStorage] migrate failed', expect.anything())
  })

  it('a value the back end holds wins over the legacy one', async () => {
    const { settings } = shellWithStores()
    settings.set(APP_KEYS.session, 'kept')
    localStorage.setItem(APP_KEYS.session, 'legacy')
    await migrateAppSettingsOnce()
    expect(settings.get(APP_KEYS.session)).toBe('kept')
  })

  it('a later start only runs the clean-up', async () => {
    const { settings } = shellWithStores()
    settings.set(APP_KEYS.catalogMigrated, '1')
    settings.set(APP_KEYS.appMigrated, '1')
    await migrateCatalogCacheOnce()
    await migrateAppSettingsOnce()
    const names = fake.commandNames()
    expect(names.filter((n) => n.startsWith('migrate_'))).toEqual([])
    expect(names.filter((n) => n === 'finalize_webview_storage_cleanup')).toHaveLength(1)
  })

  it('a failing clean-up is logged twice and start-up goes on', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const { settings } = shellWithStores({
      finalize_webview_storage_cleanup: () => {
        throw 'io error'
      },
    })
    settings.set(APP_KEYS.appMigrated, '1')
    await expect(migrateAppSettingsOnce()).resolves.toBeUndefined()
    expect(warn.mock.calls.map((c) => c[0])).toEqual([
      '[appStorage] migration flag check failed',
      '[appStorage] webview cleanup failed',
    ])
    expect(fake.callsOf('finalize_webview_storage_cleanup')).toHaveLength(2)
    expect(settings.get(APP_KEYS.appMigrated)).toBe('1')
  })

  it('runs once per page load, shared by every caller', async () => {
    shellWithStores()
    await Promise.all([migrateAppSettingsOnce(), migrateAppSettingsOnce()])
    await migrateAppSettingsOnce()
    expect(fake.callsOf('get_app_setting')).toHaveLength(1)
  })

  it('does nothing outside the shell', async () => {
    localStorage.setItem(catalogKey('grades'), 'x')
    await migrateCatalogCacheOnce()
    await migrateAppSettingsOnce()
    expect(localStorage.getItem(catalogKey('grades'))).toBe('x')
  })
})

describe('offlineCatalog', () => {
  it('reads a lessons record only for the grade it was saved for', async () => {
    shellWithStores()
    await offlineCatalog.saveLessonsByGrade('g1', [{ id: 1 }])
    expect((await offlineCatalog.readLessonsByGrade('g1')).lessons).toEqual([{ id: 1 }])
    await offlineCatalog.saveLessonsByGrade(2, [])
    expect(await offlineCatalog.readLessonsByGrade('2')).toBeNull()
  })

  it('keeps only the later guides record, with a fresh fetchedAt', async () => {
    vi.useFakeTimers()
    try {
      vi.setSystemTime(new Date('2026-01-01T00:00:00.000Z'))
      await offlineCatalog.saveGuides([1], {})
      vi.setSystemTime(new Date('2026-01-02T00:00:00.000Z'))
      await offlineCatalog.saveGuides([2], {})
      const record = await offlineCatalog.readGuides()
      expect(record).toEqual({ fetchedAt: '2026-01-02T00:00:00.000Z', guides: [2], media: {} })
    } finally {
      vi.useRealTimers()
    }
  })

  it('encodes a guide media URL into its key and returns the summary', async () => {
    const { catalog } = shellWithStores()
    const url = 'https://cdn.example.vn/a/b.png?v=1'
    const summary = await offlineCatalog.saveGuideMedia(url, {
      cachedAt: 'c',
      updatedAt: 'u',
      contentType: 'image/png',
      size: 3,
      dataUrl: 'data:image/png;base64,AAA',
    })
    const key = 'veyo.catalog.v1.guide_media.https%3A%2F%2Fcdn.example.vn%2Fa%2Fb.png%3Fv%3D1'
    expect(summary).toEqual({
      cachedAt: 'c',
      updatedAt: 'u',
      status: 'cached',
      cacheKey: key,
      contentType: 'image/png',
      size: 3,
    })
    expect(JSON.parse(catalog.get(key)).url).toBe(url)
  })

  it('reads a stored text that is not JSON as null with a warning', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const { catalog } = shellWithStores()
    catalog.set(catalogKey('grades'), '{broken')
    expect(await offlineCatalog.readGrades()).toBeNull()
    expect(warn).toHaveBeenCalledWith(
      '[offlineCatalog] read failed',
      catalogKey('grades'),
      expect.anything(),
    )
  })

  it('waits for the catalogue migration before reading', async () => {
    let release
    const { catalog } = shellWithStores({
      migrate_catalog_cache: () => new Promise((resolve) => (release = resolve)),
    })
    localStorage.setItem(catalogKey('user'), '{"gradeId":"g"}')
    catalog.set(catalogKey('user'), '{"gradeId":"stored"}')
    const reading = offlineCatalog.readUser()
    await vi.waitFor(() => expect(release).toBeTypeOf('function'))
    expect(fake.callsOf('get_catalog_cache')).toHaveLength(0)
    release(1)
    expect((await reading).gradeId).toBe('stored')
  })

  it('uses browser storage outside the shell', async () => {
    await offlineCatalog.saveContactInfo('<p>x</p>')
    expect(JSON.parse(localStorage.getItem(catalogKey('contact_info'))).content).toBe('<p>x</p>')
    localStorage.setItem(catalogKey('grades'), 'not json')
    expect(await offlineCatalog.readGrades()).toBeNull()
  })
})
