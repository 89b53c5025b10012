// The one cleaner of HTML that comes from the service (contact text,
// notifications, guides, lesson texts). DOMPurify's defaults remove scripts,
// event handlers, script URLs, `base` and `meta`; frames, embeds and objects
// stay, but only with https:, data: or blob: sources.
import DOMPurify from 'dompurify'
import { parseSrcset } from './srcset'

const FRAME_SOURCE_ATTRS = Object.freeze({ iframe: 'src', embed: 'src', object: 'data' })
const FRAME_SCHEMES = new Set(['https:', 'data:', 'blob:'])
// Links the system's own handlers open (browser, mail, telephone).
export const EXTERNAL_LINK_SCHEMES = new Set(['http:', 'https:', 'mailto:', 'tel:'])

function schemeOf(value) {
  // Browsers ignore tabs and line breaks inside URLs and leading blanks.
  // eslint-disable-next-line no-control-regex
  const text = String(value ?? '').replace(/[\u0000-\u0020\u007f]+/g, '')
  const match = /^([a-z][a-z0-9+.-]*):/i.exec(text)
  return match ? `${match[1].toLowerCase()}:` : null
}

export function frameSourceAllowed(value) {
  return FRAME_SCHEMES.has(schemeOf(value))
}

// Pictures the guides keep offline are data: URLs, which DOMPurify refuses in
// a srcset (it tests the whole value) and in a video's poster.
function pictureUrlAllowed(url) {
  const scheme = schemeOf(url)
  if (scheme === null) return true
  if (scheme === 'data:') return /^data:image\//i.test(url.trim())
  return scheme === 'http:' || scheme === 'https:' || scheme === 'blob:'
}

function srcsetAllowed(value) {
  return parseSrcset(value).every(({ url }) => pictureUrlAllowed(url))
}

// Attributes that name pictures only, by tag, with their own test.
const PICTURE_ATTRS = Object.freeze({
  'img srcset': srcsetAllowed,
  'source srcset': srcsetAllowed,
  'video poster': pictureUrlAllowed,
})

export function isExternalLink(href) {
  return EXTERNAL_LINK_SCHEMES.has(schemeOf(href))
}

let purifier = null

function instance() {
  if (purifier) return purifier
  const made = DOMPurify(window)
  // DOMPurify hands back its input untouched where it cannot work: fail closed.
  if (!made.isSupported) throw new Error('DOMPurify is not supported here')
  purifier = made
  purifier.addHook('uponSanitizeAttribute', (node, data) => {
    const tag = node.nodeName.toLowerCase()
    const pictureTest = PICTURE_ATTRS[`${tag} ${data.attrName}`]
    if (pictureTest) {
      if (pictureTest(data.attrValue)) data.forceKeepAttr = true
      else data.keepAttr = false
      return
    }
    if (FRAME_SOURCE_ATTRS[tag] !== data.attrName) return
    if (frameSourceAllowed(data.attrValue)) data.forceKeepAttr = true
    else data.keepAttr = false
  })
  purifier.addHook('afterSanitizeAttributes', (node) => {
    if (node.nodeName.toLowerCase() !== 'a') return
    // The service's links open outside the program (in a new window, which
    // the shell hands to its opener); any other link keeps no target.
    if (isExternalLink(node.getAttribute('href'))) {
      node.setAttribute('target', '_blank')
      node.setAttribute('rel', 'noopener noreferrer')
    } else {
      node.removeAttribute('target')
    }
  })
  return purifier
}

const CONFIG = Object.freeze({
  ADD_TAGS: ['iframe', 'embed', 'object'],
  ADD_ATTR: ['target', 'allow', 'allowfullscreen', 'frameborder', 'data'],
})

// Never throws: anything that is not a text cleans to ''.
export function sanitizeHtml(html) {
  if (typeof html !== 'string' || html === '') return ''
  try {
    return instance().sanitize(html, CONFIG)
  } catch (error) {
    console.warn('[sanitize] failed', error)
    return ''
  }
}
