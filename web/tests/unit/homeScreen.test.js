import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { h, nextTick, ref } from 'vue'
import { createMemoryHistory, createRouter } from 'vue-router'
import HomeBlock from '@/components/home/HomeBlock.vue'
import Khoi03 from '@/components/home/Khoi03.vue'
import PanelFrame from '@/components/home/PanelFrame.vue'
import DesignStage from '@/components/stage/DesignStage.vue'
import BottomBar from '@/components/viewer/BottomBar.vue'
import { boxStyle } from '@/components/stage/layout'
import { stageScale } from '@/composables/stageScale'
import { useHomeCatalogUi } from '@/stores/homeCatalogUi'
import { useUserStore } from '@/stores/user'
import HomeScreen from '@/views/home/HomeScreen.vue'
import {
  formatClock,
  HOME_VIEW_KEY,
  resetSessionClock,
  sessionClockSeconds,
  startSessionClock,
} from '@/views/home/homeView'

const services = vi.hoisted(() => ({
  loadCatalogGrades: vi.fn(async () => [
    { id: 'khoi-1', name: 'Lớp 1' },
    { id: 'khoi-2', name: 'Lớp 2' },
  ]),
  loadUserGradeId: vi.fn(async () => 'khoi-1'),
  loadThematics: vi.fn(async () => [
    { id: 'cd-1', name: 'Thiên nhiên' },
    { id: 'cd-2', name: 'Giao thông' },
  ]),
  loadUserThematicId: vi.fn(async () => null),
  loadGradeLessons: vi.fn(async (id) => [
    { id: `${id}-a`, title: 'Đếm số', is_completed: true },
    { id: `${id}-b`, title: 'Màu sắc' },
  ]),
  loadThematicLessons: vi.fn(async (id) => [{ id: `${id}-a`, title: 'Cây xanh' }]),
}))
vi.mock('@/services/catalog', () => services)

// Downloads the test answers itself, and a tracking report that goes nowhere.
const downloads = vi.hoisted(() => ({ runs: [] }))
vi.mock('@/services/lessonOfflineClient', async (importOriginal) => ({
  ...(await importOriginal()),
  downloadLesson: vi.fn(
    (lessonId) =>
      new Promise((resolve, reject) => downloads.runs.push({ lessonId, resolve, reject })),
  ),
  getLessonOfflineStatus: vi.fn(async (lessonId) => ({
    lessonId,
    manifestStored: false,
    assetsReady: false,
  })),
}))
vi.mock('@/services/tracking', async (importOriginal) => ({
  ...(await importOriginal()),
  recordDownload: vi.fn(async () => {}),
}))

// The panels and the opening notifications modal, as stand-ins: the panels
// load from the service and have tests of their own.
vi.mock('@/views/home/panels', async (importOriginal) => {
  const { defineComponent: define, h: render } = await import('vue')
  const standIn = (view) =>
    define({
      emits: ['close', 'changeInfo', 'dataCleared'],
      setup: () => () => render('div', { 'data-testid': 'home-panel', 'data-panel': view }),
    })
  return {
    ...(await importOriginal()),
    homePanels: Object.fromEntries(
      ['contact', 'settings', 'guide', 'profile'].map((view) => [view, standIn(view)]),
    ),
    openingNotificationsModal: define({
      props: { type: { type: String, default: '' } },
      emits: ['close'],
      setup: (props) => () => render('div', { 'data-testid': 'opening-notifications' }, props.type),
    }),
  }
})

let wrapper
let router

async function mountHome(path = '/home') {
  router = createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: '/home', name: 'home', component: HomeScreen },
      { path: '/menu-info/:id', name: 'menu_info', component: { render: () => null } },
    ],
  })
  await router.push(path)
  await router.isReady()
  wrapper = mount(
    { render: () => h(HomeScreen) },
    { global: { plugins: [router] }, attachTo: document.body },
  )
  await flushPromises()
  return wrapper
}

const find = (selector) => document.body.querySelector(selector)

