// The lesson viewer's rules that need no page: item order, menu, the tree of
// a stored manifest, media entries, navigation and the clock.
import { serviceUrlAllowed } from '@/services/html/serviceUrls'
import { detectMediaKind } from '@/services/lessonOfflineClient'

const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value)
const textOr = (value, fallback) => (typeof value === 'string' ? value : fallback)

// --- items and menu ---------------------------------------------------------------

export function toViewerItem(raw) {
  const item = isObject(raw) ? raw : {}
  return {
    id: typeof item.id === 'string' || typeof item.id === 'number' ? String(item.id) : '',
    title: textOr(item.title, undefined),
    ordinal: item.ordinal,
    folder_name: textOr(item.folder_name, ''),
    // null and absent both mean "no outline"; an empty text is an outline.
    outline: textOr(item.outline, undefined),
  }
}

function sortKey(item) {
  return typeof item.ordinal === 'number' && Number.isFinite(item.ordinal) ? item.ordinal : 0
}

// By ordinal, an absent one counting as 0; equal keys keep their source order.
export function sortViewerItems(list) {
  return (Array.isArray(list) ? list : [])
    .map((raw, index) => ({ item: toViewerItem(raw), index }))
    .sort((a, b) => sortKey(a.item) - sortKey(b.item) || a.index - b.index)
    .map(({ item }) => item)
}

// One group per folder, in order of first appearance; items of one folder
// are listed together even where the sorted list has them apart.
export function buildMenuGroups(items) {
  const groups = []
  const byFolder = new Map()
  for (const item of items) {
    const folderName = item.folder_name ?? ''
    let group = byFolder.get(folderName)
    if (!group) {
      group = { folderName, items: [] }
      byFolder.set(folderName, group)
      groups.push(group)
    }
    group.items.push({ key: item.id ?? '', label: item.title ?? '' })
  }
  return groups
}

export function initialItemId(items, wanted) {
  if (typeof wanted === 'string' && wanted !== '' && items.some((i) => i.id === wanted)) {
    return wanted
  }
  return items[0]?.id ?? ''
}

// Depth first in stored order, each item before its children; `parent` is
// the item's direct parent (none at the top level).
export function findManifestItem(lessonItems, id) {
  const walk = (list, parent) => {
    for (const item of Array.isArray(list) ? list : []) {
      if (!isObject(item)) continue
      if (String(item.id) === id) return { item, parent }
      const found = walk(item.items, item)
      if (found) return found
    }
    return null
  }
  return walk(lessonItems, null)
}

// --- media entries ----------------------------------------------------------------

export function entryUrl(entry) {
  if (typeof entry === 'string') return entry
  if (isObject(entry) && typeof entry.url === 'string') return entry.url
  return ''
}

function urlExtension(url) {
  const path = String(url ?? '').split('?')[0]
  const dot = path.lastIndexOf('.')
  return dot < 0 ? '' : path.slice(dot + 1).toLowerCase()
}

const URL_KINDS = [
  ['image', ['jpg', 'jpeg', 'png', 'gif', 'webp', 'svg']],
  ['video', ['mp4', 'webm', 'ogg', 'mov']],
  ['powerpoint', ['ppt', 'pptx', 'odp', 'pps']],
]

// What the stage shows for a media entry: "image", "video", "powerpoint" or
// "unknown" (an audio file in the media list shows nothing).
export function entryMediaType(entry) {
  const object = isObject(entry)
  const type = object ? textOr(entry.type, '') : ''
  const lower = type.toLowerCase()
  if (object) {
    const kind = detectMediaKind(type, { filename: textOr(entry.name, undefined) })
    if (kind === 'image' || kind === 'video') return kind
    if (['powerpoint', 'ppt', 'presentation'].some((word) => lower.includes(word))) {
      return 'powerpoint'
    }
  }
  const extension = urlExtension(entryUrl(entry))
  const row = URL_KINDS.find(([, list]) => list.includes(extension))
  if (row) return row[0]
  if (object && lower.includes('image')) return 'image'
  if (object && lower.includes('video')) return 'video'
  return 'unknown'
}

// A media or audio entry from the service without a URL the page may not load.
function withoutRefusedUrl(entry) {
  if (typeof entry === 'string') return serviceUrlAllowed(entry) ? entry : ''
  if (isObject(entry) && 'url' in entry && !serviceUrlAllowed(entry.url)) {
    const rest = { ...entry }
    delete rest.url
    return rest
  }
  return entry
}

