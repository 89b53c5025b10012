// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { appConfig } from '@/config'
import ModalHDSD from '@/components/panels/ModalHDSD.vue'
import { guideBlocks, guideMediaUrls, guideService, mediaTimes } from '@/services/guideService'
import { sanitizeHtml } from '@/services/html/sanitize'
import { offlineCatalog } from '@/services/storage/offlineCatalog'
import { installFakeFetch, setOnline } from '../support/fakeService'

const BASE = 'http://api.test'
const GUIDES = `${BASE}/api/v1/guides`
const PNG = 'https://cdn.test/a.png'
const SVG = 'https://cdn.test/b.svg'

function picture(bytes, type = 'image/png') {
  return () =>
    new Response(new Uint8Array(bytes), {
      status: 200,
      headers: { 'Content-Type': `${type}; charset=binary` },
    })
}

beforeEach(() => {
  appConfig.apiBaseUrl = BASE
  localStorage.clear()
  setOnline(true)
  vi.spyOn(console, 'warn').mockImplementation(() => {})
})
afterEach(() => setOnline(true))

describe('media of guides', () => {
  it('finds pictures and videos in HTML, srcset, metadata and block lists, once each; never frames, objects, embeds or sounds', () => {
    const guide = {
      updated_at: '2026-11-02T08:00:00.000Z',
      content: {
        html: `<img src="${PNG}" srcset="${PNG} 800w, ${SVG} 2x"><video src="/local.mp4" poster="https://cdn.test/p.jpg"></video><iframe src="https://v.test/e"></iframe><object data="https://cdn.test/d.pdf"></object><embed src="https://cdn.test/e.svg"><audio src="https://cdn.test/a.mp3"></audio><video><source src="https://cdn.test/v.mp4"></video>`,
      },
      metadata: {
        images: [PNG, 'data:image/png;base64,AA'],
        steps: [{ imageUrl: ' https://cdn.test/s.png ', link: 'https://orvane.vn/huong-dan' }],
      },
    }
    expect(guideMediaUrls(guide)).toEqual([
      PNG,
      SVG,
      'https://cdn.test/p.jpg',
      'https://cdn.test/v.mp4',
      'https://cdn.test/s.png',
    ])
    const blocks = {
      created_at: '2026-01-01',
      content: ['text', { type: 'image', url: PNG }, { type: 'video', video_url: SVG }],
    }
    expect(guideMediaUrls(blocks)).toEqual([PNG, SVG])
  })

  // Only what the page may load is fetched for the cache (and later replaced).
  it.each([
    ['asset://localhost/home/u/Documents/x.png', false],
    ['file:///home/u/Documents/x.png', false],
    ['http://cdn.test/plain.png', false],
    ['http://127.0.0.1:9/x.png', false],
    ['https://127.0.0.1:631/x.png', false],
    ['https://foo.localhost/x.png', false],
    ['https://cdn.test/x.png', true],
  ])('a medium at %s is cached: %s', (url, listed) => {
    const guide = {
      updated_at: '2026-11-02T08:00:00.000Z',
      content: `<img src="${url}"><video src="${url}"></video>`,
      metadata: { image: url },
    }
    expect(guideMediaUrls(guide)).toEqual(listed ? [url] : [])
  })

  it('gives each URL the latest time of the dated guides that use it; undated guides give nothing', () => {
    const times = mediaTimes([
      { updated_at: '2026-11-05T00:00:00Z', content: `<img src="${PNG}">` },
      { updated_at: '2026-11-01T00:00:00Z', content: `<img src="${PNG}"><img src="${SVG}">` },
      { created_at: 'chưa rõ', content: '<img src="https://cdn.test/undated.png">' },
      { updated_at: '2026-11-05T00:00:00Z', content: `<img src="${SVG}">` },
    ])
    expect([...times]).toEqual([
      [PNG, '2026-11-05T00:00:00Z'],
      [SVG, '2026-11-05T00:00:00Z'],
    ])
  })

  it('rewrites sources, posters and srcset entries to their data URLs, keeping descriptors, and the result survives the cleaner', () => {
    const map = new Map([[PNG, 'data:image/png;base64,QUJD']])
    const out = guideService.rewriteGuideHtml(
      `<p><img src="${PNG}" srcset="${PNG} 800w,${SVG} 1600w" alt="a"></p>` +
        `<video poster="${PNG}" src="https://cdn.test/v.mp4" controls></video>`,
      map,
    )
    const box = document.createElement('div')
    box.innerHTML = sanitizeHtml(out)
    const img = box.querySelector('img')
    expect(img.getAttribute('src')).toBe('data:image/png;base64,QUJD')
    expect(img.getAttribute('srcset')).toBe(`data:image/png;base64,QUJD 800w, ${SVG} 1600w`)
    expect(box.querySelector('video').getAttribute('poster')).toBe('data:image/png;base64,QUJD')
    expect(guideService.rewriteGuideHtml('<p>x</p>', new Map())).toBe('<p>x</p>')
  })

  it('reads a guide without HTML as blocks in the fixed order', () => {
    const blocks = guideBlocks({
      content: [
        'Một',
        { type: 'IMAGE', image_url: PNG },
        { type: 'video', url: SVG },
        { type: 'html', title: '<b>t</b>' },
        { text: 'Hai', html: '<i>h</i>', src: PNG, videoUrl: SVG },
        [' ', 'Ba'],
        42,
      ],
    })
    expect(blocks).toEqual([
      { kind: 'paragraph', value: 'Một' },
      { kind: 'image', value: PNG },
      { kind: 'video', value: SVG },
      { kind: 'html', value: '<b>t</b>' },
      { kind: 'paragraph', value: 'Hai' },
      { kind: 'html', value: '<i>h</i>' },
      { kind: 'image', value: PNG },
      { kind: 'video', value: SVG },
      { kind: 'paragraph', value: 'Ba' },
    ])
  })

  // A picture or video the page may not load is left out as if absent: a typed
  // block shows nothing, and a later field of the same element stands in.
  const FILE = 'file:///home/u/Documents/x.png'
  const ASSET = 'asset://localhost/home/u/.local/share/app/manifests.db'
  it.each([
    ['a picture block', [{ type: 'image', url: FILE }], []],
    ['a video block', [{ type: 'video', video_url: ASSET }], []],
    [
      'a video block falls back to its picture',
      [{ type: 'video', video: FILE, src: PNG }],
      [['video', PNG]],
    ],
    ['a later picture field', [{ image: ASSET, url: PNG }], [['image', PNG]]],
    ['a script URL', [{ type: 'image', url: 'javascript:alert(1)' }], []],
    ['another local port', [{ type: 'video', videoUrl: 'http://127.0.0.1:9/v.mp4' }], []],
    ['a local service over https', [{ type: 'image', url: 'https://[::1]:631/x.png' }], []],
    ['the app itself, by a blank', [{ type: 'image', url: 'https ://x/../../../home' }], []],
    [
      'the app itself, by a control',
      [{ type: 'video', video_url: 'ht\u0001tps://x/../v.mp4' }],
      [],
    ],
    [
      'a picture inline',
      [{ type: 'image', url: 'data:image/png;base64,AA' }],
      [['image', 'data:image/png;base64,AA']],
    ],
    ['a document inline', [{ type: 'image', url: 'data:text/html,<p>x</p>' }], []],
  ])('as blocks, %s', (_name, content, expected) => {
    expect(guideBlocks({ content }).map((b) => [b.kind, b.value])).toEqual(expected)
  })

  it('as a record, fields the page may not load are left out', () => {
    const content = { text: 'Một', image: FILE, url: PNG, video: ASSET, videoUrl: SVG }
    expect(guideBlocks({ content })).toEqual([
      { kind: 'paragraph', value: 'Một' },
      { kind: 'image', value: PNG },
      { kind: 'video', value: SVG },
    ])
  })
})

