// Usage tracking of login sessions and lesson opens. Nothing is recorded yet;
// the start-up and the exit flow already call these at their places.

export async function startLoginSession() {}

export async function endLoginSession(_reason) {}

// Ends the open lesson (close_app) and login session (the given reason).
export async function flushTrackingForExit() {}

// One report of a finished lesson download.
export async function recordDownload(_lessonId) {}
