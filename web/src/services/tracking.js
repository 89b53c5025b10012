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

// The open ones' records, under the service's names.
let loginSession = null // {session_key, login_at, last_seen_at}
let lesson = null // {open_key, lesson_id, opened_at, last_seen_at}
let lessonEnded = false
// The mark of a finished lesson whose review screen ends the open. It follows the
// order things are asked for, not the order the queue below runs them: set after a
// start was asked for, it belongs to that start's open even while the start still
// waits its turn.
let reviewPending = false
let exitFlushed = false
let heartbeat = null
// A login start under way, so that two callers never open two sessions.
let loginStarting = null
// The open the last start asked for (see `currentLessonOpen`).
let askedOpen = null

// Test hook: as a fresh page.
export function resetTrackingForTests() {
  stopHeartbeat()
  loginSession = null
  lesson = null
  lessonEnded = false
  reviewPending = false
  exitFlushed = false
  loginStarting = null
  askedOpen = null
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

async function forget(key) {
  try {
    await appStorage.remove(key)
  } catch (error) {
    warn('clear pending failed', error)
  }
}

// The two things tracked: where each keeps its record, the names the service
// gives its fields, and how an end is sent.
const LOGIN = Object.freeze({
  name: 'login',
  ended: 'login',
  key: APP_KEYS.pendingLogin,
  id: 'session_key',
  start: 'login_at',
  end: 'logout_at',
  reasons: loginSessionEndReason,
  recoveredAs: loginSessionEndReason.timeout,
  sendEnd: (body) => api.endLoginSession(body),
})
const LESSON = Object.freeze({
  name: 'lesson',
  ended: 'lesson open',
  key: APP_KEYS.pendingLesson,
  id: 'open_key',
  start: 'opened_at',
  end: 'closed_at',
  reasons: lessonOpenEndReason,
  recoveredAs: lessonOpenEndReason.closeApp,
  sendEnd: (body) => api.endLessonOpen(body),
})

const endBody = (kind, id, at, reason) => ({ [kind.id]: id, [kind.end]: at, end_reason: reason })

// `ending` ({at, reason}) is the end about to be sent. It goes into the record
// first: the program may be gone before the answer comes (the exit flow does not
// wait long), and the next start then repeats that very end rather than end the
// session a second time, as a timeout at an earlier time.
async function persist(kind, record, ending = null) {
  const written = { ...record, ...(ending && { [kind.end]: ending.at, end_reason: ending.reason }) }
  try {
    await appStorage.write(kind.key, JSON.stringify(written))
  } catch (error) {
    warn(`persist pending ${kind.name} failed`, error)
  }
}

// Ends what `record` opened and keeps the record in step with the answer: gone
// once the end arrived (or was refused for good), back to an open one when the
// end may be sent again. Once `replaced` says a newer one owns the record, it
// is left alone.
async function sendEnd(kind, record, reason, replaced) {
  const at = nowIso()
  await persist(kind, record, { at, reason })
  const { status } = await kind.sendEnd(endBody(kind, record[kind.id], at, reason))
  if (status === 204) {
    if (!replaced()) await forget(kind.key)
  } else if (isRetryableTrackingStatus(status)) {
    if (!replaced()) await persist(kind, record)
    warn(`${kind.ended} end retryable status (kept for recovery)`, status)
  } else {
    warn(`${kind.ended} end unexpected status`, status)
    if (!replaced()) await forget(kind.key)
  }
}

const lessonStillOpen = () => lesson !== null && !lessonEnded

// --- heartbeat ---------------------------------------------------------------------

// Only local writes: the service hears of it at the next recovery.
export function trackingHeartbeat() {
  const now = nowIso()
  const writes = []
  if (loginSession) {
    loginSession.last_seen_at = now
    writes.push(persist(LOGIN, loginSession))
  }
  if (lessonStillOpen()) {
    lesson.last_seen_at = now
    writes.push(persist(LESSON, lesson))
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

async function recoverOne(kind) {
  const failed = `recover ${kind.name} error`
  const found = await readRecord(kind.key)
  if (!found.present) return
  if (found.error) {
    warn(failed, found.error)
    return
  }
  const id = textOrNull(found.record[kind.id])
  if (!id) {
    await forget(kind.key)
    return
  }
  const at =
    [kind.end, 'last_seen_at', kind.start]
      .map((field) => textOrNull(found.record[field]))
      .find(Boolean) ?? nowIso()
  const reason = reasonOf(found.record, kind.reasons, kind.recoveredAs)
  let status = 0
  try {
    status = (await kind.sendEnd(endBody(kind, id, at, reason))).status
  } catch (error) {
    warn(failed, error)
    return
  }
  if (isRetryableTrackingStatus(status)) {
    warn(`recover ${kind.name} kept (retryable)`, status)
    return
  }
  await forget(kind.key)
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
  await recoverOne(LESSON)
  await recoverOne(LOGIN)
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
    loginSession = { session_key: sessionKey, login_at: loginAt, last_seen_at: loginAt }
    exitFlushed = false
    await persist(LOGIN, loginSession)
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
    await sendEnd(LOGIN, session, reason, () => loginSession !== null)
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

// The open a screen belongs to: the one the last start asked for, taken when
// the screen begins. A screen's end names it, so that an end asked for late can
// only ever end that open, never one a later start made. `record` is the open
// once its start has had its turn; it stays null while the start waits or when
// it failed.
export function currentLessonOpen() {
  return askedOpen
}

// Whether an end naming `open` may end the open lesson; an end that names none
// (the exit flush) ends whatever is open.
const named = (open) => open === undefined || open?.record === lesson

export function startLessonOpen(lessonId) {
  const id = lessonId === null || lessonId === undefined ? '' : String(lessonId)
  if (!id) return Promise.resolve()
  reviewPending = false
  // The same start asked for twice in a row, while it runs, is one start.
  if (lastLessonTask?.startOf === id) return lastLessonTask.promise
  const open = { lessonId: id, record: null }
  askedOpen = open
  return inLessonTurn(() => runLessonStart(id, open), id)
}

async function runLessonStart(id, open) {
  try {
    if (lessonStillOpen() && lesson.lesson_id === id) {
      open.record = lesson
      return
    }
    if (lessonStillOpen()) await endOpen(lessonOpenEndReason.closeNoReview)
    lessonEnded = false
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
    lesson = { open_key: openKey, lesson_id: id, opened_at: openedAt, last_seen_at: openedAt }
    open.record = lesson
    await persist(LESSON, lesson)
    startHeartbeat()
  } catch (error) {
    warn('lesson open start error', error)
  }
}

async function endOpen(reason, asked) {
  try {
    if (!lessonStillOpen() || !named(asked)) return
    const open = lesson
    lessonEnded = true
    lesson = null
    stopHeartbeatWhenIdle()
    // The record is this open's only while no newer lesson has taken its place.
    await sendEnd(LESSON, open, reason, () => lesson !== null)
  } catch (error) {
    warn('lesson open end error', error)
  }
}

// How long a screen that ends the lesson open waits for it before it goes on: on
// a stalled network the end may take up to the request limit, and the button
// would be dead meanwhile. The end keeps its place in the queue and still goes
// out after its start once the service answers.
export const LESSON_END_WAIT_MS = 1500

// `open` (from `currentLessonOpen`) is the open the caller's screen belongs to.
export function endLessonOpen(reason = lessonOpenEndReason.closeNoReview, open = undefined) {
  reviewPending = false
  return inLessonTurn(() => endOpen(reason, open))
}

export function markReviewPending() {
  reviewPending = true
}

// Whether a review is pending is decided now: by its turn the review screen may
// have ended the open and cleared the mark.
export function endLessonOpenUnlessReviewPending(open = undefined) {
  const pending = reviewPending
  return inLessonTurn(async () => {
    if (pending) return
    await endOpen(lessonOpenEndReason.closeNoReview, open)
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
