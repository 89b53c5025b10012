import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, onBeforeUnmount } from 'vue'
import { createMemoryHistory, createRouter, RouterView, useRoute } from 'vue-router'
import { appConfig } from '@/config'
import { setSessionAccess } from '@/services/api/http'
import * as pendingQueues from '@/services/pendingQueues'
import { pendingReviews } from '@/services/pendingStore'
import { resetAppStorageMemory } from '@/services/storage/appStorage'
import { studyInfoCard } from '@/services/reviewCard'
import * as tracking from '@/services/tracking'
import { useNotification } from '@/stores/notification'
import DanhGia from '@/views/DanhGia.vue'
import { installFakeFetch, NO_ANSWER, setOnline } from '../support/fakeService'

// The app's route view: a change of screen unmounts the one left.
const routeView = defineComponent({ render: () => h(RouterView) })

const STUDY_INFO = {
  province_name: 'Thành phố Hà Nội',
  ward_name: 'Phường Ba Đình',
  school_name: 'Trường Tiểu học Hoa Sen',
  teacher_name: 'Nguyễn Thị Minh Anh',
  grade_name: 'Lớp 1',
  class_name: '1A',
  class_size: 32,
  completed_lessons_count: 0,
}

describe('the review card values', () => {
  it.each([
    [{ class_size: 32, completed_lessons_count: 4 }, '32', '4'],
    [{ class_size: 0, completed_lessons_count: 0 }, '', '0'],
    [{}, '', ''],
  ])('study info %j gives class size %j and completed %j', (info, size, completed) => {
    const card = studyInfoCard(info)
    expect(card.classSize).toBe(size)
    expect(card.completedLabel).toBe(completed)
    expect(card.centerName).toBe('Trung tâm bồi dưỡng kỹ năng Orvane')
  })
})

