import { api } from '@/services/api/endpoints'
import { hasReadableBody, isOffline, platformFetch } from '@/services/api/http'
import { offlineCatalog } from '@/services/storage/offlineCatalog'
import { loadableServiceUrl, serviceUrlAllowed } from '@/services/html/serviceUrls'
import { formatSrcset, parseSrcset } from '@/services/html/srcset'
import { parseIsoTime } from '@/services/isoTime'
import { normalizeContentType } from '@/services/mediaTypes'

export const GUIDE_PAGE_SIZE = 100
const LEGACY_MEDIA_CACHE = 'veyo.guides.media.v1'
const BASE64_STEP = 32768

// Where guide HTML names the pictures and videos kept offline. Frames,
// objects and embeds are never kept: a stored copy would be a document
// shown as a data: URL.
const MEDIA_ATTRIBUTES = Object.freeze({
  img: ['src', 'srcset'],
  video: ['src', 'poster'],
  source: ['src', 'srcset'],
})
// Only these are stored or put in place of the service's URL.
const KEPT_TYPE = /^(image|video)\//i
const keptDataUrl = (value) => typeof value === 'string' && /^data:(image|video)\//i.test(value)
// Fields of structured guides that name pictures and videos (a `link` names a page).
const URL_FIELDS = [
  'url',
  'src',
  'image',
  'image_url',
  'imageUrl',
  'video',
  'video_url',
  'videoUrl',
  'poster',
]
const NESTED_FIELDS = ['media', 'images', 'videos', 'items', 'blocks', 'steps']

function isRecord(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value)
}

function nonEmptyText(value) {
  return typeof value === 'string' && value.trim() !== '' ? value : null
}

function nowIso() {
  return new Date().toISOString()
}

// --- times -------------------------------------------------------------------

export function guideTimeText(guide) {
  return nonEmptyText(guide?.updated_at) ?? nonEmptyText(guide?.created_at) ?? ''
}

export const parseGuideTime = parseIsoTime

export function guideTimeValue(guide) {
  return parseGuideTime(guideTimeText(guide)) ?? 0
}

// --- the guide's HTML ----------------------------------------------------------

function firstText(object, fields) {
  for (const field of fields) {
    const text = nonEmptyText(object?.[field])
    if (text !== null) return text
  }
  return null
}

// The guide's HTML: its content when that is text, else the first text field
// of its content record, in the order given.
function contentHtml(guide, fields) {
  const content = guide?.content
  if (nonEmptyText(content) !== null) return content
  if (isRecord(content)) return firstText(content, fields)
  return null
}

// The HTML searched for media.
export const guideMediaHtml = (guide) =>
  contentHtml(guide, ['html', 'content', 'body', 'text', 'description'])

// The HTML shown.
export const guideDisplayHtml = (guide) =>
  contentHtml(guide, ['content', 'html', 'body', 'text', 'description'])

// --- media URLs --------------------------------------------------------------

