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

// --- completions ---------------------------------------------------------------

let completionFlushRunning = false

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

export async function flushPendingCompletions() {
  if (completionFlushRunning) return
  await pendingCompletions.load()
  if (completionFlushRunning) return
  const snapshot = pendingCompletions.get()
  if (snapshot.length === 0 || !signedIn()) return
  completionFlushRunning = true
  try {
    const stays = []
    for (let start = 0; start < snapshot.length; start += BATCH_SIZE) {
      const batch = snapshot.slice(start, start + BATCH_SIZE)
      let status
      try {
        status = (await api.postLessonCompletionsBatch({ lesson_ids: batch })).status
      } catch {
        console.warn(`${COMPLETION_TAG} Failed to sync batch due to network error`)
        stays.push(...batch)
        continue
      }
      const outcome = outcomeOf(status, (s) => s === 200)
      if (outcome === 'invalid') {
        console.warn(`${COMPLETION_TAG} Discarding invalid batch:`, batch, status)
      } else if (outcome !== 'delivered') {
        if (outcome === 'unauthorized') {
          console.warn(`${COMPLETION_TAG} Batch kept until the next sign-in:`, status)
        }
        stays.push(...batch)
      }
    }
    await pendingCompletions.set(mergeAfterFlush(stays, snapshot, pendingCompletions.get()))
  } finally {
    completionFlushRunning = false
  }
}

// --- reviews --------------------------------------------------------------------

let reviewFlushRunning = false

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

export async function flushPendingReviews() {
  if (reviewFlushRunning) return
  await pendingReviews.load()
  if (reviewFlushRunning) return
  const snapshot = pendingReviews.get()
  if (snapshot.length === 0 || !signedIn()) return
  reviewFlushRunning = true
  try {
    const stays = []
    let delivered = 0
    for (const entry of snapshot) {
      let status
      try {
        status = (await postLessonReview(entry.review)).status
      } catch {
        console.warn(`${REVIEW_TAG} Failed to sync review due to network error`)
        stays.push(entry)
        continue
      }
      const outcome = outcomeOf(status, (s) => s === 200 || s === 201)
      if (outcome === 'delivered') {
        delivered += 1
      } else if (outcome === 'invalid') {
        console.warn(`${REVIEW_TAG} Discarding invalid review:`, entry.review, status)
      } else {
        if (outcome === 'unauthorized') {
          console.warn(`${REVIEW_TAG} Review kept until the next sign-in:`, status)
        }
        stays.push(entry)
      }
    }
    await pendingReviews.set(mergeAfterFlush(stays, snapshot, pendingReviews.get()))
    if (delivered > 0) {
      try {
        useNotification().show(REVIEW_FLUSH_TOAST(delivered))
      } catch {
        // no page to show it on
      }
    }
  } finally {
    reviewFlushRunning = false
  }
}
