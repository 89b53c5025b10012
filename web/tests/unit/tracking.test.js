import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { appConfig } from '@/config'
import { setSessionAccess } from '@/services/api/http'
import { resetAppStorageMemory } from '@/services/storage/appStorage'
import * as tracking from '@/services/tracking'
import { createFakeService, NO_ANSWER } from '../support/fakeService'
import { installFakeShell, settingsHandlers } from '../support/fakeShell'

const LOGIN_KEY = 'veyo_tracking_pending_login_v1'
const LESSON_KEY = 'veyo_tracking_pending_lesson_v1'
const T0 = new Date('2025-03-01T08:00:00.000Z').getTime()
const iso = (ms) => new Date(ms).toISOString()

let fake
let service
let settings
let warn

const START = 'POST /api/v1/tracking/login-sessions/start'
const END = 'POST /api/v1/tracking/login-sessions/end'
const LESSON_START = 'POST /api/v1/tracking/lesson-opens/start'
const LESSON_END = 'POST /api/v1/tracking/lesson-opens/end'

function install(routes = {}, { shell = true } = {}) {
  service = createFakeService({
    [START]: () => 201,
    [END]: () => 204,
    [LESSON_START]: () => 201,
    [LESSON_END]: () => 204,
    'POST /api/v1/tracking/downloads': () => 201,
    ...routes,
  })
  settings = settingsHandlers()
  if (shell) {
    fake = installFakeShell({ ...settings.handlers, 'plugin:http|fetch': service.shellFetch })
  } else {
    vi.stubGlobal('fetch', service.fetch)
  }
}

const bodies = (route) => service.of(...route.split(' ')).map((r) => r.body)
const stored = (key) => (settings.store.has(key) ? JSON.parse(settings.store.get(key)) : undefined)

// An answer the test gives when it chooses.
function held() {
  let release
  const promise = new Promise((resolve) => (release = resolve))
  return { promise, release }
}

// A new page life: module state gone, records kept.
function restartPage() {
  tracking.resetTrackingForTests()
}

beforeEach(() => {
  tracking.resetTrackingForTests()
  resetAppStorageMemory()
  localStorage.clear()
  appConfig.apiBaseUrl = 'http://api.test'
  setSessionAccess({ getAccessToken: () => 'tok', hasValidSession: () => true })
  vi.useFakeTimers()
  vi.setSystemTime(T0)
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
  vi.spyOn(console, 'error').mockImplementation(() => {})
})
afterEach(() => {
  tracking.resetTrackingForTests()
  fake?.uninstall()
  fake = null
  vi.useRealTimers()
  vi.unstubAllGlobals()
})

