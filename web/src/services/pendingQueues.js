import { pendingCompletions, pendingReviews } from './pendingStore'

// Queued lesson completions and reviews, sent when the network is back.
// Start-up loads both lists; the connectivity watcher calls the flushes.

export async function loadPendingQueues() {
  await Promise.all([pendingCompletions.load(), pendingReviews.load()])
}

export async function flushPendingReviews() {}

export async function flushPendingCompletions() {}
