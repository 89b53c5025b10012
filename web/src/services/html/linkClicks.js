import { invokeCommand, isDesktopShell } from '@/native/shell'
import { isExternalLink, linkHref } from './sanitize'

// The link kinds the cleaner keeps: HTML `a`, image-map `area`, and SVG `a`.
function linkAt(target, within) {
  let el = target?.closest?.('a, area') ?? null
  while (el && linkHref(el) === null) el = el.parentElement?.closest('a, area') ?? null
  if (!el || (within && !within.contains(el))) return null
  return el
}

function absolute(href, el) {
  try {
    return new URL(href.trim(), el.baseURI).href
  } catch {
    return href
  }
}

// Clicks on links inside the service's HTML. Inside the shell an http, https,
// mailto or tel link opened in a new window (target "_blank", which the
// cleaner gives every such link, or a click with Ctrl or Shift) goes to the
// shell's opener, so it opens in the system's default handler. No other link
// may take the page away from the program; in-page anchors still scroll.
export function handleServiceLinkClick(event) {
  if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return
  const link = linkAt(event.target, event.currentTarget)
  if (!link) return
  const href = linkHref(link)
  if (isExternalLink(href)) {
    const newWindow = link.getAttribute('target') === '_blank' || event.ctrlKey || event.shiftKey
    if (!newWindow) {
      event.preventDefault()
      return
    }
    if (!isDesktopShell()) return
    event.preventDefault()
    invokeCommand('plugin:opener|open_url', { url: absolute(href, link) }).catch((error) =>
      console.warn('[links] could not open', href, error),
    )
    return
  }
  if (href.startsWith('#')) return
  event.preventDefault()
}