describe('login sessions and their recovery record', () => {
  it('a logout without network keeps the record; the next start ends it as timeout at the last heartbeat', async () => {
    install()
    await tracking.startLoginSession()
    const [{ session_key: key, device_platform: platform }] = bodies(START)
    expect(platform).toBe('desktop_linux')
    expect(stored(LOGIN_KEY)).toEqual({
      session_key: key,
      login_at: iso(T0),
      last_seen_at: iso(T0),
    })

    await vi.advanceTimersByTimeAsync(30_000)
    expect(stored(LOGIN_KEY).last_seen_at).toBe(iso(T0 + 30_000))

    service.routes[END] = () => NO_ANSWER
    await tracking.endLoginSession()
    expect(stored(LOGIN_KEY)).toBeDefined()
    expect(warn).toHaveBeenCalledWith(
      '[tracking] login end retryable status (kept for recovery)',
      0,
    )

    restartPage()
    service.routes[END] = () => 204
    vi.setSystemTime(T0 + 3_600_000)
    await tracking.startLoginSession()
    expect(service.paths().slice(-2)).toEqual([END, START])
    expect(bodies(END).at(-1)).toEqual({
      session_key: key,
      logout_at: iso(T0 + 30_000),
      end_reason: 'timeout',
    })
    expect(stored(LOGIN_KEY).session_key).not.toBe(key)
  })

  it('a process killed with a lesson open: lesson end, then login end, then the new start', async () => {
    install()
    await tracking.startLoginSession()
    await tracking.startLessonOpen('bh-101')
    const openKey = bodies(LESSON_START)[0].open_key
    await vi.advanceTimersByTimeAsync(65_000)
    expect(stored(LESSON_KEY)).toMatchObject({
      open_key: openKey,
      lesson_id: 'bh-101',
      last_seen_at: iso(T0 + 60_000),
    })

    restartPage()
    service.requests.length = 0
    await tracking.startLoginSession()
    expect(service.paths()).toEqual([LESSON_END, END, START])
    expect(bodies(LESSON_END)[0]).toEqual({
      open_key: openKey,
      closed_at: iso(T0 + 60_000),
      end_reason: 'close_app',
    })
    expect(bodies(END)[0].end_reason).toBe('timeout')
    expect(stored(LESSON_KEY)).toBeUndefined()
  })

  it.each([
    ['404 deletes the record for good', 404, false],
    ['500 keeps it for the next start', 500, true],
  ])('a recovery answered %s', async (_n, status, kept) => {
    // The start fails too, so no new session takes the record's place.
    install({ [END]: () => status, [START]: () => 503 })
    settings.store.set(
      LOGIN_KEY,
      JSON.stringify({ session_key: 'old', login_at: iso(T0 - 5000), last_seen_at: null }),
    )
    await tracking.startLoginSession()
    expect(bodies(END)[0]).toEqual({
      session_key: 'old',
      logout_at: iso(T0 - 5000),
      end_reason: 'timeout',
    })
    expect(stored(LOGIN_KEY)?.session_key).toBe(kept ? 'old' : undefined)
    restartPage()
    await tracking.startLoginSession()
    expect(bodies(END)).toHaveLength(kept ? 2 : 1)
  })

  it("a logout confirmed after the next sign-in keeps the new session's record", async () => {
    install()
    await tracking.startLoginSession()
    const answer = held()
    service.routes[END] = () => answer.promise
    const ended = tracking.endLoginSession('logout')
    await vi.advanceTimersByTimeAsync(0)
    service.routes[END] = () => 204
    await tracking.startLoginSession()
    const fresh = bodies(START)[1].session_key
    answer.release(204)
    await ended
    expect(stored(LOGIN_KEY)).toMatchObject({ session_key: fresh })
  })

  it('records that do not parse stay; records without a key go', async () => {
    install()
    settings.store.set(LESSON_KEY, '{oops')
    settings.store.set(LOGIN_KEY, JSON.stringify({ login_at: iso(T0) }))
    await tracking.startLoginSession()
    expect(settings.store.get(LESSON_KEY)).toBe('{oops')
    expect(warn.mock.calls.map((c) => c[0])).toContain('[tracking] recover lesson error')
    expect(bodies(END)).toEqual([])
    expect(stored(LOGIN_KEY).session_key).toBe(bodies(START)[0].session_key)
  })

  it('a start answered 500 opens nothing: no record, no heartbeat, no end at logout', async () => {
    install({ [START]: () => 500 })
    await tracking.startLoginSession()
    expect(stored(LOGIN_KEY)).toBeUndefined()
    await vi.advanceTimersByTimeAsync(90_000)
    expect(stored(LOGIN_KEY)).toBeUndefined()
    await tracking.endLoginSession()
    expect(bodies(END)).toEqual([])
  })

  it('two starts at once open one session', async () => {
    install()
    await Promise.all([tracking.startLoginSession(), tracking.startLoginSession()])
    expect(bodies(START)).toHaveLength(1)
  })

  it('after logout with no lesson open the heartbeat stops writing', async () => {
    install()
    await tracking.startLoginSession()
    await tracking.endLoginSession()
    expect(stored(LOGIN_KEY)).toBeUndefined()
    const writes = fake.callsOf('set_app_setting').length
    await vi.advanceTimersByTimeAsync(120_000)
    expect(fake.callsOf('set_app_setting')).toHaveLength(writes)
  })

  it('outside the shell the platform is desktop_web and the record lives in browser storage', async () => {
    install({}, { shell: false })
    await tracking.startLoginSession()
    expect(bodies(START)[0].device_platform).toBe('desktop_web')
    expect(JSON.parse(localStorage.getItem(LOGIN_KEY)).session_key).toBe(
      bodies(START)[0].session_key,
    )
  })
})

