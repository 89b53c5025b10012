import { invokeCommand, isDesktopShell } from '@/native/shell'
import { isExternalLink } from './sanitize'

// Clicks on links inside the service's HTML. Inside the shell an http, https,
// mailto or tel link opened in a new window (target "_blank", which the
// cleaner gives every such link, or a click with Ctrl or Shift) goes to the
// shell's opener, so it opens in the system's default handler. No other link
// may take the page away from the program; in-page anchors still scroll.
export function handleServiceLinkClick(event) {
  if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return
  const anchor = event.target?.closest?.('a[href]')
  if (!anchor || (event.currentTarget && !event.currentTarget.contains(anchor))) return
  const href = anchor.getAttribute('href') ?? ''
  if (isExternalLink(href)) {
    const newWindow = anchor.getAttribute('target') === '_blank' || event.ctrlKey || event.shiftKey
    if (!newWindow) {
      event.preventDefault()
      return
    }
    if (!isDesktopShell()) return
    event.preventDefault()
    invokeCommand('plugin:opener|open_url', { url: anchor.href || href }).catch((error) =>
      console.warn('[links] could not open', href, error),
    )
    return
  }
  if (href.startsWith('#')) return
  event.preventDefault()
}
