import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'

const COMPLETIONS = 'veyo_pending_lesson_completions_v1'
const REVIEWS = 'veyo_pending_lesson_reviews_v1'

// Every test gets fresh module state (the queues and their running flags are
// module-level), a signed-in user and the browser online.
async function setup({ stored = {}, signedIn = true } = {}) {
  for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value)
  vi.resetModules()
  const { createPinia, setActivePinia } = await import('pinia')
  setActivePinia(createPinia())
  const { useUserStore } = await import('@/stores/user')
  if (signedIn) {
    useUserStore().$patch({ accessToken: 'token', accessExpiresAt: Date.now() + 3_600_000 })
  }
  const queues = await import('@/services/pendingQueues')
  const { useNotification } = await import('@/stores/notification')
  await queues.loadPendingQueues()
  return { queues, user: useUserStore(), toast: useNotification() }
}

// The service as the page's fetch sees it: each request's JSON body goes to the
// handler of its path, which answers a status (0: no answer at all).
function service(handlers) {
  const sent = Object.fromEntries(Object.keys(handlers).map((path) => [path, []]))
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url, options) => {
      const path = new URL(url).pathname
      const body = JSON.parse(options.body)
      sent[path].push(body)
      const status = await handlers[path](body)
      if (status === 0) throw new TypeError('Failed to fetch')
      return new Response(status === 204 ? null : '{}', { status })
    }),
  )
  return sent
}
const BATCH = '/api/v1/lesson-completions/batch'
const SINGLE = '/api/v1/lesson-completions'
const REVIEW = '/api/v1/lesson-reviews'
const storedList = (key) => JSON.parse(localStorage.getItem(key) ?? 'null')
const ids = (n, from = 0) => Array.from({ length: n }, (_, i) => `bh-${from + i}`)
const review = (n) => ({ lesson_id: `bh-${n}`, star_rating: 5, feedback: `hay ${n}` })

let online = true
beforeEach(() => {
  localStorage.clear()
  online = true
  vi.spyOn(navigator, 'onLine', 'get').mockImplementation(() => online)
  vi.spyOn(console, 'warn').mockImplementation(() => {})
})
afterEach(() => {
  vi.restoreAllMocks()
  vi.unstubAllGlobals()
})

describe('pending completions', () => {
  it('sends batches of 100 in order and keeps only what got no answer', async () => {
    const queued = ids(250)
    const { queues } = await setup({ stored: { [COMPLETIONS]: JSON.stringify(queued) } })
    const answers = [200, 422, 0]
    const sent = service({ [BATCH]: () => answers.shift() })
    await queues.flushPendingCompletions()
    expect(sent[BATCH].map((body) => body.lesson_ids)).toEqual([
      queued.slice(0, 100),
      queued.slice(100, 200),
      queued.slice(200),
    ])
    expect(storedList(COMPLETIONS)).toEqual(queued.slice(200))
    expect(queues.isCompletionQueued('bh-150')).toBe(false)
    expect(queues.isCompletionQueued('bh-249')).toBe(true)
  })

  it.each([
    [201, true],
    [500, true],
    [401, true],
    [404, false],
    [200, false],
  ])('a batch answered %i stays queued: %s', async (status, stays) => {
    const { queues } = await setup({ stored: { [COMPLETIONS]: '["bh-1","bh-2"]' } })
    // A 401 would try a refresh first; this session has no refresh token.
    service({ [BATCH]: () => status, '/api/v1/auth/refresh': () => 401 })
    await queues.flushPendingCompletions()
    expect(storedList(COMPLETIONS)).toEqual(stays ? ['bh-1', 'bh-2'] : [])
  })

  it('records a completion by its outcome: offline, unanswered or failed is queued, once', async () => {
    const { queues } = await setup()
    const answers = [0, 400, 200, 500, 503]
    const sent = service({ [SINGLE]: () => answers.shift() })
    vi.spyOn(console, 'error').mockImplementation(() => {})
    await queues.recordLessonCompletion('no-answer')
    await queues.recordLessonCompletion('refused')
    await queues.recordLessonCompletion('delivered')
    await queues.recordLessonCompletion('server-failed')
    await queues.recordLessonCompletion('unavailable')
    online = false
    await queues.recordLessonCompletion('offline')
    await queues.recordLessonCompletion('offline')
    await queues.recordLessonCompletion('')
    expect(sent[SINGLE].map((body) => body.lesson_id)).toEqual([
      'no-answer',
      'refused',
      'delivered',
      'server-failed',
      'unavailable',
    ])
    expect(queues.isCompletionQueued('offline')).toBe(true)
    expect(queues.isCompletionQueued('')).toBe(false)
    await vi.waitFor(() =>
      expect(storedList(COMPLETIONS)).toEqual([
        'no-answer',
        'server-failed',
        'unavailable',
        'offline',
      ]),
    )
  })

  it('keeps completions queued while a flush runs, and starts no second flush', async () => {
    const { queues } = await setup({ stored: { [COMPLETIONS]: '["bh-1"]' } })
    let answer
    const sent = service({ [BATCH]: () => new Promise((resolve) => (answer = resolve)) })
    const first = queues.flushPendingCompletions()
    await vi.waitFor(() => expect(answer).toBeTypeOf('function'))
    online = false
    await queues.recordLessonCompletion('bh-2')
    await queues.flushPendingCompletions()
    answer(200)
    await first
    expect(sent[BATCH]).toHaveLength(1)
    expect(storedList(COMPLETIONS)).toEqual(['bh-2'])
  })

  it('waits for a sign-in: nothing is sent without a session, a 401 keeps the entry', async () => {
    const { queues, user } = await setup({
      stored: { [COMPLETIONS]: '["bh-1"]' },
      signedIn: false,
    })
    let status = 401
    const sent = service({ [BATCH]: () => status })
    await queues.flushPendingCompletions()
    expect(sent[BATCH]).toHaveLength(0)
    user.$patch({ accessToken: 'token', accessExpiresAt: Date.now() + 3_600_000 })
    await queues.flushPendingCompletions()
    expect(sent[BATCH]).toHaveLength(1)
    expect(queues.isCompletionQueued('bh-1')).toBe(true)
    status = 200
    await queues.flushPendingCompletions()
    expect(storedList(COMPLETIONS)).toEqual([])
  })

  it.each([['not json'], ['{"a":1}']])(
    'reads a stored %j as empty and replaces it',
    async (text) => {
      const { queues } = await setup({ stored: { [COMPLETIONS]: text } })
      const sent = service({ [BATCH]: () => 200 })
      await queues.flushPendingCompletions()
      expect(sent[BATCH]).toHaveLength(0)
      online = false
      await queues.recordLessonCompletion('bh-7')
      await vi.waitFor(() => expect(storedList(COMPLETIONS)).toEqual(['bh-7']))
    },
  )
})