// What each start opens: its routes, its record, and how it is started and ended.
const OPENED = {
  'login session': {
    start: START,
    end: END,
    key: LOGIN_KEY,
    id: 'session_key',
    open: () => tracking.startLoginSession(),
    close: () => tracking.endLoginSession(),
  },
  'lesson open': {
    start: LESSON_START,
    end: LESSON_END,
    key: LESSON_KEY,
    id: 'open_key',
    open: () => tracking.startLessonOpen('A'),
    close: () => tracking.endLessonOpen(),
  },
}

describe('starts', () => {
  it.each([
    ['login session', 200],
    ['login session', 201],
    ['lesson open', 200],
    ['lesson open', 201],
  ])('a %s start answered %i opens it: a record, then its end', async (kind, status) => {
    const opened = OPENED[kind]
    install({ [opened.start]: () => status })
    await opened.open()
    const id = bodies(opened.start)[0][opened.id]
    expect(stored(opened.key)[opened.id]).toBe(id)
    await opened.close()
    expect(bodies(opened.end)).toEqual([expect.objectContaining({ [opened.id]: id })])
    expect(stored(opened.key)).toBeUndefined()
  })
})

describe('lesson opens', () => {
  beforeEach(async () => {
    install()
    await tracking.startLoginSession()
    service.requests.length = 0
  })

  it('the same lesson twice sends one start; another lesson ends the first before it starts', async () => {
    await tracking.startLessonOpen('A')
    await tracking.startLessonOpen('A')
    await Promise.all([tracking.startLessonOpen('B'), tracking.startLessonOpen('B')])
    expect(service.paths()).toEqual([LESSON_START, LESSON_END, LESSON_START])
    expect(bodies(LESSON_END)[0]).toMatchObject({
      open_key: bodies(LESSON_START)[0].open_key,
      end_reason: 'close_no_review',
    })
    expect(bodies(LESSON_START).map((b) => b.lesson_id)).toEqual(['A', 'B'])
  })

  it('a pending review keeps the open past the viewer; the review ends it once', async () => {
    await tracking.startLessonOpen('A')
    tracking.markReviewPending()
    await tracking.endLessonOpenUnlessReviewPending()
    expect(bodies(LESSON_END)).toEqual([])
    await tracking.endLessonOpen('submit_review')
    await tracking.endLessonOpenUnlessReviewPending()
    await tracking.endLessonOpen('close_no_review')
    expect(bodies(LESSON_END).map((b) => b.end_reason)).toEqual(['submit_review'])
  })

  it('a start clears the review mark a lesson whose start failed left behind', async () => {
    service.routes[LESSON_START] = () => 500
    await tracking.startLessonOpen('A')
    tracking.markReviewPending()
    await tracking.endLessonOpenUnlessReviewPending()
    service.routes[LESSON_START] = () => 201
    await tracking.startLessonOpen('B')
    await tracking.endLessonOpenUnlessReviewPending()
    expect(bodies(LESSON_END)).toEqual([
      expect.objectContaining({
        open_key: bodies(LESSON_START)[1].open_key,
        end_reason: 'close_no_review',
      }),
    ])
  })

  // The home tile's end of A waits for its answer while B is opened and finished;
  // the queue frees once the viewer is left for the review, or only after the review.
  it.each([
    ['before the viewer is left', true],
    ['after the review was sent', false],
  ])(
    'a start waiting its turn keeps the review mark set after it: freed %s',
    async (_when, early) => {
      await tracking.startLessonOpen('A')
      const answer = held()
      service.routes[LESSON_END] = () => answer.promise
      const home = tracking.endLessonOpen('go_home')
      const started = tracking.startLessonOpen('B')
      tracking.markReviewPending()
      await vi.advanceTimersByTimeAsync(0)
      if (early) {
        answer.release(204)
        await started
      }
      const left = tracking.endLessonOpenUnlessReviewPending()
      const reviewed = tracking.endLessonOpen('submit_review')
      answer.release(204)
      await Promise.all([home, started, left, reviewed])
      const [a, b] = bodies(LESSON_START).map((body) => body.open_key)
      expect(bodies(LESSON_END).map((body) => [body.open_key, body.end_reason])).toEqual([
        [a, 'go_home'],
        [b, 'submit_review'],
      ])
    },
  )

  // A screen takes its open when it begins; its end may be asked for long after,
  // when the teacher is in another lesson.
  it("an end names its screen's open and never ends a later one", async () => {
    await tracking.startLessonOpen('A')
    const a = tracking.currentLessonOpen()
    await tracking.endLessonOpen('close_no_review', a)
    const startedB = tracking.startLessonOpen('B')
    const b = tracking.currentLessonOpen()
    // A's late ends, asked for while B's start waits its turn and after it.
    const late = tracking.endLessonOpen('submit_review', a)
    await startedB
    await Promise.all([late, tracking.endLessonOpenUnlessReviewPending(a)])
    expect(stored(LESSON_KEY)).toMatchObject({ lesson_id: 'B' })
    // B opened again while open is the same open: its own end ends it.
    await tracking.startLessonOpen('B')
    await tracking.endLessonOpen('go_home', tracking.currentLessonOpen())
    await tracking.endLessonOpen('close_no_review', b)
    const [keyA, keyB] = bodies(LESSON_START).map((body) => body.open_key)
    expect(bodies(LESSON_END).map((body) => [body.open_key, body.end_reason])).toEqual([
      [keyA, 'close_no_review'],
      [keyB, 'go_home'],
    ])
    expect(service.paths()).toEqual([LESSON_START, LESSON_END, LESSON_START, LESSON_END])
  })

  it('a start that failed is sent again when the viewer opens that lesson again', async () => {
    service.routes[LESSON_START] = () => 500
    await tracking.startLessonOpen('A')
    service.routes[LESSON_START] = () => 201
    await tracking.startLessonOpen('A')
    await tracking.startLessonOpen('A')
    expect(bodies(LESSON_START).map((b) => b.lesson_id)).toEqual(['A', 'A'])
    expect(stored(LESSON_KEY)).toMatchObject({ lesson_id: 'A' })
  })

  // The viewer starts its open without waiting; leaving it at once must still end it.
  it.each([
    ['leaving the viewer', () => tracking.endLessonOpenUnlessReviewPending(), 'close_no_review'],
    ['the home tile', () => tracking.endLessonOpen('go_home'), 'go_home'],
  ])('%s while the start is under way ends the open after it', async (_name, end, reason) => {
    const answer = held()
    service.routes[LESSON_START] = () => answer.promise
    const started = tracking.startLessonOpen('A')
    const ended = end()
    await vi.advanceTimersByTimeAsync(0)
    answer.release(201)
    await Promise.all([started, ended])
    expect(service.paths()).toEqual([LESSON_START, LESSON_END])
    expect(bodies(LESSON_END)[0]).toMatchObject({
      open_key: bodies(LESSON_START)[0].open_key,
      end_reason: reason,
    })
    expect(stored(LESSON_KEY)).toBeUndefined()
  })

  // A confirmed or refused end must not delete the record of a lesson opened meanwhile.
  it.each([[204], [404]])(
    "an end answered %i while the next lesson starts keeps that lesson's record",
    async (status) => {
      await tracking.startLessonOpen('A')
      const answer = held()
      service.routes[LESSON_END] = () => answer.promise
      const ended = tracking.endLessonOpen('close_no_review')
      const next = tracking.startLessonOpen('B')
      await vi.advanceTimersByTimeAsync(0)
      answer.release(status)
      await Promise.all([ended, next])
      const b = bodies(LESSON_START).find((body) => body.lesson_id === 'B')
      expect(stored(LESSON_KEY)).toMatchObject({ open_key: b.open_key, lesson_id: 'B' })
    },
  )

  it('an end answered 404 deletes the record and is not retried', async () => {
    service.routes[LESSON_END] = () => 404
    await tracking.startLessonOpen('A')
    await tracking.endLessonOpen('go_home')
    expect(stored(LESSON_KEY)).toBeUndefined()
    restartPage()
    await tracking.startLoginSession()
    expect(bodies(LESSON_END)).toHaveLength(1)
  })

  it('a download is recorded once with its lesson; an empty id sends nothing', async () => {
    await tracking.recordDownload('')
    await tracking.recordDownload('bh-101')
    expect(bodies('POST /api/v1/tracking/downloads')).toEqual([
      expect.objectContaining({ lesson_id: 'bh-101', downloaded_at: iso(T0) }),
    ])
  })
})