beforeEach(() => {
  setActivePinia(createPinia())
  vi.clearAllMocks()
  Object.defineProperty(navigator, 'onLine', { configurable: true, get: () => true })
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  vi.useRealTimers()
  document.body.innerHTML = ''
})

describe('views of the home screen', () => {
  it('opens the view of the query, and "Bài học" replaces the query without a new entry', async () => {
    await mountHome('/home?view=guide')
    expect(find('[data-screen="home"]').dataset.view).toBe('guide')
    expect(find('[data-testid="button-guide"] img').getAttribute('src')).toMatch(/btn-guide-active/)
    expect(find('[data-testid="home-panel"]').dataset.panel).toBe('guide')
    expect(find('[data-testid="select-and-search"]')).toBeNull()
    expect(find('[aria-label="Close"]')).toBeNull()

    const push = vi.spyOn(router, 'push')
    const replace = vi.spyOn(router, 'replace')
    find('[data-testid="button-lessons"]').click()
    await flushPromises()
    expect(router.currentRoute.value.query.view).toBe('lessons')
    expect(replace).toHaveBeenCalled()
    expect(push).not.toHaveBeenCalled()
    expect(find('[data-testid="select-and-search"]')).not.toBeNull()
    expect(find('[aria-label="Close"]')).not.toBeNull()
  })

  it('an unknown view in the query is the lesson list', async () => {
    await mountHome('/home?view=nope')
    expect(find('[data-screen="home"]').dataset.view).toBe('lessons')
  })

  it('"Dự án" from the settings shows the themes once; pressing it again only shows the list', async () => {
    await mountHome('/home?view=settings')
    expect(services.loadCatalogGrades).toHaveBeenCalledTimes(1)
    find('[data-testid="button-projects"]').click()
    await flushPromises()
    const screen = find('[data-screen="home"]')
    expect([screen.dataset.view, screen.dataset.mode]).toEqual(['lessons', 'red'])
    expect(services.loadThematics).toHaveBeenCalledTimes(1)
    expect(find('[data-testid="catalog-select"]').textContent).toContain('Thiên nhiên')

    find('[data-testid="button-settings"]').click()
    await flushPromises()
    find('[data-testid="button-projects"]').click()
    await flushPromises()
    expect(services.loadThematics).toHaveBeenCalledTimes(1)
    expect(find('[data-screen="home"]').dataset.view).toBe('lessons')
  })
})

describe('opening notifications', () => {
  it('show 2000 ms after a password login, and never when the screen was left before', async () => {
    vi.useFakeTimers()
    useUserStore().pendingMoDauModal = true
    await mountHome()
    await vi.advanceTimersByTimeAsync(1999)
    expect(find('[data-testid="opening-notifications"]')).toBeNull()
    await vi.advanceTimersByTimeAsync(1)
    expect(find('[data-testid="opening-notifications"]').textContent).toBe('modau')
    wrapper.unmount()

    useUserStore().pendingMoDauModal = true
    await mountHome()
    await vi.advanceTimersByTimeAsync(500)
    wrapper.unmount()
    await mountHome()
    await vi.advanceTimersByTimeAsync(5000)
    expect(find('[data-testid="opening-notifications"]')).toBeNull()
  })
})

