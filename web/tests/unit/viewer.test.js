import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, nextTick } from 'vue'
import { createMemoryHistory, createRouter, RouterView } from 'vue-router'
import CoverVideo from '@/components/viewer/CoverVideo.vue'
import LeftPanel from '@/components/viewer/LeftPanel.vue'
import ModalCaiDatMini from '@/components/viewer/ModalCaiDatMini.vue'
import { appConfig } from '@/config'
import { VIEWER_TEXT } from '@/messages'
import * as pendingQueues from '@/services/pendingQueues'
import * as tracking from '@/services/tracking'
import { useSettingsStore } from '@/stores/settings'
import MenuInfo from '@/views/MenuInfo.vue'
import { installFakeShell } from '../support/fakeShell'

const LESSON = 'bh-9'
const ORIGIN = 'http://127.0.0.1:40404'

const media = (index, name, type) => ({
  index,
  download_url: `http://cdn.test/files/${name}?sig=1`,
  ciphertext_sha256: 'ab',
  content_type: type,
  size_bytes: 10,
})
const bundle = (name) => ({
  entry_point: 'index.html',
  files: [
    { path: 'index.html', download_url: `http://cdn.test/${name}/index.html`, is_entry: true },
  ],
})

// A stored lesson: listed out of order, two folders apart, a section with
// children, a bundle that wins over media.
function manifest() {
  return {
    lesson_id: LESSON,
    lesson_title: 'Bài thử',
    lesson_items: [
      {
        id: 'it-3',
        title: 'Trò chơi',
        ordinal: 3,
        folder_name: 'Luyện tập',
        outline: 'Chơi vui',
        assets: {
          content: null,
          media: [media(0, 'x.png', 'image/png')],
          audio: null,
          bundle: bundle('game'),
        },
        items: [],
      },
      {
        id: 'it-1',
        title: 'Khởi động',
        ordinal: 1,
        folder_name: 'Bài mới',
        outline: 'Nghe và hát',
        assets: {
          content: [
            '<p style="font-size:30px">Hát <b>to</b></p>',
            '<img src=x onerror="alert(1)">',
          ],
          media: [media(0, 'song.mp4', 'video/mp4'), media(1, 'apple.png', '')],
          audio: [media(0, 'first.m4a', 'audio/mp4'), media(1, 'second.m4a', 'audio/mp4')],
          bundle: null,
        },
        items: [],
      },
      {
        id: 'it-2',
        title: 'Phần chơi',
        ordinal: 2,
        folder_name: 'Luyện tập',
        outline: '',
        assets: { content: null, media: null, audio: null, bundle: bundle('section') },
        items: [
          {
            id: 'it-2a',
            title: 'Con 1',
            assets: { media: [media(0, 'c.png', 'image/png')] },
            items: [],
          },
          { id: 'it-2b', title: 'Con 2', assets: { bundle: bundle('own') }, items: [] },
        ],
      },
      {
        id: 'it-4',
        title: 'Ghi nhớ',
        ordinal: 4,
        folder_name: 'Bài mới',
        outline: null,
        assets: { content: ['<p>Nhớ nhé</p>'], media: [], audio: null, bundle: null },
        items: [],
      },
    ],
  }
}

let fake
let online
let service
let gates // asset id -> promise a stream URL waits for
let streamFailures
let grades