describe('pending reviews', () => {
  it('delivers, drops and keeps by status, and tells the user how many went out', async () => {
    const entries = [1, 2, 3, 4].map((n) => ({ review: review(n), createdAt: 't' }))
    const { queues, toast } = await setup({ stored: { [REVIEWS]: JSON.stringify(entries) } })
    const answers = [201, 400, 0, 401]
    const sent = service({ [REVIEW]: () => answers.shift(), '/api/v1/auth/refresh': () => 401 })
    vi.spyOn(console, 'error').mockImplementation(() => {})
    await queues.flushPendingReviews()
    expect(sent[REVIEW]).toEqual(entries.map((e) => e.review))
    expect(storedList(REVIEWS)).toEqual(entries.slice(2))
    expect(toast.visible).toBe(true)
    expect(toast.message).toBe('Đã gửi thành công 1 đánh giá tích lũy offline.')
  })

  it('shows no toast when nothing was delivered', async () => {
    const stored = JSON.stringify([{ review: review(1), createdAt: 't' }])
    const { queues, toast } = await setup({ stored: { [REVIEWS]: stored } })
    service({ [REVIEW]: () => 503 })
    await queues.flushPendingReviews()
    expect(toast.visible).toBe(false)
    expect(storedList(REVIEWS)).toHaveLength(1)
  })

  it('queues reviews with their time, and keeps one queued during a flush', async () => {
    const { queues } = await setup()
    queues.enqueueReview(review(1))
    queues.enqueueReview(review(1))
    const answers = []
    const sent = service({ [REVIEW]: () => new Promise((resolve) => answers.push(resolve)) })
    const flushing = queues.flushPendingReviews()
    await vi.waitFor(() => expect(answers).toHaveLength(1))
    queues.enqueueReview(review(2))
    answers[0](201)
    await vi.waitFor(() => expect(answers).toHaveLength(2))
    answers[1](201)
    await flushing
    expect(sent[REVIEW]).toEqual([review(1), review(1)])
    const left = storedList(REVIEWS)
    expect(left.map((e) => e.review)).toEqual([review(2)])
    expect(left[0].createdAt).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/)
  })
})

// Both queues as a flush sees them: an entry by its lesson, how one is added, how
// the queue is flushed, and the lessons a request of it carried.
const QUEUES = {
  completions: {
    key: COMPLETIONS,
    path: BATCH,
    entry: (n) => `bh-${n}`,
    add: (queues, n) => queues.enqueueCompletion(`bh-${n}`),
    flush: (queues) => queues.flushPendingCompletions(),
    lessons: (body) => body.lesson_ids,
  },
  reviews: {
    key: REVIEWS,
    path: REVIEW,
    entry: (n) => ({ review: review(n), createdAt: 't' }),
    add: (queues, n) => queues.enqueueReview(review(n)),
    flush: (queues) => queues.flushPendingReviews(),
    lessons: (body) => [body.lesson_id],
  },
}
const lessonOf = (entry) => (typeof entry === 'string' ? entry : entry.review.lesson_id)

describe.each(Object.keys(QUEUES))('the %s queue', (name) => {
  const queue = QUEUES[name]
  const stored = (...ns) => ({ [queue.key]: JSON.stringify(ns.map(queue.entry)) })

  // Coming back online and a sign-in may both ask for a flush at once.
  it('two flushes asked for at once send each entry once', async () => {
    const { queues } = await setup({ stored: stored(1, 2) })
    const sent = service({ [queue.path]: () => 200 })
    await Promise.all([queue.flush(queues), queue.flush(queues)])
    expect(sent[queue.path].flatMap(queue.lessons)).toEqual(['bh-1', 'bh-2'])
    expect(storedList(queue.key)).toEqual([])
  })

  it('entries queued during a flush go after those it kept', async () => {
    const { queues } = await setup({ stored: stored(1) })
    let answer
    service({ [queue.path]: () => new Promise((resolve) => (answer = resolve)) })
    const flushing = queue.flush(queues)
    await vi.waitFor(() => expect(answer).toBeTypeOf('function'))
    queue.add(queues, 2)
    answer(503)
    await flushing
    expect(storedList(queue.key).map(lessonOf)).toEqual(['bh-1', 'bh-2'])
  })
})
