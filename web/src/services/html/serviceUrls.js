// URLs that come from the service and name something the page loads itself:
// pictures, videos, sounds and backgrounds in style attributes. They may reach
// only the web (https, never this machine), pictures held inline, the page's
// own blobs and, in a development build, the stand-in service. A local scheme
// (asset:, file:) would show the user's own files; a loopback host would reach
// a local service.
//
// Every decision is taken on what the URL parser makes of the text against the
// page's base, as the element that loads it will: a blank or control character
// inside "https" makes the text relative, so it names the app's own files.
import { appConfig } from '@/config'

function pageBase() {
  return globalThis.document?.baseURI ?? globalThis.location?.href
}

// The URL the page would load for this text, or null when it names none.
export function parseServiceUrl(value, base = pageBase()) {
  if (typeof value !== 'string') return null
  try {
    return new URL(value, base)
  } catch {
    return null
  }
}

// True when the URL points into the page's own document (`#id`), which loads
// nothing: SVG paints, masks and clip paths name their elements so.
export function sameDocumentFragment(value) {
  const base = pageBase()
  const url = parseServiceUrl(value, base)
  if (!url || !base) return false
  const at = url.href.indexOf('#')
  return at >= 0 && url.href.slice(0, at) === new URL(base).href.split('#')[0]
}

// Every name of this machine, as the URL parser writes hosts: IPv4 in four
// decimal parts, IPv6 compressed in brackets (mapped IPv4 as [::ffff:7f00:1]),
// names in lower case with any final dot kept.
export function isLoopbackHost(hostname) {
  const host = String(hostname ?? '')
    .toLowerCase()
    .replace(/\.+$/, '')
  if (host === 'localhost' || host.endsWith('.localhost')) return true
  const ipv4 = /^(\d+)\.\d+\.\d+\.\d+$/.exec(host)
  if (ipv4) return ipv4[1] === '127' || host === '0.0.0.0'
  if (host === '[::1]' || host === '[::]') return true
  const mapped = /^\[::ffff:([0-9a-f]{1,4}):([0-9a-f]{1,4})\]$/.exec(host)
  if (!mapped) return false
  const high = Number.parseInt(mapped[1], 16)
  return high >> 8 === 127 || (high === 0 && Number.parseInt(mapped[2], 16) === 0)
}

function standInPort(config) {
  if (config?.profile === 'release') return null
  // A build for browser tests calls the stand-in that serves it.
  const base =
    config?.apiBaseUrl === 'same-origin' && typeof window !== 'undefined'
      ? window.location.origin
      : config?.apiBaseUrl
  try {
    const url = new URL(base ?? '')
    if (url.protocol !== 'http:' || !['127.0.0.1', 'localhost'].includes(url.hostname)) return null
    return url.port || '80'
  } catch {
    return null
  }
}

// The stand-in names its files by whichever loopback name it was asked on.
function isStandIn(url, config) {
  const port = standInPort(config)
  return (
    port !== null &&
    url.protocol === 'http:' &&
    ['127.0.0.1', 'localhost'].includes(url.hostname) &&
    (url.port || '80') === port
  )
}

// Checked on the service's own URL, before the page puts a cached copy in its place.
export function serviceUrlAllowed(value, config = appConfig) {
  const url = parseServiceUrl(value)
  if (!url) return false
  switch (url.protocol) {
    case 'https:':
      return !isLoopbackHost(url.hostname)
    case 'blob:':
      return true
    case 'data:':
      return /^image\//i.test(url.pathname)
    case 'http:':
      return isStandIn(url, config)
    default:
      return false
  }
}

// The service's URL where the page may load it; null (as if absent) where not.
export function loadableServiceUrl(value, config = appConfig) {
  return serviceUrlAllowed(value, config) ? value : null
}

// What a mail link may ask of the mail program: the address, and these fields.
// Others (`attach`, and whatever a mail program reads) could send the user's
// own files along.
const MAIL_FIELDS = new Set(['subject', 'body', 'cc', 'bcc'])

// The URL handed to the system's opener: a mailto: link rebuilt from its
// address and its known fields; any other URL as it is.
export function openerUrl(value) {
  const url = parseServiceUrl(value)
  if (url?.protocol !== 'mailto:') return value
  const fields = url.search
    .slice(1)
    .split('&')
    .flatMap((pair) => {
      const at = pair.indexOf('=')
      if (at < 0) return []
      let name
      try {
        name = decodeURIComponent(pair.slice(0, at)).toLowerCase()
      } catch {
        return []
      }
      return MAIL_FIELDS.has(name) ? [`${name}=${pair.slice(at + 1)}`] : []
    })
  return `mailto:${url.pathname}${fields.length ? `?${fields.join('&')}` : ''}`
}
