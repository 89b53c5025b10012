// Usage tracking: login sessions, lesson opens and finished downloads,
// reported to the service. The program can end without a chance to report, so
// what is open also lives in a recovery record that a heartbeat keeps fresh and
// that the next login-session start ends at the service.
import { isDesktopShell } from '@/native/shell'
import { api } from '@/services/api/endpoints'
import { APP_KEYS, appStorage } from '@/services/storage/appStorage'

export const TRACKING_HEARTBEAT_MS = 30_000

export const lessonOpenEndReason = Object.freeze({
  submitReview: 'submit_review',
  closeNoReview: 'close_no_review',
  goHome: 'go_home',
  closeApp: 'close_app',
})

export const loginSessionEndReason = Object.freeze({
  logout: 'logout',
  closeApp: 'close_app',
  altF4: 'alt_f4',
  closeX: 'close_x',
  timeout: 'timeout',
})

// What the service is told about where a login session runs.
export const DESKTOP_DEVICE_PLATFORM = 'desktop_linux'
export const WEB_DEVICE_PLATFORM = 'desktop_web'

const TAG = '[tracking] '

// --- module state (one per page life) ---------------------------------------

let loginSession = null // {sessionKey, loginAt, lastSeenAt}
let lesson = null // {openKey, lessonId, openedAt, lastSeenAt}
let lessonEnded = false
let reviewPending = false
let exitFlushed = false
let heartbeat = null
// A login start under way, so that two callers never open two sessions.
let loginStarting = null

// Test hook: as a fresh page.
export function resetTrackingForTests() {
  stopHeartbeat()
  loginSession = null
  lesson = null
  lessonEnded = false
  reviewPending = false
  exitFlushed = false
  loginStarting = null
  lessonTurn = Promise.resolve()
  lastLessonTask = null
}

// --- helpers -------------------------------------------------------------------

export function newTrackingKey() {
  const uuid = globalThis.crypto?.randomUUID
  if (typeof uuid === 'function') return uuid.call(globalThis.crypto)
  return `tk-${Date.now()}-${Math.random().toString(36).slice(2, 11).padEnd(9, '0')}`
}

const nowIso = () => new Date().toISOString()

export function isRetryableTrackingStatus(status) {
  return status === 0 || status >= 500
}

const isStartOk = (status) => status === 200 || status === 201

function devicePlatform() {
  return isDesktopShell() ? DESKTOP_DEVICE_PLATFORM : WEB_DEVICE_PLATFORM
}

function warn(text, detail) {
  console.warn(`${TAG}${text}`, detail)
}

async function persist(key, record, failure) {
  try {
    await appStorage.write(key, JSON.stringify(record))
  } catch (error) {
    warn(failure, error)
  }
}

async function forget(key) {
  try {
    await appStorage.remove(key)
  } catch (error) {
    warn('clear pending failed', error)
  }
}

// `ending` ({at, reason}) is the end about to be sent. It goes into the record
// first: the program may be gone before the answer comes (the exit flow does not
// wait long), and the next start then repeats that very end rather than end the
// session a second time, as a timeout at an earlier time.
function persistLogin(session, ending = null) {
  return persist(
    APP_KEYS.pendingLogin,
    {
      session_key: session.sessionKey,
      login_at: session.loginAt,
      last_seen_at: session.lastSeenAt,
      ...(ending && { logout_at: ending.at, end_reason: ending.reason }),
    },
    'persist pending login failed',
  )
}

function persistLesson(open, ending = null) {
  return persist(
    APP_KEYS.pendingLesson,
    {
      open_key: open.openKey,
      lesson_id: open.lessonId,
      opened_at: open.openedAt,
      last_seen_at: open.lastSeenAt,
      ...(ending && { closed_at: ending.at, end_reason: ending.reason }),
    },
    'persist pending lesson failed',
  )
}

const lessonStillOpen = () => lesson !== null && !lessonEnded

// --- heartbeat ---------------------------------------------------------------------

// Only local writes: the service hears of it at the next recovery.
export function trackingHeartbeat() {
  const now = nowIso()
  const writes = []
  if (loginSession) {
    loginSession.lastSeenAt = now
    writes.push(persistLogin(loginSession))
  }
  if (lessonStillOpen()) {
    lesson.lastSeenAt = now
    writes.push(persistLesson(lesson))
  }
  return Promise.all(writes).then(() => undefined)
}

function startHeartbeat() {
  if (heartbeat !== null) return
  heartbeat = setInterval(() => {
    trackingHeartbeat()
  }, TRACKING_HEARTBEAT_MS)
}