describe('DanhGia', () => {
  let online
  let requests
  let ends

  beforeEach(() => {
    setActivePinia(createPinia())
    appConfig.apiBaseUrl = 'http://api.test'
    online = true
    vi.spyOn(navigator, 'onLine', 'get').mockImplementation(() => online)
    requests = []
    vi.stubGlobal(
      'fetch',
      vi.fn(async (url) => {
        requests.push(String(url))
        return new Response(JSON.stringify({ success: true, data: { study_info: STUDY_INFO } }), {
          status: 200,
        })
      }),
    )
    ends = []
    vi.spyOn(tracking, 'endLessonOpen').mockImplementation(async (reason) => {
      ends.push(reason)
    })
  })
  afterEach(() => {
    vi.useRealTimers()
    vi.unstubAllGlobals()
    document.body.innerHTML = ''
  })

  async function open(query = '?lesson_id=bh-101') {
    const stub = { template: '<div />' }
    const router = createRouter({
      history: createMemoryHistory(),
      routes: [
        { path: '/', component: stub },
        { path: '/home', name: 'home', component: stub },
        { path: '/danhgia', name: 'danhgia', component: DanhGia },
      ],
    })
    await router.push(`/danhgia${query}`)
    const wrapper = mount(routeView, { attachTo: document.body, global: { plugins: [router] } })
    await flushPromises()
    return { wrapper, router }
  }

  const star = (wrapper, n) => wrapper.get(`[aria-label="Chọn ${n} sao"]`)
  const filled = (wrapper) =>
    wrapper.findAll('[role="radio"]').map((s) => s.attributes('data-filled') === 'true')

  async function write(wrapper, stars, text) {
    if (stars) await star(wrapper, stars).trigger('click')
    await wrapper.get('textarea').setValue(text)
  }

  it('fills the card from the study information of the lesson', async () => {
    const { wrapper } = await open()
    expect(requests).toEqual(['http://api.test/api/v1/lesson-reviews/screen?lesson_id=bh-101'])
    const section = wrapper.get('[aria-label="Thông tin đăng ký"]')
    expect(section.text()).toContain('Phường Ba Đình')
    expect(wrapper.get('[data-testid="school-name"]').text()).toBe('Trường Tiểu học Hoa Sen')
    wrapper.unmount()
  })

  it('shows hovered stars over the rating until the pointer leaves the row', async () => {
    const { wrapper } = await open()
    await star(wrapper, 2).trigger('click')
    expect(wrapper.get('[role="radiogroup"]').attributes('aria-valuenow')).toBe('2')
    await star(wrapper, 4).trigger('mouseenter')
    expect(filled(wrapper)).toEqual([true, true, true, true, false])
    await wrapper.get('[role="radiogroup"]').trigger('mouseleave')
    expect(filled(wrapper)).toEqual([true, true, false, false, false])
    expect(star(wrapper, 2).attributes('aria-checked')).toBe('true')
    wrapper.unmount()
  })

  it.each([
    [0, 'hay lắm', 'Hãy nhập số sao đánh giá'],
    [3, '   ', 'Hãy nhập phản hồi đánh giá'],
  ])('with %i stars and text %j it only says %j', async (stars, text, message) => {
    const post = vi.spyOn(pendingQueues, 'postLessonReview')
    const { wrapper } = await open()
    await write(wrapper, stars, text)
    await wrapper.get('[data-testid="review-send"]').trigger('click')
    expect(useNotification().message).toBe(message)
    expect(post).not.toHaveBeenCalled()
    wrapper.unmount()
  })

  it.each([
    ['online, delivered', true, 201, false],
    ['online, no answer at all', true, 0, true],
    ['online, the service failed', true, 500, true],
    ['online, refused', true, 422, false],
    ['offline', false, null, true],
  ])(
    '%s: sends once, queues as needed, ends the open and goes home',
    async (_, isOnline, status, queued) => {
      const post = vi
        .spyOn(pendingQueues, 'postLessonReview')
        .mockResolvedValue({ status, headers: new Headers() })
      const enqueue = vi.spyOn(pendingQueues, 'enqueueReview').mockImplementation(() => {})
      const { wrapper, router } = await open()
      online = isOnline
      await write(wrapper, 5, '  Bài học rất vui  ')
      const send = wrapper.get('[data-testid="review-send"]')
      await send.trigger('click')
      await send.trigger('click')
      await flushPromises()
      await send.trigger('click')
      await flushPromises()
      const review = { lesson_id: 'bh-101', star_rating: 5, feedback: 'Bài học rất vui' }
      expect(post.mock.calls).toEqual(isOnline ? [[review]] : [])
      expect(enqueue.mock.calls).toEqual(queued ? [[review]] : [])
      expect(ends).toEqual(['submit_review'])
      expect(router.currentRoute.value.path).toBe('/')
      wrapper.unmount()
    },
  )

  // The service leaves the end unanswered: the teacher is home within a couple of
  // seconds, not at the request limit.
  it.each([
    ['sending', 'submit_review', '/', (w) => w.get('[data-testid="review-send"]')],
    ['closing', 'close_no_review', '/home', (w) => w.get('[aria-label="Đóng"]')],
  ])('%s waits a moment for an unanswered end', async (_n, reason, path, button) => {
    vi.spyOn(pendingQueues, 'postLessonReview').mockResolvedValue({ status: 201 })
    tracking.endLessonOpen.mockImplementation((r) => {
      ends.push(r)
      return new Promise(() => {})
    })
    const { wrapper, router } = await open()
    await write(wrapper, 5, 'Bài học rất vui')
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    await button(wrapper).trigger('click')
    await vi.advanceTimersByTimeAsync(100)
    expect(ends).toEqual([reason])
    expect(router.currentRoute.value.path).toBe('/danhgia')
    await vi.advanceTimersByTimeAsync(1900)
    await flushPromises()
    expect(router.currentRoute.value.path).toBe(path)
    wrapper.unmount()
  })

  it('without a lesson id asks for nothing, sends nothing, and still closes', async () => {
    const post = vi.spyOn(pendingQueues, 'postLessonReview')
    const { wrapper, router } = await open('')
    expect(requests).toEqual([])
    await write(wrapper, 4, 'tốt')
    await wrapper.get('[data-testid="review-send"]').trigger('click')
    await flushPromises()
    expect(post).not.toHaveBeenCalled()
    await wrapper.get('[aria-label="Đóng"]').trigger('click')
    await flushPromises()
    expect(ends).toEqual(['close_no_review'])
    expect(router.currentRoute.value.name).toBe('home')
    wrapper.unmount()
    expect(ends).toEqual(['close_no_review'])
  })

  it('pastes only the plain text, in place of the selection', async () => {
    const { wrapper } = await open()
    const field = wrapper.get('textarea')
    await field.setValue('Bài học rất vui')
    field.element.setSelectionRange(4, 7)
    const event = new Event('paste', { bubbles: true, cancelable: true })
    event.clipboardData = {
      getData: (type) => (type === 'text/plain' ? 'hay' : '<b>hay</b>'),
    }
    field.element.dispatchEvent(event)
    await flushPromises()
    expect(field.element.value).toBe('Bài hay rất vui')
    expect(event.defaultPrevented).toBe(true)
    wrapper.unmount()
  })
})

