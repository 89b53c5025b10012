import { invokeCommand, isDesktopShell } from '@/native/shell'
import { APP_KEYS } from './appStorage'
import { browserStorage } from './browserStorage'
import { browserEntries, migrationDone } from './migration'

export const CATALOG_PREFIX = 'veyo.catalog.v1'

export function catalogKey(name) {
  return `${CATALOG_PREFIX}.${name}`
}

function nowIso() {
  return new Date().toISOString()
}

let catalogMigration = null

export function migrateCatalogCacheOnce() {
  if (!catalogMigration) catalogMigration = runCatalogMigration()
  return catalogMigration
}

// Test hook: as a new page load.
export function resetCatalogMigration() {
  catalogMigration = null
}

async function runCatalogMigration() {
  if (!isDesktopShell()) return
  if (await migrationDone(APP_KEYS.catalogMigrated, '[offlineCatalog]')) return

  const storage = browserStorage()
  if (storage) {
    const prefix = `${CATALOG_PREFIX}.`
    const keys = []
    for (let i = 0; i < storage.length; i += 1) {
      const key = storage.key(i)
      if (key && key.startsWith(prefix)) keys.push(key)
    }
    const entries = browserEntries(storage, keys)
    if (entries.length > 0) {
      try {
        await invokeCommand('migrate_catalog_cache', { entries })
        for (const key of keys) storage.removeItem(key)
      } catch (err) {
        console.warn('[offlineCatalog] migrate failed', err)
      }
    }
  }

  try {
    await invokeCommand('set_app_setting', { key: APP_KEYS.catalogMigrated, value: '1' })
  } catch (err) {
    console.warn('[offlineCatalog] migration flag save failed', err)
  }
}

async function read(key) {
  await migrateCatalogCacheOnce()
  if (isDesktopShell()) {
    try {
      const text = await invokeCommand('get_catalog_cache', { key })
      if (typeof text !== 'string' || text === '') return null
      return JSON.parse(text)
    } catch (err) {
      console.warn('[offlineCatalog] read failed', key, err)
      return null
    }
  }
  const text = browserStorage()?.getItem(key)
  if (!text) return null
  try {
    return JSON.parse(text)
  } catch {
    return null
  }
}

async function write(key, record) {
  await migrateCatalogCacheOnce()
  const value = JSON.stringify(record)
  if (isDesktopShell()) {
    try {
      await invokeCommand('set_catalog_cache', { key, value })
    } catch (err) {
      console.warn('[offlineCatalog] write failed', key, err)
    }
    return
  }
  try {
    browserStorage()?.setItem(key, value)
  } catch (err) {
    console.warn('[offlineCatalog] legacy write failed', key, err)
  }
}

async function remove(key) {
  await migrateCatalogCacheOnce()
  if (isDesktopShell()) {
    try {
      await invokeCommand('delete_catalog_cache', { key })
    } catch (err) {
      console.warn('[offlineCatalog] delete failed', key, err)
    }
    return
  }
  try {
    browserStorage()?.removeItem(key)
  } catch (err) {
    console.warn('[offlineCatalog] legacy delete failed', key, err)
  }
}

function isRecord(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value)
}

async function readRecord(name) {
  const record = await read(catalogKey(name))
  return isRecord(record) ? record : null
}

function guideMediaKey(url) {
  return catalogKey(`guide_media.${encodeURIComponent(String(url))}`)
}

export const offlineCatalog = Object.freeze({
  read,
  write,
  remove,

  saveGrades: (grades) => write(catalogKey('grades'), { fetchedAt: nowIso(), grades }),
  readGrades: () => readRecord('grades'),

  saveLessonsByGrade: (gradeId, lessons) =>
    write(catalogKey(`lessons.${gradeId}`), { fetchedAt: nowIso(), gradeId, lessons }),
  async readLessonsByGrade(gradeId) {
    const record = await readRecord(`lessons.${gradeId}`)
    return record && record.gradeId === gradeId ? record : null
  },

  saveUser: (gradeId) => write(catalogKey('user'), { fetchedAt: nowIso(), gradeId }),
  readUser: () => readRecord('user'),

  saveThematics: (thematics) => write(catalogKey('thematics'), { fetchedAt: nowIso(), thematics }),
  readThematics: () => readRecord('thematics'),

  saveLessonsByThematic: (thematicId, lessons) =>
    write(catalogKey(`lessons.thematic.${thematicId}`), {
      fetchedAt: nowIso(),
      thematicId,
      lessons,
    }),
  async readLessonsByThematic(thematicId) {
    const record = await readRecord(`lessons.thematic.${thematicId}`)
    return record && record.thematicId === thematicId ? record : null
  },

  saveContactInfo: (content) => write(catalogKey('contact_info'), { fetchedAt: nowIso(), content }),
  readContactInfo: () => readRecord('contact_info'),

  saveGuides: (guides, media) =>
    write(catalogKey('guides'), { fetchedAt: nowIso(), guides, media }),
  readGuides: () => readRecord('guides'),

  async saveGuideMedia(url, fields) {
    const key = guideMediaKey(url)
    await write(key, { ...fields, url })
    return {
      cachedAt: fields?.cachedAt,
      updatedAt: fields?.updatedAt,
      status: 'cached',
      cacheKey: key,
      contentType: fields?.contentType,
      size: fields?.size,
    }
  },
  readGuideMedia: (url) => read(guideMediaKey(url)).then((r) => (isRecord(r) ? r : null)),
  removeGuideMedia: (url) => remove(guideMediaKey(url)),
  guideMediaKey,
})