describe('loadGuides', () => {
  const guideA = {
    id: 'a',
    title: 'A',
    updated_at: '2026-11-02T08:00:00.000Z',
    content: `<img src="${PNG}">`,
  }
  const guideB = {
    id: 'b',
    title: 'B',
    updated_at: '2026-11-03T08:00:00.000Z',
    content: `<img src="${PNG}" srcset="${SVG} 2x">`,
  }

  it('caches each medium once and reads the guides offline with their pictures', async () => {
    const fake = installFakeFetch({
      [GUIDES]: { body: { data: [guideA, guideB, { note: 'nothing' }] } },
      [PNG]: picture([1, 2, 3]),
      [SVG]: picture([60, 115, 118, 103, 62], 'image/svg+xml'),
    })
    const online = await guideService.loadGuides()
    expect(online.data.map((g) => g.id)).toEqual(['a', 'b'])
    expect(fake.calls[0].url).toBe(`${GUIDES}?page=1&page_size=100`)
    expect(fake.callsTo(PNG)).toHaveLength(1)
    const record = await offlineCatalog.readGuides()
    expect(record.media[PNG]).toMatchObject({
      status: 'cached',
      updatedAt: guideB.updated_at,
      contentType: 'image/png',
      size: 3,
    })
    expect((await offlineCatalog.readGuideMedia(SVG)).dataUrl).toBe(
      'data:image/svg+xml;base64,PHN2Zz4=',
    )

    // A second online load with the same times downloads nothing again.
    await guideService.loadGuides()
    expect(fake.callsTo(PNG)).toHaveLength(1)

    setOnline(false)
    const offline = await guideService.loadGuides()
    expect(offline).toMatchObject({ source: 'cache', offlineFallback: true })
    const map = await guideService.resolveGuideMedia(offline.data[1])
    expect(map.get(PNG)).toBe('data:image/png;base64,AQID')
  })

  it('keeps a cached guide that is newer than the server copy, and an older medium when its download fails', async () => {
    const fake = installFakeFetch({ [GUIDES]: { body: { data: [guideA] } }, [PNG]: picture([9]) })
    await guideService.loadGuides()
    const newer = { ...guideA, title: 'A mới', updated_at: '2026-12-01T00:00:00.000Z' }
    await offlineCatalog.saveGuides([newer], (await offlineCatalog.readGuides()).media)

    const changed = { ...guideA, updated_at: '2026-11-20T00:00:00.000Z' }
    fake.routes[GUIDES] = { body: { data: [changed] } }
    fake.routes[PNG] = { status: 503, body: {} }
    const result = await guideService.loadGuides()
    expect(result.data[0].title).toBe('A mới')
    const record = await offlineCatalog.readGuides()
    expect(record.guides[0].title).toBe('A mới')
    // The newer time asks for a fresh copy; the failed download keeps the older one.
    expect(record.media[PNG]).toMatchObject({ status: 'cached', updatedAt: guideA.updated_at })
    expect((await offlineCatalog.readGuideMedia(PNG)).dataUrl).toBe('data:image/png;base64,CQ==')
    expect(console.warn).toHaveBeenCalledWith(
      '[guideService] cache guide media failed',
      PNG,
      expect.any(Error),
    )
  })

  it('records a medium that never downloaded as failed and drops media no guide uses any more', async () => {
    const fake = installFakeFetch({
      [GUIDES]: { body: { data: [guideB] } },
      [PNG]: picture([1]),
      [SVG]: () => new TypeError('Failed to fetch'),
    })
    await guideService.loadGuides()
    expect((await offlineCatalog.readGuides()).media[SVG]).toEqual({
      cachedAt: expect.any(String),
      updatedAt: guideB.updated_at,
      status: 'failed',
    })
    fake.routes[GUIDES] = { body: { data: [{ ...guideB, content: '<p>no pictures</p>' }] } }
    await guideService.loadGuides()
    expect(await offlineCatalog.readGuideMedia(PNG)).toBeNull()
    expect((await offlineCatalog.readGuides()).media).toEqual({})
  })

  const html = (status, text) => () => new Response(text, { status })
  it.each([
    ['no network: the cache', new TypeError('Failed to fetch'), 'cache', 1],
    ['an error status: nothing', { status: 500, body: {} }, 'network', 0],
    ['a success with a proxy page: nothing', html(200, '<html>502</html>'), 'network', 0],
    ['a success with a cut body: nothing', html(200, '{"data": [{"id'), 'network', 0],
  ])('%s, and the kept guides and media stay', async (_name, answer, source, count) => {
    const fake = installFakeFetch({ [GUIDES]: { body: { data: [guideA] } }, [PNG]: picture([1]) })
    await guideService.loadGuides()
    fake.routes[GUIDES] = typeof answer === 'function' ? answer : () => answer
    const result = await guideService.loadGuides()
    expect(result.source).toBe(source)
    expect(result.data).toHaveLength(count)
    const record = await offlineCatalog.readGuides()
    expect(record.guides).toHaveLength(1)
    expect(record.media[PNG].status).toBe('cached')
    expect((await offlineCatalog.readGuideMedia(PNG)).dataUrl).toBe('data:image/png;base64,AQ==')
  })

  // A file's type is read as a lesson's files are: a stated media type holds, and
  // one that names no media (object stores send octet-stream) goes by the file's
  // name. Only pictures and videos are kept; a kept one is not fetched again.
  it.each([
    ['a.png', 'image/png', 'image/png'],
    ['a.png', 'image/svg+xml; charset=utf-8', 'image/svg+xml'],
    ['clip.mp4', 'video/mp4', 'video/mp4'],
    ['clip.mp4', 'application/octet-stream', 'video/mp4'],
    ['Clip.WEBM?v=2', 'binary/octet-stream', 'video/webm'],
    ['a.png', null, 'image/png'],
    ['intro', 'application/octet-stream', null],
    ['clip.mp4', 'text/html', null],
    ['song.mp3', 'application/octet-stream', null],
    ['guide.pdf', 'application/pdf', null],
  ])('%s sent as %s is kept as %s', async (name, type, kept) => {
    const url = `https://cdn.test/guides/${name}`
    const headers = type ? { 'Content-Type': type } : {}
    const guide = { ...guideA, content: `<video src="${url}"></video>` }
    const fake = installFakeFetch({
      [GUIDES]: { body: { data: [guide] } },
      [url.split('?')[0]]: () => new Response(new Uint8Array([1]), { status: 200, headers }),
    })
    await guideService.loadGuides()
    expect((await offlineCatalog.readGuides()).media[url].status).toBe(kept ? 'cached' : 'failed')
    expect((await offlineCatalog.readGuideMedia(url))?.dataUrl ?? null).toBe(
      kept ? `data:${kept};base64,AQ==` : null,
    )
    await guideService.loadGuides()
    expect(fake.callsTo(url.split('?')[0])).toHaveLength(kept ? 1 : 2)
  })

  // What an earlier version left: an index that says "cached" and entries that hold
  // documents, for a picture and for a frame.
  const FRAME = 'https://v.test/e'
  const framed = { ...guideA, content: `<img src="${PNG}"><iframe src="${FRAME}"></iframe>` }
  async function oldCache() {
    const documents = {}
    for (const url of [PNG, FRAME]) {
      documents[url] = await offlineCatalog.saveGuideMedia(url, {
        cachedAt: '2026-11-02T09:00:00.000Z',
        updatedAt: guideA.updated_at,
        contentType: 'text/html',
        size: 20,
        dataUrl: 'data:text/html;base64,PHNjcmlwdD5wYXJlbnQ8L3NjcmlwdD4=',
      })
    }
    await offlineCatalog.saveGuides([framed], documents)
  }

  it('a document an earlier version kept is never shown in place of a picture or a frame', async () => {
    installFakeFetch({})
    await oldCache()
    setOnline(false)
    const offline = await guideService.loadGuides()
    expect(offline.data).toEqual([framed])
    expect(await guideService.resolveGuideMedia(framed)).toEqual(new Map())
    const wrapper = mount(ModalHDSD, { attachTo: document.body })
    await flushPromises()
    expect(wrapper.find('[data-testid="guide-text"] img').attributes('src')).toBe(PNG)
    expect(wrapper.find('[data-testid="guide-text"] iframe').attributes('src')).toBe(FRAME)
    wrapper.unmount()
  })

  it.each([
    ['a picture', picture([7]), 'data:image/png;base64,Bw=='],
    [
      'a document',
      () => new Response('<p>x</p>', { status: 200, headers: { 'Content-Type': 'text/html' } }),
      null,
    ],
    ['an error', { status: 503, body: {} }, null],
  ])(
    'online, a document an earlier version kept is fetched again (%s) and never kept',
    async (_name, answer, dataUrl) => {
      const fake = installFakeFetch({ [GUIDES]: { body: { data: [framed] } }, [PNG]: answer })
      await oldCache()
      await guideService.loadGuides()
      expect(fake.callsTo(PNG)).toHaveLength(1)
      expect(fake.callsTo(FRAME)).toHaveLength(0)
      expect((await offlineCatalog.readGuideMedia(PNG))?.dataUrl ?? null).toBe(dataUrl)
      expect(await offlineCatalog.readGuideMedia(FRAME)).toBeNull()
      expect(Object.keys((await offlineCatalog.readGuides()).media)).toEqual([PNG])
    },
  )

  it('a readable success whose data is not a list empties the kept guides and their media', async () => {
    const fake = installFakeFetch({ [GUIDES]: { body: { data: [guideA] } }, [PNG]: picture([1]) })
    await guideService.loadGuides()
    fake.routes[GUIDES] = { body: { data: { not: 'a list' } } }
    expect((await guideService.loadGuides()).data).toEqual([])
    expect(await offlineCatalog.readGuides()).toMatchObject({ guides: [], media: {} })
    expect(await offlineCatalog.readGuideMedia(PNG)).toBeNull()
  })
})

describe('the guide panel', () => {
  it('offline, shows the first guide with its cached pictures also when it has no id', async () => {
    installFakeFetch({
      [GUIDES]: {
        body: {
          data: [
            { title: 'A', updated_at: '2026-11-02T08:00:00Z', content: `<img src="${PNG}">` },
            { id: 'b', title: 'B', content: '<p>Hai</p>' },
          ],
        },
      },
      [PNG]: picture([1, 2, 3]),
    })
    await guideService.loadGuides()
    setOnline(false)
    const wrapper = mount(ModalHDSD, { attachTo: document.body })
    await flushPromises()
    const shown = () => wrapper.find('[data-testid="guide-text"] img').attributes('src')
    expect(shown()).toBe('data:image/png;base64,AQID')
    for (let i = 0; i < 2; i += 1) {
      await wrapper.find('[aria-label="Tiếp"]').trigger('click')
      await flushPromises()
    }
    expect(shown()).toBe('data:image/png;base64,AQID')
    wrapper.unmount()
  })
})