function shellCommands({ stored = true } = {}) {
  return {
    get_stored_lesson_manifest: ({ lessonId }) => {
      if (!stored || lessonId !== LESSON) {
        throw '{"code":"internal_error","message":"Manifest not stored — please download first"}'
      }
      return manifest()
    },
    get_offline_video_stream_url: async ({ assetId, filename }) => {
      await gates[assetId]
      if (streamFailures.has(assetId)) throw '{"code":"internal_error","message":"boom"}'
      const types = { mp4: 'video/mp4', png: 'image/png', m4a: 'audio/mp4' }
      return { url: `${ORIGIN}/t/${assetId}`, contentType: types[filename.split('.').pop()] }
    },
    get_offline_bundle_entry_url: async ({ itemId }) => {
      await gates[itemId]
      return {
        url: `${ORIGIN}/b/tok-${itemId}/index.html`,
        entryPoint: 'index.html',
        contentType: 'text/html',
      }
    },
    read_offline_asset: ({ assetId }) => ({
      lessonId: LESSON,
      assetId,
      contentType: 'image/png',
      dataBase64: 'AAEC',
    }),
    get_catalog_cache: () => null,
    set_catalog_cache: () => null,
    // The shell's HTTP facility, over the test's fetch.
    'plugin:http|fetch': async ({ url, method, body }) => {
      let response
      try {
        response = await fetch(url, { method, body: body ?? undefined })
      } catch (error) {
        throw `network error: ${error.message}`
      }
      return {
        status: response.status,
        statusText: '',
        url,
        headers: [...response.headers.entries()],
        body: await response.text(),
        bodyEncoding: 'utf8',
      }
    },
  }
}

beforeEach(() => {
  setActivePinia(createPinia())
  appConfig.apiBaseUrl = 'http://api.test'
  online = true
  vi.spyOn(navigator, 'onLine', 'get').mockImplementation(() => online)
  gates = {}
  streamFailures = new Set()
  grades = [{ id: 'g1', upload_files: {} }]
  service = { requests: [], items: {}, list: null, delays: {} }
  navigationGate = Promise.resolve(true)
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url) => {
      const path = new URL(url).pathname
      service.requests.push(path)
      await service.delays[path]
      let data
      if (path === `/api/v1/lessons/${LESSON}`) data = { id: LESSON, grade_id: 'g1' }
      else if (path === '/api/v1/grades') data = grades
      else if (path === `/api/v1/lesson-items/list/${LESSON}`) data = service.list
      else if (path.startsWith('/api/v1/lesson-items/items/'))
        data = service.items[path.split('/').pop()]
      if (data === undefined || data === null) return new Response('{}', { status: 404 })
      return new Response(JSON.stringify({ success: true, data }), { status: 200 })
    }),
  )
  vi.spyOn(tracking, 'startLessonOpen').mockResolvedValue()
  openOfThisStay = { lessonId: LESSON, record: null }
  vi.spyOn(tracking, 'currentLessonOpen').mockImplementation(() => openOfThisStay)
  vi.spyOn(tracking, 'endLessonOpen').mockResolvedValue()
  vi.spyOn(tracking, 'endLessonOpenUnlessReviewPending').mockResolvedValue()
  vi.spyOn(tracking, 'markReviewPending').mockImplementation(() => {})
  vi.spyOn(pendingQueues, 'recordLessonCompletion').mockResolvedValue()
  vi.spyOn(HTMLMediaElement.prototype, 'play').mockResolvedValue()
  vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(() => {})
  vi.spyOn(HTMLMediaElement.prototype, 'load').mockImplementation(() => {})
  vi.spyOn(console, 'warn').mockImplementation(() => {})
})

afterEach(() => {
  fake?.uninstall()
  fake = null
  vi.useRealTimers()
  vi.unstubAllGlobals()
  document.body.innerHTML = ''
})

// Navigations wait here, as they wait for the cover in the program.
let navigationGate
// What tracking gives the viewer as the open its ends name.
let openOfThisStay

// `routed`: inside the app's route view, so that a change of screen unmounts the viewer.
async function openViewer({ item, stored = true, shell = true, routed = false } = {}) {
  if (shell) fake = installFakeShell(shellCommands({ stored }))
  const stub = { template: '<div />' }
  const router = createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: '/menu-info/:id', name: 'menu_info', component: MenuInfo },
      { path: '/danhgia', name: 'danhgia', component: stub },
      { path: '/home', name: 'home', component: stub },
    ],
  })
  await router.push({ name: 'menu_info', params: { id: LESSON }, query: item ? { item } : {} })
  router.beforeEach((to, from) => (to.path === from.path ? true : navigationGate))
  const root = routed ? defineComponent({ render: () => h(RouterView) }) : MenuInfo
  const wrapper = mount(root, { attachTo: document.body, global: { plugins: [router] } })
  await settle()
  return { wrapper, router }
}

