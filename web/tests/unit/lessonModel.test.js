import { describe, expect, it } from 'vitest'
import {
  buildMenuGroups,
  entryMediaType,
  fileNameOf,
  findManifestItem,
  formatElapsed,
  frameSourceAllowed,
  initialItemId,
  isTextSizeClass,
  navigationFlags,
  sortViewerItems,
  stripFontSizes,
  textBlocks,
} from '@/services/viewer/lessonModel'

describe('item order and menu', () => {
  const raw = [
    { id: 'c', title: 'C', ordinal: 2, folder_name: 'Bài mới' },
    { id: 'a', title: 'A', ordinal: 1, folder_name: 'Bài mới' },
    { id: 'x', title: 'X', folder_name: null },
    { id: 'b', title: 'B', ordinal: 1, folder_name: 'Luyện tập' },
    { id: 'd', title: 'D', ordinal: 3, folder_name: 'Bài mới' },
  ]

  it('sorts by ordinal, keeps the source order of equal keys, an absent ordinal counting as 0', () => {
    expect(sortViewerItems(raw).map((i) => i.id)).toEqual(['x', 'a', 'b', 'c', 'd'])
  })

  it('lists each folder once, in order of first appearance, with all its items', () => {
    expect(buildMenuGroups(sortViewerItems(raw))).toEqual([
      { folderName: '', items: [{ key: 'x', label: 'X' }] },
      {
        folderName: 'Bài mới',
        items: [
          { key: 'a', label: 'A' },
          { key: 'c', label: 'C' },
          { key: 'd', label: 'D' },
        ],
      },
      { folderName: 'Luyện tập', items: [{ key: 'b', label: 'B' }] },
    ])
  })

  it.each([
    ['b', 'b'],
    ['nope', 'x'],
    ['', 'x'],
  ])('the query item %j opens %j', (wanted, opened) => {
    expect(initialItemId(sortViewerItems(raw), wanted)).toBe(opened)
  })

  it('finds a manifest item depth first with its direct parent', () => {
    const tree = [
      { id: 's1', items: [{ id: 'c1', items: [] }] },
      { id: 's2', items: [{ id: 'c2', items: [{ id: 'g', items: [] }] }] },
    ]
    expect(findManifestItem(tree, 's1').parent).toBeNull()
    expect(findManifestItem(tree, 'g').parent.id).toBe('c2')
    expect(findManifestItem(tree, 'missing')).toBeNull()
  })
})

describe('media entries', () => {
  it.each([
    [{ url: 'blob:x', type: 'application/octet-stream', name: 'clip.MP4' }, 'video'],
    [{ url: 'http://h/t/abc', type: 'image/png', name: 'a.png' }, 'image'],
    [
      { url: 'http://h/slides', type: 'application/vnd.ms-powerpoint', name: 'a.mp4' },
      'powerpoint',
    ],
    ['http://h/files/a.jpeg?sig=1', 'image'],
    ['http://h/files/a.webm', 'video'],
    ['http://h/files/deck.pptx', 'powerpoint'],
    [{ url: 'http://h/t/abc', type: 'my-video-kind' }, 'video'],
    [{ url: 'http://h/t/abc', type: 'audio/mp4', name: 'a.m4a' }, 'unknown'],
    ['http://h/files/readme', 'unknown'],
  ])('%j shows as %s', (entry, kind) => {
    expect(entryMediaType(entry)).toBe(kind)
  })

  it.each([
    [{ download_url: 'http://h/cdn/files/b%C3%A0i.mp4?x=1', index: 0 }, 'b%C3%A0i.mp4'],
    [{ download_url: 'http://h/cdn/files/', index: 3 }, 'asset_3'],
  ])('names the file of %j %j', (asset, name) => {
    expect(fileNameOf(asset)).toBe(name)
  })

  it.each([
    ['http://127.0.0.1:41234/b/abc/index.html', true],
    ['https://cdn.example/bundle/index.html', true],
    ['veyo-offline://localhost/b/abc/index.html', true],
    ['veyo-app://localhost/home', false],
    ['javascript:parent.__veyoShell.invoke("exit_app")', false],
    ['data:text/html,<script>1</script>', false],
    ['blob:veyo-app://localhost/1', false],
    ['not a url', false],
  ])('a frame may load %j: %s', (url, allowed) => {
    expect(frameSourceAllowed(url, 'veyo-app://localhost')).toBe(allowed)
  })
})

describe('navigation flags', () => {
  const items = [{ id: 'a' }, { id: 'b' }]
  it.each([
    ['first item, first entry', 'a', 0, 2, false, { prevDisabled: true, nextDisabled: false }],
    ['last item, last entry', 'b', 1, 2, false, { prevDisabled: false, nextDisabled: false }],
    ['last item without media', 'b', 0, 0, false, { prevDisabled: false, nextDisabled: false }],
    ['no such item', 'z', 0, 0, false, { prevDisabled: true, nextDisabled: true }],
    ['content still loading', 'a', 1, 3, true, { prevDisabled: true, nextDisabled: true }],
  ])('%s', (_, currentId, mediaIndex, mediaCount, loading, flags) => {
    expect(navigationFlags({ items, currentId, mediaIndex, mediaCount, loading })).toEqual(flags)
  })
})

describe('the clock', () => {
  it.each([
    [null, 5000, '00:00'],
    [0, 65_400, '01:05'],
    [0, 3_599_999, '59:59'],
    [0, 3_600_000, '01:00:00'],
    [10_000, 0, '00:00'],
  ])('started %j, now %j: %s', (start, now, text) => {
    expect(formatElapsed(start, now)).toBe(text)
  })
})

describe('text blocks', () => {
  it.each([
    ['text-lg', true],
    ['md:text-2xl', true],
    ['!text-[14px]', true],
    ['hover:text-[length:1.5rem]', true],
    ['text-[.5em]', true],
    ['text-center', false],
    ['text-[#ff0000]', false],
    ['ql-size-large', false],
    ['text-[calc(1px+2px)]', false],
  ])('%s is a text-size class: %s', (name, yes) => {
    expect(isTextSizeClass(name)).toBe(yes)
  })

  it('strips every font size a block sets and keeps the rest', () => {
    const out = stripFontSizes(
      '<p style="font-size:28px;color:red" class="text-lg ql-align-center">a</p>' +
        '<span style="font-size: 2em">b</span><font size="7" color="blue">c</font>' +
        '<div><style>.x{font-size:40px;color:red}</style><i class="sm:text-[12px]">d</i></div>',
    )
    const doc = new DOMParser().parseFromString(out, 'text/html')
    const p = doc.querySelector('p')
    expect(p.getAttribute('style')).toMatch(/color:\s*red/)
    expect(p.getAttribute('style')).not.toMatch(/font-size/)
    expect(p.className).toBe('ql-align-center')
    expect(doc.querySelector('span').hasAttribute('style')).toBe(false)
    expect(doc.querySelector('font').hasAttribute('size')).toBe(false)
    expect(doc.querySelector('font').getAttribute('color')).toBe('blue')
    expect(doc.querySelector('style').textContent).toBe('.x{color:red}')
    expect(doc.querySelector('i').hasAttribute('class')).toBe(false)
  })

  it('drops blank blocks and reads null as empty', () => {
    expect(textBlocks(['<p>a</p>', null, '  ', 7])).toEqual(['<p>a</p>', '7'])
  })
})