// One record of an item's contents as the service sent it, with every
// picture, video, sound and bundle page the page may not load taken out, so
// that it shows as an entry without a URL. Records the page builds from a
// stored lesson carry the offline server's URLs and never come through here.
export function serviceContentRecord(record) {
  if (!isObject(record)) return record
  const out = { ...record }
  for (const list of ['media', 'audio']) {
    if (Array.isArray(record[list])) out[list] = record[list].map(withoutRefusedUrl)
  }
  if (isObject(record.bundle) && !serviceUrlAllowed(record.bundle.entry_url)) {
    out.bundle = { ...record.bundle }
    delete out.bundle.entry_url
  }
  return out
}

// A frame may show a page of the web or of the offline content server; never
// the page's own origin (the frame's sandbox admits same-origin scripts, which
// there would reach the page interface) nor a script or data URL.
const FRAME_SCHEMES = new Set(['http:', 'https:', 'veyo-offline:'])
export function frameSourceAllowed(url, ownOrigin = globalThis.location?.origin) {
  let parsed
  try {
    parsed = new URL(String(url ?? '').trim())
  } catch {
    return false
  }
  if (!FRAME_SCHEMES.has(parsed.protocol)) return false
  return !ownOrigin || parsed.origin !== ownOrigin
}

// --- stored lessons: asset ids, file names, types -------------------------------

export function assetIdOf(itemId, role, index) {
  return `${itemId}_${role}_${index}`
}

export function fileNameOf(asset) {
  const url = textOr(asset?.download_url, '').split('?')[0]
  const name = url.slice(url.lastIndexOf('/') + 1)
  return name || `asset_${asset?.index}`
}

export function storedTypeOf(asset) {
  const type = textOr(asset?.content_type, '')
  return type || 'application/octet-stream'
}

// --- navigation ---------------------------------------------------------------------

export function neighbours(items, currentId) {
  const index = items.findIndex((item) => item.id === currentId)
  return {
    index,
    previous: index > 0 ? items[index - 1] : null,
    next: index >= 0 && index < items.length - 1 ? items[index + 1] : null,
    isLast: index >= 0 && index === items.length - 1,
  }
}

// The bar's two flags. Next stays enabled on the last item: it completes the
// lesson there. Both wait while an item's content loads.
export function navigationFlags({ items, currentId, mediaIndex, mediaCount, loading }) {
  const { previous, next, isLast } = neighbours(items, currentId)
  return {
    prevDisabled: loading || (mediaIndex === 0 && !previous),
    nextDisabled: loading || (mediaIndex >= mediaCount - 1 && !next && !isLast),
  }
}

// --- the clock ------------------------------------------------------------------------

const two = (n) => String(n).padStart(2, '0')

export function formatElapsed(startedAt, now) {
  if (typeof startedAt !== 'number' || !Number.isFinite(startedAt)) return '00:00'
  const s = Math.max(0, Math.floor((now - startedAt) / 1000))
  const hours = Math.floor(s / 3600)
  const minutes = Math.floor((s % 3600) / 60)
  const seconds = s % 60
  return hours > 0
    ? `${two(hours)}:${two(minutes)}:${two(seconds)}`
    : `${two(minutes)}:${two(seconds)}`
}

// --- text blocks of the left panel ------------------------------------------------------

const SIZE_WORDS = /^!?text-(xs|sm|base|lg|xl|[2-9]xl)$/
const SIZE_VALUES = /^!?text-\[(length:)?(\d+(\.\d+)?|\.\d+)(px|em|rem|pt|%|vw|vh|ch|ex)\]$/

export function isTextSizeClass(name) {
  const bracket = name.indexOf('[')
  const head = bracket < 0 ? name : name.slice(0, bracket)
  const tail = name.slice(head.lastIndexOf(':') + 1)
  return SIZE_WORDS.test(tail) || SIZE_VALUES.test(tail)
}

const FONT_SIZE_DECLARATION = /font-size\s*:[^;}]*;?/gi

// Removes every font size a block sets for itself, so the panel's own text
// size governs the whole text.
export function stripFontSizes(html) {
  const doc = new DOMParser().parseFromString(String(html ?? ''), 'text/html')
  for (const el of doc.body.querySelectorAll('*')) {
    if (el.hasAttribute('style')) {
      el.style.removeProperty('font-size')
      if (!(el.getAttribute('style') ?? '').trim()) el.removeAttribute('style')
    }
    if (el.hasAttribute('class')) {
      const kept = [...el.classList].filter((name) => !isTextSizeClass(name))
      if (kept.length > 0) el.setAttribute('class', kept.join(' '))
      else el.removeAttribute('class')
    }
    if (el.tagName === 'FONT') el.removeAttribute('size')
    if (el.tagName === 'STYLE') el.textContent = el.textContent.replace(FONT_SIZE_DECLARATION, '')
  }
  return doc.body.innerHTML
}

// The non-blank blocks of an item's text, in order.
export function textBlocks(content) {
  return (Array.isArray(content) ? content : [])
    .map((block) => (block === null || block === undefined ? '' : String(block)))
    .filter((block) => block.trim() !== '')
}