function stopHeartbeat() {
  if (heartbeat === null) return
  clearInterval(heartbeat)
  heartbeat = null
}

function stopHeartbeatWhenIdle() {
  if (!loginSession && !lessonStillOpen()) stopHeartbeat()
}

// --- recovery ------------------------------------------------------------------------

async function readRecord(key) {
  let text = null
  try {
    text = await appStorage.read(key)
  } catch {
    text = null
  }
  if (typeof text !== 'string' || text === '') return { present: false }
  try {
    const parsed = JSON.parse(text)
    // JSON that is no object has no key to end: it goes like a record without one.
    const record = parsed && typeof parsed === 'object' && !Array.isArray(parsed) ? parsed : {}
    return { present: true, record }
  } catch (error) {
    return { present: true, error }
  }
}

const textOrNull = (value) => (typeof value === 'string' && value !== '' ? value : null)

async function recoverOne({ key, idField, send, timeFields, kept, failed }) {
  const found = await readRecord(key)
  if (!found.present) return
  if (found.error) {
    warn(failed, found.error)
    return
  }
  const id = textOrNull(found.record[idField])
  if (!id) {
    await forget(key)
    return
  }
  const at = timeFields.map((field) => textOrNull(found.record[field])).find(Boolean) ?? nowIso()
  let status = 0
  try {
    status = (await send(id, at, found.record)).status
  } catch (error) {
    warn(failed, error)
    return
  }
  if (isRetryableTrackingStatus(status)) {
    warn(kept, status)
    return
  }
  await forget(key)
}

// The reason of an end that was sent but never confirmed, when the record names one.
function reasonOf(record, reasons, fallback) {
  return Object.values(reasons).includes(record.end_reason) ? record.end_reason : fallback
}

// Ends at the service whatever an earlier run left open: the lesson first,
// then the login session, each at the last time it was seen. An end that was
// already under way is sent again as it was, so that it cannot be overwritten
// with another reason and an earlier time.
export async function recoverPendingTracking() {
  await recoverOne({
    key: APP_KEYS.pendingLesson,
    idField: 'open_key',
    timeFields: ['closed_at', 'last_seen_at', 'opened_at'],
    send: (openKey, closedAt, record) =>
      api.endLessonOpen({
        open_key: openKey,
        closed_at: closedAt,
        end_reason: reasonOf(record, lessonOpenEndReason, lessonOpenEndReason.closeApp),
      }),
    kept: 'recover lesson kept (retryable)',
    failed: 'recover lesson error',
  })
  await recoverOne({
    key: APP_KEYS.pendingLogin,
    idField: 'session_key',
    timeFields: ['logout_at', 'last_seen_at', 'login_at'],
    send: (sessionKey, logoutAt, record) =>
      api.endLoginSession({
        session_key: sessionKey,
        logout_at: logoutAt,
        end_reason: reasonOf(record, loginSessionEndReason, loginSessionEndReason.timeout),
      }),
    kept: 'recover login kept (retryable)',
    failed: 'recover login error',
  })
}

// --- login sessions --------------------------------------------------------------------

export function startLoginSession() {
  if (loginSession) return Promise.resolve()
  if (!loginStarting) {
    loginStarting = runLoginStart().finally(() => {
      loginStarting = null
    })
  }
  return loginStarting
}

async function runLoginStart() {
  try {
    await recoverPendingTracking()
    const sessionKey = newTrackingKey()
    const loginAt = nowIso()
    const { status } = await api.startLoginSession({
      session_key: sessionKey,
      login_at: loginAt,
      device_platform: devicePlatform(),
    })
    if (!isStartOk(status)) {
      warn('login start unexpected status', status)
      return
    }
    loginSession = { sessionKey, loginAt, lastSeenAt: loginAt }
    exitFlushed = false
    await persistLogin(loginSession)
    startHeartbeat()
  } catch (error) {
    warn('login start error', error)
  }
}

export async function endLoginSession(reason = loginSessionEndReason.logout) {
  try {
    if (!loginSession) return
    const session = loginSession
    loginSession = null
    stopHeartbeatWhenIdle()
    const at = nowIso()
    await persistLogin(session, { at, reason })
    const { status } = await api.endLoginSession({
      session_key: session.sessionKey,
      logout_at: at,
      end_reason: reason,
    })
    // As for lessons: a session started meanwhile owns the record.
    if (status === 204) {
      if (!loginSession) await forget(APP_KEYS.pendingLogin)
    } else if (isRetryableTrackingStatus(status)) {
      // Not delivered: the record goes back to an open session, for a timeout end.
      if (!loginSession) await persistLogin(session)
      warn('login end retryable status (kept for recovery)', status)
    } else {
      warn('login end unexpected status', status)
      if (!loginSession) await forget(APP_KEYS.pendingLogin)
    }
  } catch (error) {
    warn('login end error', error)
  }
}

