// Usage tracking of login sessions and lesson opens. Nothing is recorded yet;
// the start-up and the exit flow already call these at their places.

export async function startLoginSession() {}

export async function endLoginSession(_reason) {}

// Ends the open lesson (close_app) and login session (the given reason).
export async function flushTrackingForExit() {}

// Lesson opens: the viewer and the review screen call these at their places.
export async function startLessonOpen(_lessonId) {}

export async function endLessonOpen(_reason = 'close_no_review') {}

export function markReviewPending() {}

export async function endLessonOpenUnlessReviewPending() {}