// The screen with the real tracking, in the app's route view, against a service
// that answers when the test says: what a late answer does once the teacher has
// gone on.
describe('DanhGia and answers that come late', () => {
  const OPEN_START = 'POST /api/v1/tracking/lesson-opens/start'
  const OPEN_END = 'POST /api/v1/tracking/lesson-opens/end'
  const REVIEW = 'POST /api/v1/lesson-reviews'
  let service
  let answers
  let router
  let homes

  // An answer held until the test gives it.
  function holdNext(route) {
    let give
    answers[route] = new Promise((resolve) => (give = resolve))
    return (out) => {
      delete answers[route]
      give(out)
    }
  }

  // The viewer as tracking sees it: its open starts with the screen and ends
  // with it unless a review is pending.
  const Viewer = defineComponent({
    setup() {
      const route = useRoute()
      tracking.startLessonOpen(route.params.id)
      const open = tracking.currentLessonOpen()
      onBeforeUnmount(() => tracking.endLessonOpenUnlessReviewPending(open))
      return () => h('div', { 'data-screen': 'menu_info' })
    },
  })

  beforeEach(async () => {
    setActivePinia(createPinia())
    tracking.resetTrackingForTests()
    resetAppStorageMemory()
    localStorage.clear()
    appConfig.apiBaseUrl = 'http://api.test'
    setSessionAccess({ getAccessToken: () => 'tok', hasValidSession: () => true })
    setOnline(true)
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    answers = {}
    const later = (route, out) => async () => (await answers[route]) ?? out
    service = installFakeFetch({
      [OPEN_START]: later(OPEN_START, 201),
      [OPEN_END]: later(OPEN_END, 204),
      [REVIEW]: later(REVIEW, 201),
      'http://api.test/api/v1/lesson-reviews/screen': { body: { data: {} } },
    }).service
    await pendingReviews.load()
    pendingReviews.set([])
    const stub = { render: () => h('div') }
    router = createRouter({
      history: createMemoryHistory(),
      routes: [
        { path: '/', component: stub },
        { path: '/home', name: 'home', component: stub },
        { path: '/danhgia', name: 'danhgia', component: DanhGia },
        { path: '/menu-info/:id', name: 'menu_info', component: Viewer },
      ],
    })
    homes = 0
    router.afterEach((to, _from, failure) => {
      if (!failure && to.path !== '/danhgia' && to.name !== 'menu_info') homes += 1
    })
  })
  afterEach(() => {
    tracking.resetTrackingForTests()
    vi.useRealTimers()
    vi.unstubAllGlobals()
    document.body.innerHTML = ''
  })

  // Lesson A finished: its viewer is left for the review, which is mounted.
  async function reviewOf(lessonId) {
    await router.push(`/menu-info/${lessonId}`)
    const wrapper = mount(routeView, { attachTo: document.body, global: { plugins: [router] } })
    await flushPromises()
    tracking.markReviewPending()
    await router.push(`/danhgia?lesson_id=${lessonId}`)
    await flushPromises()
    await wrapper.get('[aria-label="Chọn 4 sao"]').trigger('click')
    await wrapper.get('textarea').setValue('Các em rất thích')
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    return wrapper
  }

  const send = (wrapper) => wrapper.get('[data-testid="review-send"]').trigger('click')
  const close = (wrapper) => wrapper.get('[aria-label="Đóng"]').trigger('click')
  const ends = () => {
    const keys = new Map(
      service
        .of('POST', '/api/v1/tracking/lesson-opens/start')
        .map((r) => [r.body.open_key, r.body.lesson_id]),
    )
    return service
      .of('POST', '/api/v1/tracking/lesson-opens/end')
      .map((r) => [keys.get(r.body.open_key), r.body.end_reason])
  }

  it.each([
    ['fails', NO_ANSWER, 1],
    ['arrives', 201, 0],
  ])(
    'a review whose post answers late (%s) ends its own open once; the next lesson stays open',
    async (_name, late, queued) => {
      const answerReview = holdNext(REVIEW)
      const wrapper = await reviewOf('A')
      await send(wrapper)
      await close(wrapper)
      await send(wrapper)
      await vi.advanceTimersByTimeAsync(2000)
      expect(router.currentRoute.value.path).toBe('/')
      expect(homes).toBe(1)

      await router.push('/menu-info/B')
      await flushPromises()
      answerReview(late)
      await vi.advanceTimersByTimeAsync(2000)
      await flushPromises()
      expect(router.currentRoute.value.path).toBe('/menu-info/B')
      expect(ends()).toEqual([['A', 'submit_review']])
      expect(service.of('POST', '/api/v1/lesson-reviews')).toHaveLength(1)
      expect(pendingReviews.get()).toHaveLength(queued)

      await router.push('/home')
      await flushPromises()
      expect(ends()).toEqual([
        ['A', 'submit_review'],
        ['B', 'close_no_review'],
      ])
      wrapper.unmount()
    },
  )

  it.each([
    ['sent', send],
    ['closed', close],
  ])('a screen left another way while %s navigates nowhere after', async (_n, act) => {
    const answerEnd = holdNext(OPEN_END)
    const wrapper = await reviewOf('A')
    await act(wrapper)
    await router.push('/menu-info/B')
    await vi.advanceTimersByTimeAsync(2000)
    answerEnd(204)
    await vi.advanceTimersByTimeAsync(2000)
    await flushPromises()
    expect(router.currentRoute.value.path).toBe('/menu-info/B')
    expect(homes).toBe(0)
    wrapper.unmount()
  })

  it('close, then send within the wait: nothing is posted and home comes once', async () => {
    const answerEnd = holdNext(OPEN_END)
    const wrapper = await reviewOf('A')
    await close(wrapper)
    await send(wrapper)
    await vi.advanceTimersByTimeAsync(2000)
    expect(router.currentRoute.value.name).toBe('home')
    answerEnd(204)
    await vi.advanceTimersByTimeAsync(2000)
    await flushPromises()
    expect(homes).toBe(1)
    expect(service.of('POST', '/api/v1/lesson-reviews')).toEqual([])
    expect(pendingReviews.get()).toEqual([])
    expect(ends()).toEqual([['A', 'close_no_review']])
    wrapper.unmount()
  })
})