async function settle() {
  for (let i = 0; i < 5; i += 1) {
    await flushPromises()
    await nextTick()
  }
}

const get = (wrapper, testid) => wrapper.find(`[data-testid="${testid}"]`)
const click = async (wrapper, label) => {
  await wrapper.get(`[aria-label="${label}"]`).trigger('click')
  await settle()
}
const stageVideo = (wrapper) => get(wrapper, 'stage-video')
const menuEntry = (wrapper, key) => wrapper.get(`[data-testid="lesson-menu"] [data-key="${key}"]`)
const streamCalls = () => fake.callsOf('get_offline_video_stream_url').map((a) => a.assetId)

describe('a stored lesson', () => {
  it('opens the query item, lists the menu by folder and mirrors the item into the route', async () => {
    const { wrapper, router } = await openViewer({ item: 'it-3' })
    expect(get(wrapper, 'lesson-name').text()).toBe('Trò chơi')
    const frame = get(wrapper, 'bundle-frame')
    expect(frame.attributes('src')).toBe(`${ORIGIN}/b/tok-it-3/index.html`)
    expect(frame.attributes('sandbox')).toBe('allow-scripts allow-same-origin')
    // A bundle wins over the item's media: no stream URL was asked for.
    expect(streamCalls()).toEqual([])

    await click(wrapper, 'Show right panel')
    const folders = wrapper.findAll('[data-testid="lesson-menu"] h3').map((h) => h.text())
    expect(folders).toEqual(['Bài mới', 'Luyện tập'])
    const keys = wrapper
      .findAll('[data-testid="lesson-menu"] [data-key]')
      .map((b) => b.attributes('data-key'))
    expect(keys).toEqual(['it-1', 'it-4', 'it-2', 'it-3'])

    await menuEntry(wrapper, 'it-1').trigger('click')
    await settle()
    expect(router.currentRoute.value.query.item).toBe('it-1')
    expect(get(wrapper, 'right-panel').exists()).toBe(false)
    expect(stageVideo(wrapper).attributes('src')).toBe(`${ORIGIN}/t/it-1_media_0`)
    wrapper.unmount()
  })

  it('steps through entries and items, back into an item at its last entry', async () => {
    const { wrapper } = await openViewer()
    expect(get(wrapper, 'lesson-name').text()).toBe('Khởi động')
    expect(streamCalls().sort()).toEqual([
      'it-1_audio_0',
      'it-1_audio_1',
      'it-1_media_0',
      'it-1_media_1',
    ])
    await click(wrapper, 'next')
    expect(get(wrapper, 'stage-picture').attributes('src')).toBe(`${ORIGIN}/t/it-1_media_1`)
    await click(wrapper, 'next')
    // A section shows its first child, which falls back to the section's bundle.
    expect(get(wrapper, 'lesson-name').text()).toBe('Phần chơi')
    expect(get(wrapper, 'bundle-frame').attributes('src')).toBe(`${ORIGIN}/b/tok-it-2/index.html`)
    await click(wrapper, 'prev')
    expect(get(wrapper, 'lesson-name').text()).toBe('Khởi động')
    expect(get(wrapper, 'stage-picture').attributes('src')).toBe(`${ORIGIN}/t/it-1_media_1`)
    // Visited again: the URLs made before are reused.
    expect(streamCalls()).toHaveLength(4)
    wrapper.unmount()
  })

  it('waits while an item loads: next and prev do nothing until its content is there', async () => {
    let release
    gates['it-2'] = new Promise((resolve) => (release = resolve))
    const { wrapper } = await openViewer({ item: 'it-1' })
    await click(wrapper, 'next')
    await click(wrapper, 'next')
    expect(get(wrapper, 'lesson-name').text()).toBe('Phần chơi')
    expect(get(wrapper, 'media-overlay').attributes('data-state')).toBe('loading')
    await click(wrapper, 'next')
    await click(wrapper, 'prev')
    await click(wrapper, 'next')
    expect(get(wrapper, 'lesson-name').text()).toBe('Phần chơi')
    release()
    await settle()
    await click(wrapper, 'next')
    expect(get(wrapper, 'lesson-name').text()).toBe('Trò chơi')
    wrapper.unmount()
  })

  it('opens a menu choice at its first entry even while a step back into another item loads', async () => {
    let release
    gates['it-2'] = new Promise((resolve) => (release = resolve))
    const { wrapper } = await openViewer({ item: 'it-3' })
    // Back from it-3 asks for the last entry of it-2, whose bundle is slow.
    await click(wrapper, 'prev')
    await click(wrapper, 'Show right panel')
    await menuEntry(wrapper, 'it-1').trigger('click')
    await settle()
    release()
    await settle()
    expect(get(wrapper, 'lesson-name').text()).toBe('Khởi động')
    expect(stageVideo(wrapper).attributes('src')).toBe(`${ORIGIN}/t/it-1_media_0`)
    wrapper.unmount()
  })

  it('completes once on the last item and goes to the review', async () => {
    let cover
    navigationGate = new Promise((resolve) => (cover = resolve))
    const { wrapper, router } = await openViewer({ item: 'it-4' })
    const bar = get(wrapper, 'bottom-bar')
    expect(bar.get('[aria-label="next"]').attributes('aria-disabled')).toBe('false')
    await click(wrapper, 'next')
    await click(wrapper, 'next')
    cover(true)
    await settle()
    expect(pendingQueues.recordLessonCompletion).toHaveBeenCalledTimes(1)
    expect(pendingQueues.recordLessonCompletion).toHaveBeenCalledWith(LESSON)
    expect(tracking.markReviewPending).toHaveBeenCalledTimes(1)
    expect(router.currentRoute.value.name).toBe('danhgia')
    expect(router.currentRoute.value.query).toEqual({ lesson_id: LESSON })
    wrapper.unmount()
  })

  it('plays the closing video over everything, then opens the review when it ends', async () => {
    grades = [{ id: 'g1', upload_files: { outro: 'https://cdn.test/outro.mp4' } }]
    const { wrapper, router } = await openViewer({ item: 'it-4' })
    await click(wrapper, 'next')
    const video = wrapper.get('[data-testid="closing-cover"] video')
    expect(video.attributes('src')).toBe('https://cdn.test/outro.mp4')
    expect(router.currentRoute.value.name).toBe('menu_info')
    await video.trigger('ended')
    await video.trigger('error')
    await settle()
    expect(router.currentRoute.value.name).toBe('danhgia')
    expect(tracking.markReviewPending).toHaveBeenCalledTimes(2)
    expect(pendingQueues.recordLessonCompletion).toHaveBeenCalledTimes(1)
    wrapper.unmount()
  })

  it('plays a stream that fails from the file read into memory, and revokes it on leaving', async () => {
    streamFailures.add('it-1_media_1')
    const revoke = vi.spyOn(URL, 'revokeObjectURL')
    const { wrapper } = await openViewer({ item: 'it-1' })
    await click(wrapper, 'next')
    const src = get(wrapper, 'stage-picture').attributes('src')
    expect(src).toMatch(/^blob:/)
    expect(fake.callsOf('read_offline_asset')).toEqual([
      { lessonId: LESSON, assetId: 'it-1_media_1' },
    ])
    wrapper.unmount()
    expect(revoke).toHaveBeenCalledWith(src)
    expect(tracking.endLessonOpenUnlessReviewPending).toHaveBeenCalledTimes(1)
  })

  it('loops the first audio entry only, and follows the sound switch and the volume', async () => {
    const settings = useSettingsStore()
    settings.musicVolume = 40
    const { wrapper } = await openViewer({ item: 'it-1' })
    const audio = get(wrapper, 'item-audio').element
    expect(audio.src).toBe(`${ORIGIN}/t/it-1_audio_0`)
    expect(audio.loop).toBe(true)
    expect(audio.volume).toBeCloseTo(0.4)
    expect(audio.muted).toBe(false)
    await click(wrapper, 'next')
    expect(audio.src).toBe(`${ORIGIN}/t/it-1_audio_0`)
    settings.soundEnabled = false
    await nextTick()
    expect(audio.muted).toBe(true)
    expect(HTMLMediaElement.prototype.pause).toHaveBeenCalled()
    settings.musicVolume = 90
    await nextTick()
    expect(audio.volume).toBeCloseTo(0.9)
    wrapper.unmount()
  })

  it('gives the left panel the outline as title, and cleaned text blocks in the panel size', async () => {
    const { wrapper } = await openViewer({ item: 'it-1' })
    await click(wrapper, 'Show left panel')
    expect(get(wrapper, 'left-panel-title').text()).toBe('Nghe và hát')
    const blocks = wrapper.findAll('.cms-content')
    expect(blocks).toHaveLength(2)
    expect(blocks[0].html()).not.toMatch(/font-size/)
    expect(blocks[0].find('b').text()).toBe('to')
    expect(blocks[1].html()).not.toMatch(/onerror/)
    // An item change closes the panel.
    await click(wrapper, 'next')
    await click(wrapper, 'next')
    expect(get(wrapper, 'left-panel').exists()).toBe(false)
    await click(wrapper, 'Show left panel')
    // An empty outline is a heading of its own; no text means no body.
    expect(get(wrapper, 'left-panel-title').text()).toBe('')
    expect(wrapper.findAll('.cms-content')).toHaveLength(0)
    wrapper.unmount()
  })

  it('the home tile ends the lesson open with go_home before the home screen opens', async () => {
    const { wrapper, router } = await openViewer()
    let ended
    tracking.endLessonOpen.mockImplementation(() => new Promise((resolve) => (ended = resolve)))
    await click(wrapper, 'Show right panel')
    await click(wrapper, 'home')
    expect(tracking.endLessonOpen.mock.calls).toEqual([['go_home', openOfThisStay]])
    expect(router.currentRoute.value.name).toBe('menu_info')
    ended()
    await settle()
    expect(router.currentRoute.value.path).toBe('/home')
    wrapper.unmount()
  })

  // The teacher is home within a couple of seconds, not at the request limit.
  it('the home tile goes home after a short wait when the end gets no answer', async () => {
    const { wrapper, router } = await openViewer()
    tracking.endLessonOpen.mockImplementation(() => new Promise(() => {}))
    await click(wrapper, 'Show right panel')
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    await click(wrapper, 'home')
    await vi.advanceTimersByTimeAsync(100)
    expect(router.currentRoute.value.name).toBe('menu_info')
    await vi.advanceTimersByTimeAsync(1900)
    await settle()
    expect(router.currentRoute.value.path).toBe('/home')
    expect(tracking.endLessonOpen.mock.calls).toEqual([['go_home', openOfThisStay]])
    wrapper.unmount()
  })

  it('the home tile acts once a stay, also from the panel opened again', async () => {
    const { wrapper, router } = await openViewer({ routed: true })
    const homes = vi.fn()
    router.afterEach((to, _from, failure) => !failure && to.path === '/home' && homes())
    tracking.endLessonOpen.mockImplementation(() => new Promise(() => {}))
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    await click(wrapper, 'Show right panel')
    await click(wrapper, 'home')
    await click(wrapper, 'home')
    await click(wrapper, 'Close panel')
    await click(wrapper, 'Show right panel')
    await click(wrapper, 'home')
    await vi.advanceTimersByTimeAsync(2000)
    await settle()
    expect(router.currentRoute.value.path).toBe('/home')
    expect(tracking.endLessonOpen.mock.calls).toEqual([['go_home', openOfThisStay]])
    expect(homes).toHaveBeenCalledTimes(1)
    wrapper.unmount()
  })

  // Home pressed while the end is stalled, then the viewer moves on: "next" on the
  // last item opens the review, whose screen comes before the wait is over or only
  // after it, or first plays the grade's closing video; or another lesson is opened
  // in the viewer; or another screen is on its way.
  const OUTRO = 'https://cdn.test/outro.mp4'
  it.each([
    ['the review, before the wait is over', 500, '', (w) => click(w, 'next'), '/danhgia'],
    ['the review, after the wait', 3000, '', (w) => click(w, 'next'), '/danhgia'],
    ['the closing video', 0, OUTRO, (w) => click(w, 'next'), '/menu-info/bh-9'],
    ['another lesson', 0, '', (_w, r) => void r.push('/menu-info/bh-10'), '/menu-info/bh-10'],
    [
      'another screen, reached after the wait',
      3000,
      '',
      (_w, r) => void r.push('/danhgia'),
      '/danhgia',
    ],
  ])('the home tile takes nobody home once the viewer has moved on: %s', async (...c) => {
    const [, coverMs, outro, moveOn, path] = c
    grades = [{ id: 'g1', upload_files: { outro } }]
    const { wrapper, router } = await openViewer({ item: 'it-4', routed: true })
    const homes = vi.fn()
    router.afterEach((to, _from, failure) => !failure && to.path === '/home' && homes())
    tracking.endLessonOpen.mockImplementation(() => new Promise(() => {}))
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    navigationGate = new Promise((resolve) => setTimeout(() => resolve(true), coverMs))
    await click(wrapper, 'Show right panel')
    await click(wrapper, 'home')
    await moveOn(wrapper, router)
    await vi.advanceTimersByTimeAsync(5000)
    await settle()
    expect(router.currentRoute.value.path).toBe(path)
    expect(homes).not.toHaveBeenCalled()
    expect(tracking.endLessonOpen.mock.calls).toEqual([['go_home', openOfThisStay]])
    wrapper.unmount()
  })
})

