// The one cleaner of HTML that comes from the service (contact text,
// notifications, guides, lesson texts). DOMPurify's defaults remove scripts,
// event handlers, script URLs, `base` and `meta`. On top of them: no style
// elements (they would restyle the whole app), no forms or form controls (a
// form asking for a password would submit from inside the app), frames only
// from https:, and whatever the page loads by itself (pictures, videos, sounds,
// backgrounds) only from the URLs `serviceUrlAllowed` accepts. The link kinds
// kept (`a`, `area`, SVG `a`) all go through `handleServiceLinkClick`; MathML
// links are dropped.
import DOMPurify from 'dompurify'
import { compactUrl, schemeOf, serviceUrlAllowed } from './serviceUrls'
import { parseSrcset } from './srcset'

const SVG_NS = 'http://www.w3.org/2000/svg'
const MATHML_NS = 'http://www.w3.org/1998/Math/MathML'
export const XLINK_NS = 'http://www.w3.org/1999/xlink'

// Links the system's own handlers open (browser, mail, telephone).
export const EXTERNAL_LINK_SCHEMES = new Set(['http:', 'https:', 'mailto:', 'tel:'])

export function isExternalLink(href) {
  return EXTERNAL_LINK_SCHEMES.has(schemeOf(href))
}

// Video embeds; a data: or blob: document would run inside the app's own frame.
export function frameSourceAllowed(value) {
  return schemeOf(value) === 'https:'
}

// The guides keep their videos for offline use as data: URLs, which load
// nothing from anywhere.
function playableUrlAllowed(value) {
  return serviceUrlAllowed(value) || /^data:video\//i.test(compactUrl(value))
}

function srcsetAllowed(value) {
  return parseSrcset(value).every(({ url }) => serviceUrlAllowed(url))
}

// Inside SVG an href names another element of the same picture.
function fragmentOnly(value) {
  return String(value).trim().startsWith('#')
}

// --- URLs inside CSS (style attributes and SVG presentation attributes) ---

const CSS_ESCAPE = /\\(?:([0-9a-f]{1,6})(?:\r\n|[ \t\r\n\f])?|(\r\n|[\s\S])|$)/gi

function cssCodePoint(hex) {
  const code = Number.parseInt(hex, 16)
  if (code === 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return '\ufffd'
  return String.fromCodePoint(code)
}

// The text with its escapes undone, as the CSS parser reads names and URLs
// (`u\72l(` is `url(`). An escaped line break is dropped, which at worst shows
// the check a function the parser would not see.
function unescapeCss(text) {
  return text.replace(CSS_ESCAPE, (_match, hex, char) => {
    if (hex) return cssCodePoint(hex)
    return char === undefined || /^[\r\n\f]/.test(char) ? '' : char
  })
}

const URL_FUNCTION = /url\s*\(\s*(?:"([^"]*)"|'([^']*)'|([^)\s]*))/gi
// Functions that take a URL as a plain string: image-set("a.png" 1x) and its
// prefixed form, image(), cross-fade(), src().
const STRING_URL_FUNCTION = /(?:image-set|image|cross-fade|src)\s*\(/i
const QUOTED = /"([^"]*)"|'([^']*)'/g

function cssUrlAllowed(url) {
  return fragmentOnly(url) || serviceUrlAllowed(url)
}

// False when the CSS text names anything to load that the page may not load.
// Decided on the whole text, so a declaration that hides a URL from this
// reading loses the whole attribute rather than slipping through.
export function cssUrlsAllowed(value) {
  const text = unescapeCss(String(value ?? ''))
  if (!text.includes('(')) return true
  for (const m of text.matchAll(URL_FUNCTION)) {
    if (!cssUrlAllowed(m[1] ?? m[2] ?? m[3])) return false
  }
  if (!STRING_URL_FUNCTION.test(text)) return true
  for (const m of text.matchAll(QUOTED)) {
    if (!cssUrlAllowed(m[1] ?? m[2])) return false
  }
  return true
}

// SVG attributes that take CSS values with url().
const CSS_ATTRS = new Set([
  'style',
  'fill',
  'stroke',
  'filter',
  'clip-path',
  'mask',
  'marker-start',
  'marker-mid',
  'marker-end',
  'cursor',
])

// --- what each URL attribute may hold --------------------------------------

// "tag attribute" → test; a URL that passes is kept even where DOMPurify
// would refuse it (it refuses data: pictures in srcset and poster).
const URL_ATTRS = Object.freeze({
  'img src': serviceUrlAllowed,
  'img srcset': srcsetAllowed,
  'source srcset': srcsetAllowed,
  'source src': playableUrlAllowed,
  'video src': playableUrlAllowed,
  'audio src': playableUrlAllowed,
  'video poster': serviceUrlAllowed,
  'track src': serviceUrlAllowed,
  'image href': serviceUrlAllowed,
  'image xlink:href': serviceUrlAllowed,
  'feimage href': serviceUrlAllowed,
  'feimage xlink:href': serviceUrlAllowed,
  'iframe src': frameSourceAllowed,
  'embed src': frameSourceAllowed,
  'object data': frameSourceAllowed,
})

// Attributes that load something on any element they are found on.
const LOADING_ATTRS = new Set(['src', 'srcset', 'poster', 'background', 'data'])

const LINK_TAGS = new Set(['a', 'area'])

// true: keep (DOMPurify's own checks skipped), false: drop, undefined: DOMPurify decides.
function attributeVerdict(node, tag, name, value) {
  const test = URL_ATTRS[`${tag} ${name}`]
  if (test) return test(value)
  if (name === 'href' || name === 'xlink:href') {
    if (node.namespaceURI === MATHML_NS) return false
    if (LINK_TAGS.has(tag)) return undefined
    if (node.namespaceURI === SVG_NS) return fragmentOnly(value) ? undefined : false
    return undefined
  }
  if (name === 'background') return serviceUrlAllowed(value)
  if (LOADING_ATTRS.has(name) && !serviceUrlAllowed(value)) return false
  if (CSS_ATTRS.has(name) && !cssUrlsAllowed(value)) return false
  return undefined
}

// A kept link's URL: SVG links may carry it in `xlink:href` alone.
export function linkHref(node) {
  return node.getAttribute('href') ?? node.getAttributeNS(XLINK_NS, 'href')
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
    const verdict = attributeVerdict(node, tag, data.attrName, data.attrValue)
    if (verdict === true) data.forceKeepAttr = true
    else if (verdict === false) data.keepAttr = false
  })
  purifier.addHook('afterSanitizeAttributes', (node) => {
    if (!LINK_TAGS.has(node.nodeName.toLowerCase())) return
    // The service's links open outside the program (in a new window, which
    // the shell hands to its opener); any other link keeps no target.
    if (isExternalLink(linkHref(node))) {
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
  FORBID_TAGS: [
    'style',
    'form',
    'input',
    'button',
    'select',
    'option',
    'optgroup',
    'datalist',
    'textarea',
    'output',
  ],
  FORBID_ATTR: ['formaction', 'form', 'action', 'srcdoc'],
  // A removed list or text box would leave its entries as loose text.
  ADD_FORBID_CONTENTS: ['select', 'datalist', 'textarea'],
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