describe('exit flush', () => {
  it('the program gone before the ends are answered: the next start repeats them as they were', async () => {
    const hang = () => new Promise(() => {})
    install({ [END]: hang, [LESSON_END]: hang })
    await tracking.startLoginSession()
    await tracking.startLessonOpen('bh-101')
    const key = bodies(START)[0].session_key
    const openKey = bodies(LESSON_START)[0].open_key
    await vi.advanceTimersByTimeAsync(45_000)
    // The exit flow stops waiting and the program ends with both requests under way.
    tracking.flushTrackingForExit('close_x')
    await vi.advanceTimersByTimeAsync(2_500)
    const sent = { login: bodies(END)[0], lesson: bodies(LESSON_END)[0] }
    expect(sent.login).toEqual({
      session_key: key,
      logout_at: iso(T0 + 45_000),
      end_reason: 'close_x',
    })

    restartPage()
    service.routes[END] = () => 204
    service.routes[LESSON_END] = () => 204
    await tracking.startLoginSession()
    expect(bodies(END)).toEqual([sent.login, sent.login])
    expect(bodies(LESSON_END)).toEqual([sent.lesson, sent.lesson])
    expect(sent.lesson).toEqual({
      open_key: openKey,
      closed_at: iso(T0 + 45_000),
      end_reason: 'close_app',
    })
    expect(stored(LESSON_KEY)).toBeUndefined()
    expect(stored(LOGIN_KEY).session_key).toBe(bodies(START)[1].session_key)
  })

  it('a record naming an unknown reason is ended as a timeout', async () => {
    install({ [START]: () => 503 })
    settings.store.set(
      LOGIN_KEY,
      JSON.stringify({
        session_key: 'old',
        login_at: iso(T0 - 9000),
        last_seen_at: iso(T0 - 5000),
        end_reason: 'x',
      }),
    )
    await tracking.startLoginSession()
    expect(bodies(END)).toEqual([
      { session_key: 'old', logout_at: iso(T0 - 5000), end_reason: 'timeout' },
    ])
  })

  it('ends the lesson with close_app and the session with the reason, once until the next start', async () => {
    install()
    await tracking.startLoginSession()
    await tracking.startLessonOpen('A')
    service.requests.length = 0
    await Promise.all([
      tracking.flushTrackingForExit('alt_f4'),
      tracking.flushTrackingForExit('close_x'),
    ])
    expect(bodies(LESSON_END).map((b) => b.end_reason)).toEqual(['close_app'])
    expect(bodies(END).map((b) => b.end_reason)).toEqual(['alt_f4'])
    await tracking.startLoginSession()
    await tracking.flushTrackingForExit()
    expect(bodies(END).map((b) => b.end_reason)).toEqual(['alt_f4', 'close_app'])
  })
})
