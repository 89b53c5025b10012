// URLs that come from the service and name something the page loads itself:
// pictures, videos, sounds and backgrounds in style attributes. They may reach
// only the web (https), pictures held inline, the page's own blobs and, in a
// development build, the stand-in service. A local scheme (asset:, file:) would
// show the user's own files; another loopback port would reach a local service.
import { appConfig } from '@/config'

// The URL as its scheme is read: browsers ignore tabs and line breaks inside
// URLs and leading blanks.
export function compactUrl(value) {
  // eslint-disable-next-line no-control-regex
  return String(value ?? '').replace(/[\u0000-\u0020\u007f]+/g, '')
}

export function schemeOf(value) {
  const match = /^([a-z][a-z0-9+.-]*):/i.exec(compactUrl(value))
  return match ? `${match[1].toLowerCase()}:` : null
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
function isStandIn(text, config) {
  const port = standInPort(config)
  if (port === null) return false
  try {
    const url = new URL(text)
    return (
      url.protocol === 'http:' &&
      ['127.0.0.1', 'localhost'].includes(url.hostname) &&
      (url.port || '80') === port
    )
  } catch {
    return false
  }
}

// Checked on the service's own URL, before the page puts a cached copy in its place.
export function serviceUrlAllowed(value, config = appConfig) {
  if (typeof value !== 'string') return false
  const text = compactUrl(value)
  switch (schemeOf(text)) {
    case 'https:':
    case 'blob:':
      return true
    case 'data:':
      return /^data:image\//i.test(text)
    case 'http:':
      return isStandIn(text, config)
    default:
      return false
  }
}

// The service's URL where the page may load it; null (as if absent) where not.
export function loadableServiceUrl(value, config = appConfig) {
  return serviceUrlAllowed(value, config) ? value : null
}
