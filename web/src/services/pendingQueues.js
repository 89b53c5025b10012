// Queued lesson completions and reviews, sent when the network is back.
// Nothing is queued yet; the connectivity watcher already calls the flushes.

export async function loadPendingQueues() {}

export async function flushPendingReviews() {}

export async function flushPendingCompletions() {}