describe('lessons that are not stored', () => {
  it('offline: an empty viewer with no request and both buttons disabled', async () => {
    online = false
    const { wrapper } = await openViewer({ stored: false })
    expect(service.requests).toEqual([])
    expect(get(wrapper, 'media-area').exists()).toBe(false)
    expect(get(wrapper, 'lesson-name').text()).toBe('')
    const bar = get(wrapper, 'bottom-bar')
    expect(bar.get('[aria-label="prev"]').attributes('aria-disabled')).toBe('true')
    expect(bar.get('[aria-label="next"]').attributes('aria-disabled')).toBe('true')
    // Offline the opening videos are skipped and the clock starts.
    expect(get(wrapper, 'opening-cover').exists()).toBe(false)
    wrapper.unmount()
  })

  it('online: items and content from the service; a late reply for an item left is dropped', async () => {
    service.list = [
      { id: 's2', title: 'Hai', ordinal: 2, folder_name: 'B' },
      { id: 's1', title: 'Một', ordinal: 1, folder_name: 'A' },
    ]
    service.items.s1 = [{ content: ['<p>Một</p>'], media: ['https://cdn.test/a.mp4'], audio: [] }]
    service.items.s2 = [
      { content: [], media: [{ url: 'https://cdn.test/b.png', type: 'image/png' }] },
    ]
    let late
    service.delays['/api/v1/lesson-items/items/s1'] = new Promise((resolve) => (late = resolve))
    const { wrapper } = await openViewer({ stored: false })
    expect(get(wrapper, 'lesson-name').text()).toBe('Một')
    await click(wrapper, 'Show right panel')
    await menuEntry(wrapper, 's2').trigger('click')
    await settle()
    late()
    await settle()
    expect(get(wrapper, 'lesson-name').text()).toBe('Hai')
    expect(get(wrapper, 'stage-picture').attributes('src')).toBe('https://cdn.test/b.png')
    expect(stageVideo(wrapper).exists()).toBe(false)
    wrapper.unmount()
  })

  // Whatever the service names, the page loads no local file, no other local
  // service and no script: such an entry shows as one without a URL.
  it.each([
    'file:///home/u/Documents/x.png',
    'asset://localhost/home/u/Documents/x.png',
    'http://127.0.0.1:9/x.png',
    'javascript:alert(1)//.png',
    'veyo-offline://localhost/t/x.png',
    'https ://x/../../../home.png',
    'ht\u0001tps://cdn.test/x.png',
    'https://0x7f.1:631/x.png',
  ])('online: no picture, video, sound or bundle page at %j', async (url) => {
    service.list = [{ id: 's1', title: 'Một' }]
    service.items.s1 = [
      {
        content: [],
        media: [url, { url, type: 'video/mp4' }, 'https://cdn.test/ok.png'],
        audio: [{ url }],
        bundle: { entry_url: url.replace(/png$/, 'html'), entry_point: 'index.html' },
      },
    ]
    const { wrapper } = await openViewer({ stored: false })
    const loaded = () => get(wrapper, 'media-area').find('img, video, iframe').exists()
    expect(get(wrapper, 'media-area').exists()).toBe(true)
    expect(loaded()).toBe(false)
    expect(get(wrapper, 'item-audio').attributes('src')).toBeUndefined()
    await click(wrapper, 'next')
    expect(loaded()).toBe(false)
    await click(wrapper, 'next')
    expect(get(wrapper, 'stage-picture').attributes('src')).toBe('https://cdn.test/ok.png')
    wrapper.unmount()
  })

  it.each([
    ['file:///home/u/Documents/b.mp4', 'asset://localhost/tmp/o.mp4'],
    ['https ://x/../../../home', 'ht\u0001tps://cdn.test/o.mp4'],
    ['https://127.0.0.1:631/b.mp4', 'https://[::ffff:127.0.0.1]/o.mp4'],
  ])(
    'skips a grade video the page may not load, as if the grade had none: %j, %j',
    async (begin, outro) => {
      grades = [{ id: 'g1', upload_files: { begin, intro: 'https://cdn.test/i.mp4', outro } }]
      service.list = [{ id: 's1', title: 'Một' }]
      service.items.s1 = [{ content: [], media: [] }]
      const { wrapper, router } = await openViewer({ stored: false })
      const cover = () => wrapper.find('[data-testid="opening-cover"] video')
      expect(cover().attributes('src')).toBe('https://cdn.test/i.mp4')
      await cover().trigger('ended')
      await settle()
      await click(wrapper, 'next')
      expect(get(wrapper, 'closing-cover').exists()).toBe(false)
      expect(router.currentRoute.value.name).toBe('danhgia')
      wrapper.unmount()
    },
  )

  it('plays the grade opening videos in turn before the clock starts', async () => {
    grades = [
      {
        id: 'g1',
        upload_files: { begin: 'https://cdn.test/b.mp4', intro: 'https://cdn.test/i.mp4' },
      },
    ]
    service.list = [{ id: 's1', title: 'Một' }]
    service.items.s1 = [{ content: [], media: [] }]
    const { wrapper } = await openViewer({ stored: false })
    const cover = () => wrapper.find('[data-testid="opening-cover"] video')
    expect(cover().attributes('src')).toBe('https://cdn.test/b.mp4')
    await cover().trigger('ended')
    await settle()
    expect(cover().attributes('src')).toBe('https://cdn.test/i.mp4')
    expect(get(wrapper, 'lesson-clock').text()).toBe('00:00')
    await cover().trigger('error')
    await settle()
    expect(get(wrapper, 'opening-cover').exists()).toBe(false)
    wrapper.unmount()
  })
})