describe('return from the viewer', () => {
  it('restores mode, theme, search, view and selected lesson with the popup closed', async () => {
    useHomeCatalogUi().saveSnapshot({
      veyoMode: 'red',
      selectedCatalogFilterId: 'cd-2',
      searchQuery: 'cay',
      viewMode: 'lessons',
      selectedLessonId: 'cd-2-a',
    })
    await mountHome('/home')
    const screen = find('[data-screen="home"]')
    expect(screen.dataset.mode).toBe('red')
    expect(find('[data-testid="catalog-select"]').textContent).toContain('Giao thông')
    expect(find('[data-testid="catalog-search"]').value).toBe('cay')
    expect(
      [...document.querySelectorAll('.lesson-table__row')].map((r) => r.dataset.rowId),
    ).toEqual(['cd-2-a'])
    expect(find('[data-testid="lesson-popup"]')).toBeNull()
  })

  it('a row click opens the popup; "Bắt đầu" saves the snapshot and opens the viewer', async () => {
    await mountHome('/home')
    document.querySelectorAll('.lesson-table__row')[1].click()
    await flushPromises()
    expect(find('[data-testid="popup-title"]').textContent).toBe('BÀI 2')
    expect(find('[data-testid="popup-subtitle"]').textContent).toBe('Màu sắc')
    find('[data-testid="popup-start"]').click()
    await flushPromises()
    expect(router.currentRoute.value.fullPath).toBe('/menu-info/khoi-1-b')
    expect(useHomeCatalogUi().snapshot).toEqual({
      veyoMode: 'default',
      selectedCatalogFilterId: 'khoi-1',
      searchQuery: '',
      viewMode: 'lessons',
      selectedLessonId: 'khoi-1-b',
    })
  })
})

describe('the network coming back', () => {
  const rowIds = () =>
    [...document.querySelectorAll('.lesson-table__row')].map((r) => r.dataset.rowId)

  async function online() {
    window.dispatchEvent(new Event('online'))
    await flushPromises()
  }

  it('reloads the lists and leaves an open popup on its lesson', async () => {
    await mountHome('/home')
    document.querySelectorAll('.lesson-table__row')[1].click()
    await flushPromises()
    await online()
    expect(services.loadCatalogGrades).toHaveBeenCalledTimes(2)
    expect(rowIds()).toEqual(['khoi-1-a', 'khoi-1-b'])
    expect(find('[data-testid="popup-title"]').textContent).toBe('BÀI 2')
    expect(find('[data-testid="popup-subtitle"]').textContent).toBe('Màu sắc')
    find('[data-testid="popup-start"]').click()
    await flushPromises()
    expect(router.currentRoute.value.fullPath).toBe('/menu-info/khoi-1-b')
  })

  it('during a download, the popup that comes back at 100 % still starts its lesson', async () => {
    vi.useFakeTimers()
    window.__VEYO_DESKTOP__ = true
    downloads.runs.length = 0
    try {
      await mountHome('/home')
      document.querySelectorAll('.lesson-table__row')[1].click()
      await flushPromises()
      find('[data-testid="popup-main"]').click()
      await vi.advanceTimersByTimeAsync(600)
      expect(find('[data-testid="download-modal"]')).not.toBeNull()
      expect(downloads.runs.map((run) => run.lessonId)).toEqual(['khoi-1-b'])

      await online()
      downloads.runs[0].resolve()
      await vi.advanceTimersByTimeAsync(1000)
      expect(find('[data-testid="download-modal"]')).toBeNull()
      expect(find('[data-testid="popup-title"]').textContent).toBe('BÀI 2')
      expect(find('[data-testid="popup-start"]')).toBeNull()
      expect(find('[data-testid="popup-main"]').textContent.trim()).toBe('Bắt đầu')
      find('[data-testid="popup-main"]').click()
      await flushPromises()
      expect(router.currentRoute.value.fullPath).toBe('/menu-info/khoi-1-b')
    } finally {
      delete window.__VEYO_DESKTOP__
    }
  })
})