// --- lesson opens ------------------------------------------------------------------------

// Starts and ends of lesson opens run one after another, in the order they were
// asked for: the viewer starts its open without waiting, and an end asked for
// meanwhile must end what that start opens; a start never writes its record
// while an earlier end may still delete it.
let lessonTurn = Promise.resolve()
let lastLessonTask = null // the last one asked for, while it runs: {startOf: lesson id or null, promise}

function inLessonTurn(task, startOf = null) {
  const promise = lessonTurn.then(task)
  const entry = { startOf, promise }
  const settled = () => {
    if (lastLessonTask === entry) lastLessonTask = null
  }
  lessonTurn = promise.then(settled, settled)
  lastLessonTask = entry
  return promise
}

export function startLessonOpen(lessonId) {
  const id = lessonId === null || lessonId === undefined ? '' : String(lessonId)
  if (!id) return Promise.resolve()
  // The same start asked for twice in a row, while it runs, is one start.
  if (lastLessonTask?.startOf === id) return lastLessonTask.promise
  return inLessonTurn(() => runLessonStart(id), id)
}

async function runLessonStart(id) {
  try {
    if (lessonStillOpen() && lesson.lessonId === id) return
    if (lessonStillOpen()) await endOpen(lessonOpenEndReason.closeNoReview)
    lessonEnded = false
    reviewPending = false
    const openKey = newTrackingKey()
    const openedAt = nowIso()
    const { status } = await api.startLessonOpen({
      open_key: openKey,
      lesson_id: id,
      opened_at: openedAt,
    })
    if (!isStartOk(status)) {
      warn('lesson open start unexpected status', status)
      return
    }
    lesson = { openKey, lessonId: id, openedAt, lastSeenAt: openedAt }
    await persistLesson(lesson)
    startHeartbeat()
  } catch (error) {
    warn('lesson open start error', error)
  }
}

async function endOpen(reason) {
  try {
    if (!lessonStillOpen()) return
    const open = lesson
    lessonEnded = true
    reviewPending = false
    lesson = null
    stopHeartbeatWhenIdle()
    const at = nowIso()
    await persistLesson(open, { at, reason })
    const { status } = await api.endLessonOpen({
      open_key: open.openKey,
      closed_at: at,
      end_reason: reason,
    })
    // The record is this open's only while no newer lesson has taken its place.
    if (status === 204) {
      if (!lesson) await forget(APP_KEYS.pendingLesson)
    } else if (isRetryableTrackingStatus(status)) {
      if (!lesson) await persistLesson(open)
      warn('lesson open end retryable status (kept for recovery)', status)
    } else {
      warn('lesson open end unexpected status', status)
      if (!lesson) await forget(APP_KEYS.pendingLesson)
    }
  } catch (error) {
    warn('lesson open end error', error)
  }
}

export function endLessonOpen(reason = lessonOpenEndReason.closeNoReview) {
  return inLessonTurn(() => endOpen(reason))
}

export function markReviewPending() {
  reviewPending = true
}

export function endLessonOpenUnlessReviewPending() {
  return inLessonTurn(async () => {
    if (reviewPending || !lessonStillOpen()) return
    await endOpen(lessonOpenEndReason.closeNoReview)
  })
}

// --- downloads -----------------------------------------------------------------------------

export async function recordDownload(lessonId) {
  try {
    const id = lessonId === null || lessonId === undefined ? '' : String(lessonId)
    if (!id) return
    const { status } = await api.postDownload({
      download_key: newTrackingKey(),
      lesson_id: id,
      downloaded_at: nowIso(),
    })
    if (!isStartOk(status)) warn('download record unexpected status', status)
  } catch (error) {
    warn('download record error', error)
  }
}

// --- exit ------------------------------------------------------------------------------------

// Ends the open lesson (close_app) and login session (the given reason) side
// by side; once per login session.
export async function flushTrackingForExit(reason = loginSessionEndReason.closeApp) {
  if (exitFlushed) return
  exitFlushed = true
  await Promise.allSettled([endLessonOpen(lessonOpenEndReason.closeApp), endLoginSession(reason)])
}
