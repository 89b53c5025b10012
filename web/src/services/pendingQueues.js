import { REVIEW_FLUSH_TOAST } from '@/messages'
import { api } from '@/services/api/endpoints'
import { isOffline } from '@/services/api/http'
import { useNotification } from '@/stores/notification'
import { useUserStore } from '@/stores/user'
import { pendingCompletions, pendingReviews } from './pendingStore'

// Lesson completions and reviews that could not reach the service, kept until
// the page is online again. Start-up loads both lists; the connectivity
// watcher calls the flushes when the page comes online and after a sign-in.

export const BATCH_SIZE = 100
const COMPLETION_TAG = '[pendingCompletionQueue]'
const REVIEW_TAG = '[pendingReviewQueue]'

export async function loadPendingQueues() {
  await Promise.all([pendingCompletions.load(), pendingReviews.load()])
}

// The entries carry no user: they go out with whoever is signed in when the
// flush runs. Without anyone signed in every entry would only earn a 401.
function signedIn() {
  try {
    return useUserStore().hasValidSession === true
  } catch {
    return false
  }
}

// What became of one request of a flush.
function outcomeOf(status, delivered) {
  if (delivered(status)) return 'delivered'
  // 401: the session ran out or belongs to nobody; the entry is not at fault
  // and goes out after the next sign-in.
  if (status === 401) return 'unauthorized'
  if (status >= 400 && status <= 499) return 'invalid'
  return 'kept'
}

// The entries that stay, followed by those queued while the flush ran (the
// flush must not write over them).
function mergeAfterFlush(stays, snapshot, current) {
  const seen = new Set(snapshot)
  return [...stays, ...current.filter((entry) => !seen.has(entry))]
}

// Whether work the service did not take is kept for a later flush: no answer
// at all, or a failure of the service itself. A 4xx refusal would only be
// refused again.
export function keepForLater(status) {
  return status === 0 || status >= 500
}

// A queue's flush: one at a time, only for someone signed in. Each unit (a
// list of entries) goes out in one request; the entries the service did not
// take stay, ahead of those queued while the flush ran. `after` hears how many
// entries were delivered.
function queueFlush({ queue, tag, units, send, delivered, shown, words, after = () => {} }) {
  let running = false
  return async function flush() {
    if (running) return
    await queue.load()
    if (running) return
    const snapshot = queue.get()
    if (snapshot.length === 0 || !signedIn()) return
    running = true
    try {
      const stays = []
      let count = 0
      for (const unit of units(snapshot)) {
        let status
        try {
          status = (await send(unit)).status
        } catch {
          console.warn(`${tag} Failed to sync ${words.unit} due to network error`)
          stays.push(...unit)
          continue
        }
        const outcome = outcomeOf(status, delivered)
        if (outcome === 'delivered') {
          count += unit.length
        } else if (outcome === 'invalid') {
          console.warn(`${tag} Discarding ${words.invalid}:`, shown(unit), status)
        } else {
          if (outcome === 'unauthorized') {
            console.warn(`${tag} ${words.kept} kept until the next sign-in:`, status)
          }
          stays.push(...unit)
        }
      }
      await queue.set(mergeAfterFlush(stays, snapshot, queue.get()))
      after(count)
    } finally {
      running = false
    }
  }
}

// --- completions ---------------------------------------------------------------

export function enqueueCompletion(lessonId) {
  if (!lessonId) return
  const queue = pendingCompletions.get()
  if (queue.includes(lessonId)) return
  pendingCompletions.set([...queue, lessonId])
}

export function isCompletionQueued(lessonId) {
  if (!lessonId) return false
  return pendingCompletions.get().includes(lessonId)
}

export async function recordLessonCompletion(lessonId) {
  if (!lessonId) return
  if (isOffline()) {
    enqueueCompletion(lessonId)
    return
  }
  let status
  try {
    status = (await api.postLessonCompletion({ lesson_id: lessonId })).status
  } catch {
    status = 0
  }
  if (keepForLater(status)) {
    console.warn(`${COMPLETION_TAG} Direct completion failed, queueing`)
    enqueueCompletion(lessonId)
  }
}

export const flushPendingCompletions = queueFlush({
  queue: pendingCompletions,
  tag: COMPLETION_TAG,
  units: (snapshot) => {
    const batches = []
    for (let start = 0; start < snapshot.length; start += BATCH_SIZE)
      batches.push(snapshot.slice(start, start + BATCH_SIZE))
    return batches
  },
  send: (batch) => api.postLessonCompletionsBatch({ lesson_ids: batch }),
  delivered: (status) => status === 200,
  shown: (batch) => batch,
  words: { unit: 'batch', invalid: 'invalid batch', kept: 'Batch' },
})

// --- reviews --------------------------------------------------------------------

export function postLessonReview(review) {
  return api.postLessonReview(review)
}

export function enqueueReview(review) {
  try {
    const entry = { review, createdAt: new Date().toISOString() }
    pendingReviews.set([...pendingReviews.get(), entry])
  } catch (error) {
    console.error(`${REVIEW_TAG} Failed to save pending review`, error)
  }
}

export const flushPendingReviews = queueFlush({
  queue: pendingReviews,
  tag: REVIEW_TAG,
  units: (snapshot) => snapshot.map((entry) => [entry]),
  send: ([entry]) => postLessonReview(entry.review),
  delivered: (status) => status === 200 || status === 201,
  shown: ([entry]) => entry.review,
  words: { unit: 'review', invalid: 'invalid review', kept: 'Review' },
  after(delivered) {
    if (delivered === 0) return
    try {
      useNotification().show(REVIEW_FLUSH_TOAST(delivered))
    } catch {
      // no page to show it on
    }
  },
})
