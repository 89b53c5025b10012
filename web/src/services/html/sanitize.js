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
import { TokenType, mirrorVariantType, tokenize } from '@csstools/css-tokenizer'
import {
  isLoopbackHost,
  openerUrl,
  parseServiceUrl,
  sameDocumentFragment,
  serviceUrlAllowed,
} from './serviceUrls'
import { parseSrcset } from './srcset'

const SVG_NS = 'http://www.w3.org/2000/svg'
const MATHML_NS = 'http://www.w3.org/1998/Math/MathML'
export const XLINK_NS = 'http://www.w3.org/1999/xlink'

// Links the system's own handlers open (browser, mail, telephone).
export const EXTERNAL_LINK_SCHEMES = new Set(['http:', 'https:', 'mailto:', 'tel:'])

export function isExternalLink(href) {
  const url = parseServiceUrl(href)
  if (!url || !EXTERNAL_LINK_SCHEMES.has(url.protocol)) return false
  // The app's own pages are no outside link, where the app itself is served
  // over http (a build for browser tests).
  return url.origin === 'null' || url.origin !== globalThis.location?.origin
}

// Video embeds from the web. A data: or blob: document would run inside the
// app's own frame; a relative URL would show the app itself, and a loopback
// host a local service.
export function frameSourceAllowed(value) {
  const url = parseServiceUrl(value)
  return url?.protocol === 'https:' && !isLoopbackHost(url.hostname)
}

// The guides keep their videos for offline use as data: URLs, which load
// nothing from anywhere.
function playableUrlAllowed(value) {
  if (serviceUrlAllowed(value)) return true
  const url = parseServiceUrl(value)
  return url?.protocol === 'data:' && /^video\//i.test(url.pathname)
}

function srcsetAllowed(value) {
  return parseSrcset(value).every(({ url }) => serviceUrlAllowed(url))
}

// --- URLs inside CSS (style attributes and SVG presentation attributes) ---
//
// Read with a CSS tokenizer, as the engine reads them: comments and strings
// are what they are, escapes are undone, and `url(` hidden in either is no url.

// Functions whose strings name something to load: url("…"), src("…"),
// image-set("a.png" 1x) and its prefixed form, image(), cross-fade(), filter().
const LOADING_FUNCTIONS = new Set([
  'url',
  'src',
  'image',
  'image-set',
  '-webkit-image-set',
  'cross-fade',
  '-webkit-cross-fade',
  'filter',
  '-webkit-filter',
])
// Functions whose value is known only once the engine substitutes it: inside
// a loading function they could hand it a string this check never sees.
const SUBSTITUTING_FUNCTION = (name) =>
  ['var', 'env', 'attr', 'inherit'].includes(name) || name.startsWith('--')
const OPENERS = new Set([
  TokenType.Function,
  TokenType.OpenParen,
  TokenType.OpenSquare,
  TokenType.OpenCurly,
])
const CLOSERS = new Set([TokenType.CloseParen, TokenType.CloseSquare, TokenType.CloseCurly])

function cssUrlAllowed(url) {
  return sameDocumentFragment(url) || serviceUrlAllowed(url)
}

// False when the CSS text names anything to load that the page may not load,
// or leaves a block open (whose end another declaration could supply).
export function cssUrlsAllowed(value) {
  let tokens
  try {
    tokens = tokenize({ css: String(value ?? '') })
  } catch {
    return false
  }
  // The blocks and functions open at each token: [closing token type, function name].
  const open = []
  const loading = () => open.some(([, name]) => LOADING_FUNCTIONS.has(name))
  for (const [type, , , , data] of tokens) {
    if (type === TokenType.BadURL) return false
    if (type === TokenType.URL && !cssUrlAllowed(data.value)) return false
    if (type === TokenType.String && loading() && open.at(-1)[1] !== 'type') {
      // A string inside image-set's type() is a media type, not a URL.
      if (!cssUrlAllowed(data.value)) return false
    }
    if (OPENERS.has(type)) {
      const name = type === TokenType.Function ? data.value.toLowerCase() : ''
      if (name && loading() && SUBSTITUTING_FUNCTION(name)) return false
      open.push([mirrorVariantType(type === TokenType.Function ? TokenType.OpenParen : type), name])
    } else if (CLOSERS.has(type) && open.at(-1)?.[0] === type) {
      open.pop()
    }
  }
  return open.length === 0
}

// SVG attributes that take CSS values with url().
const CSS_ATTRS = new Set([
  'style',
  'color-profile',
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
    // Inside SVG an href names another element of the same picture.
    if (node.namespaceURI === SVG_NS) return sameDocumentFragment(value) ? undefined : false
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
    // DOMPurify hands over a trimmed copy (without no-break and other Unicode
    // spaces, which the URL parser keeps) yet leaves a force-kept attribute as
    // written: both must pass.
    const written = node.getAttribute(data.attrName) ?? data.attrValue
    const verdicts = [data.attrValue, written].map((value) =>
      attributeVerdict(node, tag, data.attrName, value),
    )
    if (verdicts.includes(false)) data.keepAttr = false
    else if (verdicts.every((verdict) => verdict === true)) data.forceKeepAttr = true
  })
  purifier.addHook('afterSanitizeAttributes', (node) => {
    if (!LINK_TAGS.has(node.nodeName.toLowerCase())) return
    const href = linkHref(node)
    // A mail link keeps only what the mail program may be asked for.
    const opened = openerUrl(href)
    if (opened !== href) {
      if (node.hasAttribute('href')) node.setAttribute('href', opened)
      else node.setAttributeNS(XLINK_NS, 'xlink:href', opened)
    }
    // The service's links open outside the program (in a new window, which
    // the shell hands to its opener); any other link keeps no target.
    if (isExternalLink(href)) {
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
