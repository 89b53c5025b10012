import { isDesktopShell } from '@/native/shell'
import { appStorage } from './storage/appStorage'
import { browserStorage } from './storage/browserStorage'

export const PENDING_KEYS = Object.freeze({
  completions: 'veyo_pending_lesson_completions_v1',
  reviews: 'veyo_pending_lesson_reviews_v1',
})

function parseList(text) {
  if (typeof text !== 'string' || text === '') return []
  try {
    const value = JSON.parse(text)
    return Array.isArray(value) ? value : []
  } catch {
    return []
  }
}

// A list kept in memory and written through appStorage, because the web
// view's own storage is wiped at every start of the program. Reads are
// synchronous; writes go out one at a time, the newest list last.
export function createPendingList(key, { tag, accept = () => true, sameEntry }) {
  let items = []
  let loading = null
  let writing = null
  let dirty = false
  // A list is written only once the stored one has been read into it: a read
  // that failed is no empty list, and writing over it would lose its entries.
  let storedRead = false
  // The web view's storage that still holds an older page's entries, cleared
  // once they are written.
  let legacyStorage = null
  // Nothing is written before the first load has tried the stored list, or a
  // change made during start-up would overwrite it.
  let markReady
  const ready = new Promise((resolve) => (markReady = resolve))

  function merge(base, extra) {
    const out = [...base]
    for (const entry of extra) {
      if (!out.some((kept) => sameEntry(kept, entry))) out.push(entry)
    }
    return out
  }

  // Puts the stored entries first; answers how many there were, or null when
  // the read failed.
  async function readStored() {
    let stored
    try {
      stored = parseList(await appStorage.readOrFail(key)).filter(accept)
    } catch (error) {
      console.warn(`[${tag}] load failed`, error)
      return null
    }
    items = merge(stored, items)
    storedRead = true
    return stored.length
  }

  function forgetLegacy() {
    if (!legacyStorage) return
    try {
      legacyStorage.removeItem(key)
    } catch {
      // the web view's storage goes at the next start anyway
    }
    legacyStorage = null
  }

  async function drain() {
    await ready
    // While the stored list cannot be read, changes stay in memory; the read
    // is tried again at the next change.
    while (dirty && (storedRead || (await readStored()) !== null)) {
      dirty = false
      try {
        await appStorage.write(key, JSON.stringify(items))
      } catch (error) {
        console.error(`[${tag}] Failed to persist queue`, error)
      }
      forgetLegacy()
    }
    writing = null
  }

  function scheduleWrite() {
    dirty = true
    if (!writing) writing = drain()
    return writing
  }

  async function runLoad() {
    const storage = isDesktopShell() ? browserStorage() : null
    let legacyText = null
    try {
      // Entries an older page left in the web view's storage join the list.
      legacyText = storage?.getItem(key) ?? null
    } catch (error) {
      console.warn(`[${tag}] load failed`, error)
    }
    if (legacyText !== null) legacyStorage = storage
    // Anything queued before the load finished stays, after the stored ones.
    items = merge(legacyText === null ? [] : parseList(legacyText).filter(accept), items)
    const storedCount = await readStored()
    markReady()
    if (storedCount === null) return
    if (dirty || items.length !== storedCount) await scheduleWrite()
    forgetLegacy()
  }

  return {
    load() {
      if (!loading) loading = runLoad()
      return loading
    },
    get: () => items.slice(),
    set(next) {
      items = Array.isArray(next) ? next.filter(accept) : []
      return scheduleWrite()
    },
    // Resolves once every change so far is written (after the load), or has
    // to wait in memory because the stored list cannot be read.
    flushWrites: () => writing ?? Promise.resolve(),
  }
}

export const pendingCompletions = createPendingList(PENDING_KEYS.completions, {
  tag: 'pendingCompletionQueue',
  accept: (id) => typeof id === 'string' && id !== '',
  sameEntry: (a, b) => a === b,
})

export const pendingReviews = createPendingList(PENDING_KEYS.reviews, {
  tag: 'pendingReviewQueue',
  accept: (entry) => entry !== null && typeof entry === 'object' && !Array.isArray(entry),
  sameEntry: (a, b) => JSON.stringify(a) === JSON.stringify(b),
})
