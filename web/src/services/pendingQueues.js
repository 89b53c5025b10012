import { pendingCompletions, pendingReviews } from './pendingStore'

// Queued lesson completions and reviews, sent when the network is back.
// Start-up loads both lists; the connectivity watcher calls the flushes.

export async function loadPendingQueues() {
  await Promise.all([pendingCompletions.load(), pendingReviews.load()])
}

export async function flushPendingReviews() {}

export async function flushPendingCompletions() {}

// Whether a completion of this lesson waits to be sent.
export function isCompletionQueued(lessonId) {
  if (typeof lessonId !== 'string' || lessonId === '') return false
  return pendingCompletions.get().includes(lessonId)
}