describe('frame pieces', () => {
  it.each([
    [0, '00:00'],
    [59, '00:59'],
    [3599, '59:59'],
    [3600, '1:00:00'],
    [359999, '99:59:59'],
  ])('the clock shows %i s as %s', (seconds, text) => {
    expect(formatClock(seconds)).toBe(text)
  })

  it('the clock counts from the first arrival and stops at 99:59:59', () => {
    resetSessionClock()
    expect(sessionClockSeconds(5000)).toBe(0)
    startSessionClock(1000)
    startSessionClock(9000)
    expect(sessionClockSeconds(4500)).toBe(3)
    expect(sessionClockSeconds(1000 + 400 * 3600 * 1000)).toBe(359999)
  })

  it.each([
    [
      'home screen',
      () => {
        startSessionClock(Date.now())
        const home = { viewMode: ref('lessons') }
        return mount(Khoi03, { global: { provide: { [HOME_VIEW_KEY]: home } } })
      },
      'home-clock',
    ],
    [
      'lesson viewer',
      () => mount(BottomBar, { props: { lessonStartedAt: Date.now() } }),
      'lesson-clock',
    ],
  ])('the %s clock moves every second', async (_where, mountClock, testId) => {
    vi.useFakeTimers()
    resetSessionClock()
    wrapper = mountClock()
    const clock = () => wrapper.get(`[data-testid="${testId}"]`).text()
    expect(clock()).toBe('00:00')
    for (const text of ['00:01', '00:02']) {
      vi.advanceTimersByTime(1000)
      await nextTick()
      expect(clock()).toBe(text)
    }
  })

  it.each([
    [1280, 720, 2 / 3],
    [1920, 1200, 1],
    [3840, 1080, 1],
  ])('a %ix%i window scales the stage by %d', (w, hgt, scale) => {
    expect(stageScale(w, hgt)).toBeCloseTo(scale)
  })

  it('the design stage fits the window while it lives, and stops following it after', async () => {
    vi.stubGlobal('innerWidth', 1280)
    vi.stubGlobal('innerHeight', 720)
    const stage = mount(DesignStage)
    await nextTick()
    const transform = () => stage.element.style.transform
    expect(transform()).toBe('translate(-50%, -50%) scale(0.6666666666666666)')
    vi.stubGlobal('innerWidth', 3840)
    vi.stubGlobal('innerHeight', 1080)
    window.dispatchEvent(new Event('resize'))
    await nextTick()
    expect(transform()).toBe('translate(-50%, -50%) scale(1)')
    const removed = vi.spyOn(window, 'removeEventListener')
    stage.unmount()
    expect(removed).toHaveBeenCalledWith('resize', expect.any(Function))
    vi.unstubAllGlobals()
  })

  it('a block keeps its keyframes in the head while mounted and draws its layers in order', () => {
    const owned = () => document.head.querySelectorAll('style[data-owner="Block"]')
    const block = mount(HomeBlock, {
      props: {
        name: 'Block',
        width: 200,
        height: 100,
        keyframes: '@keyframes block-spin { to { transform: rotate(1turn) } }',
        layers: [
          { src: 'plate.svg', box: [0, 0, 200, 100] },
          {
            src: 'gear.svg',
            box: [50, 25, 20, 20],
            motion: 'block-spin 2s linear infinite',
            name: 'Gear',
          },
        ],
      },
    })
    expect(owned()).toHaveLength(1)
    expect(owned()[0].textContent).toContain('block-spin')
    const [plate, gear] = block.findAll('img')
    expect(plate.attributes('src')).toBe('plate.svg')
    expect(gear.attributes('data-layer')).toBe('Gear')
    expect(gear.element.style.animation).toContain('block-spin')
    expect(gear.element.style.left).toBe('25%')
    block.unmount()
    expect(owned()).toHaveLength(0)
  })

  // A button placed without a size keeps the width it gives itself.
  it.each([
    [[118, 179, undefined, undefined, 395, 523], { left: '29.873%', top: '34.226%' }],
    [[0, 0, 377, null, 377, 260], { left: '0%', top: '0%', width: '100%' }],
    [[78, 26, 216, 52, 377, 260], { left: '20.69%', top: '10%', width: '57.294%', height: '20%' }],
  ])('boxStyle(%s)', (args, expected) => {
    const rounded = Object.fromEntries(
      Object.entries(boxStyle(...args)).map(([k, v]) => [k, `${+parseFloat(v).toFixed(3)}%`]),
    )
    expect(rounded).toEqual(expected)
  })

  it('PanelFrame shows CÀI ĐẶT for an empty title and emits close', async () => {
    const frame = mount(PanelFrame, { props: { title: '' } })
    expect(frame.text()).toContain('CÀI ĐẶT')
    await frame.get('[aria-label="Đóng"]').trigger('click')
    expect(frame.emitted('close')).toHaveLength(1)
    frame.unmount()
  })
})
