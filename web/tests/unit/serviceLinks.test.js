// @vitest-environment jsdom
import { JSDOM } from 'jsdom'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import ServiceHtml from '@/components/panels/ServiceHtml.vue'
import { handleServiceLinkClick } from '@/services/html/linkClicks'
import { installFakeShell } from '../support/fakeShell'

// Each link kind the service's HTML may hold, and the element a pointer lands on.
const LINK_KINDS = [
  ['a', (href) => `<a href="${href}">link</a>`, 'a'],
  [
    'area',
    (href) =>
      `<img src="https://c.example/m.png" usemap="#m"><map name="m"><area shape="rect" coords="0,0,9,9" href="${href}"></map>`,
    'area',
  ],
  [
    'svg a',
    (href) => `<svg><a href="${href}"><rect width="5" height="5"></rect></a></svg>`,
    'rect',
  ],
  [
    'svg a by xlink:href alone',
    (href) => `<svg><a xlink:href="${href}"><text>t</text></a></svg>`,
    'text',
  ],
]

// Where a link leads: 'app' for anywhere in the program, 'scroll' for a place in the
// same page, else the URL the opener must get.
const HREFS = [
  ['an app route', '/home?view=settings', 'app'],
  ['a relative path', 'settings', 'app'],
  ['the app by its own URL', 'veyo-app://localhost/home', 'app'],
  ['another route with a fragment', '/home?view=guide#muc', 'app'],
  ['https with a blank in its scheme', 'https ://x.example/../../home', 'app'],
  ['https with a control character in its scheme', 'ht&#1;tps://x.example/home', 'app'],
  ['a script URL', 'javascript:window.pwned=1', 'app'],
  ['https', 'https://orvane.vn/x', 'https://orvane.vn/x'],
  ['http with a tab inside', 'ht&#9;tp://orvane.vn/y', 'http://orvane.vn/y'],
  ['mailto', 'mailto:hotro@orvane.vn', 'mailto:hotro@orvane.vn'],
  [
    'mailto asking for an attachment',
    'mailto:hotro@orvane.vn?subject=Ch%C3%A0o&amp;attach=/home/gv/a.pdf',
    'mailto:hotro@orvane.vn?subject=Ch%C3%A0o',
  ],
  ['tel', 'tel:19006868', 'tel:19006868'],
  ['a place in the page', '#muc-2', 'scroll'],
]

const ACTIVATIONS = [
  ['click or Enter', 'click', {}],
  ['Ctrl+click', 'click', { ctrlKey: true }],
  ['Shift+click', 'click', { shiftKey: true }],
  ['Alt+click', 'click', { altKey: true }],
  ['Super+click', 'click', { metaKey: true }],
  [
    'Ctrl+Alt+Shift+Super+click',
    'click',
    { ctrlKey: true, altKey: true, shiftKey: true, metaKey: true },
  ],
  ['middle click', 'auxclick', { button: 1 }],
  ['Alt+middle click', 'auxclick', { button: 1, altKey: true }],
  ['Super+middle click', 'auxclick', { button: 1, metaKey: true }],
  ['right click', 'auxclick', { button: 2 }],
  ['a middle click sent as a click', 'click', { button: 1 }],
  ['the menu on the link', 'contextmenu', { button: 2 }],
]

// What a teacher meets for each activation: "opens URL" (the opener got it and the
// page stayed), "stays" (nothing happened), or "engine" (left to the engine: it
// scrolls to the place in the page, or shows its menu).
function expected(leadsTo) {
  return Object.fromEntries(
    ACTIVATIONS.map(([name, type, init]) => {
      const plain = !init.ctrlKey && !init.shiftKey && !init.altKey && !init.metaKey
      const external = leadsTo !== 'app' && leadsTo !== 'scroll'
      if (type === 'contextmenu') return [name, external ? 'engine' : 'stays']
      if (leadsTo === 'scroll') {
        return [name, type === 'click' && !init.button && plain ? 'engine' : 'stays']
      }
      const opens = type === 'auxclick' ? init.button === 1 : !init.button
      return [name, external && opens ? `opens ${leadsTo}` : 'stays']
    }),
  )
}

let fake
afterEach(() => {
  fake?.uninstall()
  fake = null
  vi.restoreAllMocks()
  document.body.innerHTML = ''
})

// A fake shell whose opener writes down what it gets.
function shellOpener() {
  const opened = []
  fake = installFakeShell({
    'plugin:opener|open_url': ({ url }) => {
      opened.push(url)
      return null
    },
  })
  return opened
}

// The outcome of each activation on `target` inside `box`, where the handler listens.
async function outcomes(target, opened) {
  const view = target.ownerDocument.defaultView
  const met = {}
  for (const [name, type, init] of ACTIVATIONS) {
    opened.length = 0
    const event = new view.MouseEvent(type, { bubbles: true, cancelable: true, button: 0, ...init })
    target.dispatchEvent(event)
    await Promise.resolve()
    met[name] =
      opened.length > 0 ? `opens ${opened.join(' ')}` : event.defaultPrevented ? 'stays' : 'engine'
  }
  return met
}

describe('a service link in the program never takes the app page anywhere', () => {
  // The program's page, on the app's own scheme, at a route with a query.
  const page = new JSDOM('<div id="box"></div>', { url: 'veyo-app://localhost/home?view=contact' })
  const box = page.window.document.getElementById('box')
  for (const type of ['click', 'auxclick', 'contextmenu']) {
    box.addEventListener(type, handleServiceLinkClick)
  }

  const cases = LINK_KINDS.flatMap(([kind, html, target]) =>
    HREFS.map(([name, href, leadsTo]) => [kind, name, html(href), target, leadsTo]),
  )
  it.each(cases)('%s, %s', async (_kind, _name, html, target, leadsTo) => {
    const opened = shellOpener()
    box.innerHTML = html
    expect(await outcomes(box.querySelector(target), opened)).toEqual(expected(leadsTo))
  })
})

describe('ServiceHtml', () => {
  it('inserts only cleaned HTML, and hands its links over for every button', async () => {
    const opened = shellOpener()
    const wrapper = mount(ServiceHtml, {
      attachTo: document.body,
      props: {
        html: '<p onclick="x()">a<script>window.pwned=1</script> <a href="https://orvane.vn/x">w</a> <a href="/home">r</a></p>',
      },
    })
    expect(wrapper.html()).not.toMatch(/script|onclick/)
    const [external, app] = wrapper.element.querySelectorAll('a')
    expect(await outcomes(external, opened)).toEqual(expected('https://orvane.vn/x'))
    expect(await outcomes(app, opened)).toEqual(expected('app'))
  })

  it("in a browser build counts the page's own origin as the app's, and opens the rest in a new window", async () => {
    const opened = []
    vi.spyOn(window, 'open').mockImplementation((url, target, features) => {
      opened.push(`${url} ${target} ${features}`)
      return null
    })
    const wrapper = mount(ServiceHtml, {
      attachTo: document.body,
      props: {
        html: `<a href="https://orvane.vn/x">w</a><a href="/home">r</a><a href="${location.origin}/login">o</a>`,
      },
    })
    const [external, relative, own] = wrapper.element.querySelectorAll('a')
    expect(await outcomes(external, opened)).toEqual(
      expected('https://orvane.vn/x _blank noopener,noreferrer'),
    )
    expect(await outcomes(relative, opened)).toEqual(expected('app'))
    expect(await outcomes(own, opened)).toEqual(expected('app'))
  })
})