describe('frames the shell keeps shut', () => {
  afterEach(() => {
    delete window.__VEYO_FRAMES_BLOCKED__
  })

  const shutNotice = (wrapper) => get(wrapper, 'frames-blocked')

  it('says so where a bundle page would show; videos and pictures still show', async () => {
    window.__VEYO_FRAMES_BLOCKED__ = true
    const { wrapper } = await openViewer({ item: 'it-3' })
    expect(shutNotice(wrapper).text()).toContain(VIEWER_TEXT.framesBlocked)
    expect(shutNotice(wrapper).text()).toContain(VIEWER_TEXT.framesBlockedHint)
    expect(shutNotice(wrapper).attributes('role')).toBe('alert')
    expect(get(wrapper, 'bundle-frame').exists()).toBe(false)
    await click(wrapper, 'Show right panel')
    await menuEntry(wrapper, 'it-1').trigger('click')
    await settle()
    expect(shutNotice(wrapper).exists()).toBe(false)
    expect(stageVideo(wrapper).attributes('src')).toBe(`${ORIGIN}/t/it-1_media_0`)
    wrapper.unmount()
  })

  it.each([
    ['shut', true],
    ['open', false],
  ])('online slides with the frames %s', async (_, shut) => {
    if (shut) window.__VEYO_FRAMES_BLOCKED__ = true
    service.list = [{ id: 's1', title: 'Một' }]
    const deck = 'https://cdn.test/deck.pptx'
    service.items.s1 = [
      { content: [], media: [{ url: deck, type: 'application/vnd.ms-powerpoint' }] },
    ]
    const { wrapper } = await openViewer({ stored: false })
    expect(shutNotice(wrapper).exists()).toBe(shut)
    expect(get(wrapper, 'slide-frame').exists()).toBe(!shut)
    wrapper.unmount()
  })

  it('a page in a plain browser never reads the flag', async () => {
    window.__VEYO_FRAMES_BLOCKED__ = true
    service.list = [{ id: 's1', title: 'Một' }]
    service.items.s1 = [
      { content: [], media: [], bundle: { entry_url: 'https://cdn.test/g/index.html' } },
    ]
    const { wrapper } = await openViewer({ stored: false, shell: false })
    expect(shutNotice(wrapper).exists()).toBe(false)
    expect(get(wrapper, 'bundle-frame').attributes('src')).toBe('https://cdn.test/g/index.html')
    wrapper.unmount()
  })
})

