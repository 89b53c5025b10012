import { invokeCommand, isDesktopShell } from '@/native/shell'
import { EXTERNAL_LINK_SCHEMES, linkHref } from './sanitize'
import { openerUrl, parseServiceUrl } from './serviceUrls'

// The link kinds the cleaner keeps: HTML `a`, image-map `area`, and SVG `a`.
function linkAt(target, within) {
  let el = target?.closest?.('a, area') ?? null
  while (el && linkHref(el) === null) el = el.parentElement?.closest('a, area') ?? null
  if (!el || (within && !within.contains(el))) return null
  return el
}

// Where the link leads, read as the engine reads it (blanks and control
// characters included) against the page's base; null when it leads nowhere.
function destination(link) {
  const href = linkHref(link)
  return href === null ? null : parseServiceUrl(href, link.baseURI)
}

const withoutFragment = (url) => url.split('#')[0]

// What a service link may do: 'scroll' (to a place in this same page), open
// `{ open: url }` outside the program, or nothing (null). A link back into
// the app's own origin (a relative one in a browser build) is the app's, not
// the outside's.
function linkAction(link) {
  const url = destination(link)
  if (!url) return null
  const page = link.ownerDocument.URL
  if (url.href.includes('#') && withoutFragment(url.href) === withoutFragment(page)) {
    return 'scroll'
  }
  if (!EXTERNAL_LINK_SCHEMES.has(url.protocol)) return null
  const here = new URL(page)
  if (url.protocol === here.protocol && url.host === here.host) return null
  return { open: url.href }
}

// The one place a service link leaves the program: inside the shell its
// opener, which hands it to the system's default handler; in a plain browser a
// new window that keeps no hold on the app. A mail link goes with its address
// and known fields only, whatever the cleaner left.
function openOutside(href) {
  const url = openerUrl(href)
  if (!isDesktopShell()) {
    window.open(url, '_blank', 'noopener,noreferrer')
    return
  }
  invokeCommand('plugin:opener|open_url', { url }).catch((error) =>
    console.warn('[links] could not open', url, error),
  )
}

// The button a link opens with: a click is the main button's (or Enter's), an
// auxclick any other button's, and of those only the middle one opens.
function opensWith(event) {
  return event.type === 'auxclick' ? event.button === 1 : event.button === 0
}

// Every activation of a link in the service's HTML: a click with any button
// and modifier, Enter on a focused link (a click too), and the engine's menu
// on a link. Left to the engine, a modified or middle click or the menu's
// "Open Link" reloads the app at the link's route, so it is left nothing. An
// http, https, mailto or tel link opens outside on a main or middle click and
// keeps its menu (for copying the address; the shell refuses the app's frame
// any other document); an in-page anchor still scrolls on a plain click.
export function handleServiceLinkClick(event) {
  if (event.defaultPrevented) return
  const link = linkAt(event.target, event.currentTarget)
  if (!link) return
  const action = linkAction(link)
  if (event.type === 'contextmenu') {
    if (!action?.open) event.preventDefault()
    return
  }
  const plain = !(event.ctrlKey || event.shiftKey || event.altKey || event.metaKey)
  if (action === 'scroll' && event.type === 'click' && event.button === 0 && plain) return
  event.preventDefault()
  if (action?.open && opensWith(event)) openOutside(action.open)
}
