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
  // Nothing is written before the stored list has been read, or a change made
  // during start-up would overwrite it.
  let markReady
  const ready = new Promise((resolve) => (markReady = resolve))

  async function drain() {
    await ready
    while (dirty) {
      dirty = false
      try {
        await appStorage.write(key, JSON.stringify(items))
      } catch (error) {
        console.error(`[${tag}] Failed to persist queue`, error)
      }
    }
    writing = null
  }

  function scheduleWrite() {
    dirty = true
    if (!writing) writing = drain()
    return writing
  }

  function merge(base, extra) {
    const out = [...base]
    for (const entry of extra) {
      if (!out.some((kept) => sameEntry(kept, entry))) out.push(entry)
    }
    return out
  }

  async function runLoad() {
    let stored = []
    let legacyText = null
    const storage = isDesktopShell() ? browserStorage() : null
    try {
      stored = parseList(await appStorage.read(key)).filter(accept)
      // Entries an older page left in the web view's storage join the list.
      legacyText = storage?.getItem(key) ?? null
    } catch (error) {
      console.warn(`[${tag}] load failed`, error)
    }
    const fromLegacy = legacyText === null ? [] : parseList(legacyText).filter(accept)
    // Anything queued before the load finished stays, after the stored ones.
    const changedMeanwhile = dirty
    items = merge(merge(stored, fromLegacy), items)
    markReady()
    if (changedMeanwhile || items.length !== stored.length) await scheduleWrite()
    if (legacyText !== null) {
      try {
        storage.removeItem(key)
      } catch {
        // the web view's storage goes at the next start anyway
      }
    }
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
    // Resolves once every change so far is written (after the load).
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