describe('the viewer parts', () => {
  it('a cover video that stalls is done after a bounded wait, once', async () => {
    vi.useFakeTimers()
    const wrapper = mount(CoverVideo, { props: { src: 'https://cdn.test/v.mp4', stallMs: 1000 } })
    vi.advanceTimersByTime(900)
    await wrapper.get('video').trigger('timeupdate')
    vi.advanceTimersByTime(900)
    expect(wrapper.emitted('done')).toBeUndefined()
    vi.advanceTimersByTime(200)
    await wrapper.get('video').trigger('ended')
    expect(wrapper.emitted('done')).toHaveLength(1)
    wrapper.unmount()
  })

  it('the left panel steps its text size within three sizes', async () => {
    const wrapper = mount(LeftPanel, { props: { title: 'T' } })
    const step = () => wrapper.get('[data-testid="left-panel"]').attributes('data-text-step')
    const smaller = () => wrapper.get('[aria-label="Smaller text"]')
    const larger = () => wrapper.get('[aria-label="Larger text"]')
    expect(step()).toBe('1')
    await larger().trigger('click')
    expect(step()).toBe('2')
    expect(larger().attributes('disabled')).toBeDefined()
    await wrapper.get('[aria-label="Text size"]').trigger('click')
    expect(step()).toBe('0')
    expect(smaller().attributes('disabled')).toBeDefined()
    wrapper.unmount()
  })

  it('the settings dialog closes on its backdrop, not inside; its switch and ratio list act at once', async () => {
    const settings = useSettingsStore()
    const select = vi.spyOn(settings, 'selectRatio').mockResolvedValue()
    const wrapper = mount(ModalCaiDatMini, { props: { modelValue: true }, attachTo: document.body })
    await nextTick()
    const dialog = document.querySelector('[data-testid="mini-settings"]')
    dialog.querySelector('.cai-dat-mini__art').click()
    expect(wrapper.emitted('update:modelValue')).toBeUndefined()
    dialog.querySelector('[data-testid="sound-switch"]').click()
    expect(settings.soundEnabled).toBe(false)
    dialog.querySelector('[data-testid="ratio-select"]').click()
    await nextTick()
    const options = [...dialog.querySelectorAll('[role="option"]')].map((o) => o.textContent.trim())
    expect(options).toEqual(['Mặc định', '4:3', '3:2', '16:9', '16:10'])
    dialog.querySelectorAll('[role="option"]')[1].click()
    expect(select).toHaveBeenCalledWith('4:3')
    dialog.click()
    expect(wrapper.emitted('update:modelValue')).toEqual([[false]])
    expect(wrapper.emitted('closed')).toHaveLength(1)
    wrapper.unmount()
  })
})