function absoluteHttp(value) {
  const text = typeof value === 'string' ? value.trim() : ''
  if (!/^https?:\/\//i.test(text)) return null
  try {
    new URL(text)
    return text
  } catch {
    return null
  }
}

function parseHtml(html) {
  return new DOMParser().parseFromString(html, 'text/html')
}

// Calls `visit(el, attribute, value)` for each media attribute the document has.
function eachMediaAttribute(doc, visit) {
  for (const [tag, attributes] of Object.entries(MEDIA_ATTRIBUTES)) {
    for (const el of doc.querySelectorAll(tag)) {
      for (const attribute of attributes) {
        if (el.hasAttribute(attribute)) visit(el, attribute, el.getAttribute(attribute))
      }
    }
  }
}

function htmlMediaUrls(html) {
  const found = []
  eachMediaAttribute(parseHtml(html), (el, attribute, value) => {
    if (attribute === 'srcset') found.push(...parseSrcset(value).map((entry) => entry.url))
    else found.push(value)
  })
  return found
}

function structuredMediaUrls(value, out = []) {
  if (Array.isArray(value)) {
    for (const element of value) {
      if (typeof element === 'string') out.push(element)
      else structuredMediaUrls(element, out)
    }
  } else if (isRecord(value)) {
    for (const field of URL_FIELDS) {
      if (typeof value[field] === 'string') out.push(value[field].trim())
    }
    for (const field of NESTED_FIELDS) structuredMediaUrls(value[field], out)
  }
  return out
}

// Each absolute http(s) URL of one guide's media that the page may load, once,
// in the order found.
export function guideMediaUrls(guide) {
  const html = guideMediaHtml(guide)
  const candidates = [
    ...(html ? htmlMediaUrls(html) : []),
    ...structuredMediaUrls(guide?.metadata),
    ...structuredMediaUrls(guide?.content),
  ]
  const urls = []
  for (const candidate of candidates) {
    const url = absoluteHttp(candidate)
    if (url !== null && serviceUrlAllowed(url) && !urls.includes(url)) urls.push(url)
  }
  return urls
}

// URL -> the time text of the latest dated guide that uses it.
export function mediaTimes(guides) {
  const times = new Map()
  for (const guide of guides) {
    const text = guideTimeText(guide)
    const value = parseGuideTime(text)
    if (value === null) continue
    for (const url of guideMediaUrls(guide)) {
      const known = times.get(url)
      if (known === undefined || value >= parseGuideTime(known)) times.set(url, text)
    }
  }
  return times
}

// --- caching the media -------------------------------------------------------

function toBase64(bytes) {
  let binary = ''
  for (let i = 0; i < bytes.length; i += BASE64_STEP) {
    binary += String.fromCharCode.apply(null, bytes.subarray(i, i + BASE64_STEP))
  }
  return btoa(binary)
}

async function download(url) {
  const response = await platformFetch(url, { cache: 'no-store', credentials: 'omit' })
  if (!response.ok) throw new Error(`HTTP ${response.status}`)
  // Read as a lesson's files are: a file sent as no media type (octet-stream
  // from many object stores) goes by its name's extension.
  const contentType = normalizeContentType(
    (response.headers.get('content-type') ?? '').split(';')[0],
    new URL(url).pathname,
  )
  if (!KEPT_TYPE.test(contentType)) throw new Error(`not a picture or video: ${contentType}`)
  const bytes = new Uint8Array(await response.arrayBuffer())
  return {
    contentType,
    size: bytes.length,
    dataUrl: `data:${contentType};base64,${toBase64(bytes)}`,
  }
}

async function cacheOne(url, updatedAt, previous) {
  if (previous?.status === 'cached' && previous.updatedAt === updatedAt) {
    const entry = await offlineCatalog.readGuideMedia(url)
    if (entry && entry.updatedAt === updatedAt && keptDataUrl(entry.dataUrl)) return previous
  }
  try {
    const file = await download(url)
    return await offlineCatalog.saveGuideMedia(url, { cachedAt: nowIso(), updatedAt, ...file })
  } catch (error) {
    console.warn('[guideService] cache guide media failed', url, error)
    const older = await offlineCatalog.readGuideMedia(url)
    if (keptDataUrl(older?.dataUrl)) {
      return {
        cachedAt: previous?.cachedAt ?? nowIso(),
        updatedAt: older.updatedAt ?? previous?.updatedAt ?? updatedAt,
        status: 'cached',
        cacheKey: previous?.cacheKey ?? offlineCatalog.guideMediaKey(url),
        contentType: older.contentType ?? previous?.contentType,
        size: older.size ?? previous?.size,
      }
    }
    // Something an earlier version kept and this one never shows.
    if (older) await offlineCatalog.removeGuideMedia(url)
    return { cachedAt: nowIso(), updatedAt, status: 'failed' }
  }
}

export async function cacheGuideMedia(guides, previousIndex) {
  const previous = isRecord(previousIndex) ? previousIndex : {}
  const index = {}
  for (const [url, updatedAt] of mediaTimes(guides)) {
    index[url] = await cacheOne(url, updatedAt, isRecord(previous[url]) ? previous[url] : null)
  }
  const gone = Object.keys(previous).filter((url) => !Object.hasOwn(index, url))
  await Promise.all(gone.map((url) => offlineCatalog.removeGuideMedia(url)))
  if (typeof caches !== 'undefined' && typeof caches?.delete === 'function') {
    try {
      await caches.delete(LEGACY_MEDIA_CACHE)
    } catch (error) {
      console.warn('[guideService] delete legacy guide media cache failed', error)
    }
  }
  return index
}

// --- loading -----------------------------------------------------------------

function present(value) {
  return value !== undefined && value !== null && value !== ''
}

async function fromCache() {
  const record = await offlineCatalog.readGuides()
  return {
    data: Array.isArray(record?.guides) ? record.guides : [],
    source: 'cache',
    offlineFallback: true,
  }
}

async function loadGuides() {
  if (isOffline()) return fromCache()
  const previous = await offlineCatalog.readGuides()
  const result = await api.getGuides(1, GUIDE_PAGE_SIZE)
  // An unreadable success saves nothing: an empty list would delete every cached medium.
  if (result.status === 200 && hasReadableBody(result)) {
    const list = Array.isArray(result.data?.data) ? result.data.data : []
    const older = Array.isArray(previous?.guides) ? previous.guides.filter(isRecord) : []
    const merged = list
      .filter((g) => isRecord(g) && (present(g.id) || present(g.title) || present(g.content)))
      .map((guide) => {
        const cached = present(guide.id) ? older.find((g) => g.id === guide.id) : null
        return cached && guideTimeValue(cached) > guideTimeValue(guide) ? cached : guide
      })
    const media = await cacheGuideMedia(merged, previous?.media)
    await offlineCatalog.saveGuides(merged, media)
    return { data: merged, source: 'network', offlineFallback: false }
  }
  if (result.status === 0) return fromCache()
  return { data: [], source: 'network', offlineFallback: false }
}

// --- showing -----------------------------------------------------------------

async function resolveGuideMedia(guide) {
  const map = new Map()
  for (const url of guideMediaUrls(guide)) {
    try {
      const entry = await offlineCatalog.readGuideMedia(url)
      // An earlier version also kept frames' documents: those are never shown.
      if (keptDataUrl(entry?.dataUrl)) map.set(url, entry.dataUrl)
    } catch (error) {
      console.warn('[guideService] create guide media data URL failed', url, error)
    }
  }
  return map
}

function rewriteGuideHtml(html, map) {
  if (!html || !map || map.size === 0) return html
  const doc = parseHtml(html)
  eachMediaAttribute(doc, (el, attribute, value) => {
    if (attribute === 'srcset') {
      const entries = parseSrcset(value).map((entry) =>
        map.has(entry.url) ? { ...entry, url: map.get(entry.url) } : entry,
      )
      el.setAttribute(attribute, formatSrcset(entries))
    } else if (map.has(value.trim())) {
      el.setAttribute(attribute, map.get(value.trim()))
    }
  })
  return doc.body.innerHTML
}

// A guide without HTML text, as blocks: {kind: 'paragraph' | 'html' | 'image' | 'video', value}.
export function guideBlocks(guide) {
  const blocks = []
  const add = (kind, value) => {
    if (nonEmptyText(value) !== null) blocks.push({ kind, value })
  }
  // A URL the page may not load counts as absent.
  const media = (o, fields) =>
    fields.map((f) => o?.[f]).find((url) => serviceUrlAllowed(url)) ?? null
  const picture = (o) => media(o, ['image', 'image_url', 'imageUrl', 'url', 'src'])
  const video = (o) => media(o, ['video', 'video_url', 'videoUrl'])
  const elementText = (o) => firstText(o, ['text', 'title', 'description', 'body', 'content'])

  function element(value) {
    if (typeof value === 'string') return add('paragraph', value)
    if (Array.isArray(value)) return value.forEach(element)
    if (!isRecord(value)) return
    const type = typeof value.type === 'string' ? value.type.toLowerCase() : ''
    if (type === 'html') return add('html', nonEmptyText(value.html) ?? elementText(value))
    if (type === 'image') return add('image', picture(value))
    if (type === 'video') return add('video', video(value) ?? picture(value))
    add('paragraph', elementText(value))
    add('html', value.html)
    add('image', picture(value))
    add('video', video(value))
  }

  const content = guide?.content
  if (Array.isArray(content)) {
    content.forEach(element)
  } else if (isRecord(content)) {
    add('html', content.html)
    for (const field of ['text', 'body', 'description']) add('paragraph', content[field])
    for (const field of ['content', 'steps', 'blocks', 'items', 'images']) {
      if (content[field] !== undefined) element(content[field])
    }
    for (const field of ['image', 'image_url', 'imageUrl', 'url', 'src'])
      add('image', loadableServiceUrl(content[field]))
    for (const field of ['video', 'video_url', 'videoUrl'])
      add('video', loadableServiceUrl(content[field]))
  }
  return blocks
}

export const guideService = Object.freeze({
  loadGuides,
  resolveGuideMedia,
  rewriteGuideHtml,
  cacheGuideMedia,
})
