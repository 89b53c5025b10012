// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import ServiceHtml from '@/components/panels/ServiceHtml.vue'
import { isExternalLink, sanitizeHtml } from '@/services/html/sanitize'
import { installFakeShell } from '../support/fakeShell'

function parse(html) {
  const box = document.createElement('div')
  box.innerHTML = sanitizeHtml(html)
  return box
}

// Every attribute of every element left, as "tag@name=value".
function attributesOf(box) {
  return [...box.querySelectorAll('*')].flatMap((el) =>
    [...el.attributes].map((a) => `${el.tagName.toLowerCase()}@${a.name}=${a.value}`),
  )
}

describe('sanitizeHtml removes what could run or take over the page', () => {
  it.each([
    ['a script element', '<p>a</p><script>window.pwned=1</script>', 'script'],
    ['a script inside svg', '<svg><script>window.pwned=1</script></svg>', 'script'],
    ['base', '<base href="https://evil.example/"><p>a</p>', 'base'],
    [
      'meta refresh',
      '<meta http-equiv="refresh" content="0;url=https://evil.example"><p>a</p>',
      'meta',
    ],
    ['a form-less template', '<template><script>x</script></template>', 'script'],
    [
      'link to a stylesheet elsewhere',
      '<link rel="stylesheet" href="https://evil.example/x.css">',
      'link',
    ],
  ])('%s', (_name, html, tag) => {
    expect(parse(html).querySelector(tag)).toBeNull()
  })

  it.each([
    ['an onerror handler', '<img src="x.png" onerror="window.pwned=1">'],
    ['an onclick handler', '<p onclick="window.pwned=1">a</p>'],
    ['an svg onload', '<svg onload="window.pwned=1"></svg>'],
    ['a javascript: link', '<a href="javascript:window.pwned=1">a</a>'],
    [
      'a javascript: link hidden by blanks and case',
      '<a href=" JaVa\tScRiPt:window.pwned=1">a</a>',
    ],
    ['a vbscript: link', '<a href="vbscript:msgbox(1)">a</a>'],
    ['a data: html link', '<a href="data:text/html,<script>1</script>">a</a>'],
    ['a javascript: form action', '<form action="javascript:1"><button>a</button></form>'],
    ['a javascript: iframe', '<iframe src="javascript:window.parent.pwned=1"></iframe>'],
    ['an iframe srcdoc', '<iframe srcdoc="<script>parent.pwned=1</script>"></iframe>'],
    ['an http: iframe', '<iframe src="http://evil.example/"></iframe>'],
    ['a file: iframe', '<iframe src="file:///etc/passwd"></iframe>'],
    ['an iframe of the offline scheme', '<iframe src="veyo-offline://localhost/t/abc"></iframe>'],
    ['an iframe of the asset scheme', '<iframe src="asset://localhost/x"></iframe>'],
    ['an iframe of the app itself', '<iframe src="/home"></iframe>'],
    ['an embed of a foreign scheme', '<embed src="ftp://evil.example/x.swf">'],
    ['an object of a javascript: URL', '<object data="javascript:alert(1)"></object>'],
    ['a srcset with a script URL', '<img src="a.png" srcset="a.png 1x, javascript:alert(1) 2x">'],
    ['a srcset with an html data URL', '<img srcset="data:text/html,x 1x">'],
    ['a poster of an html data URL', '<video poster="data:text/html,x"></video>'],
    ['a poster of a script URL', '<video poster="javascript:alert(1)"></video>'],
  ])('%s', (_name, html) => {
    const left = attributesOf(parse(html)).join(' ')
    expect(left).not.toMatch(
      /on[a-z]+=|javascript|vbscript|srcdoc|evil\.example|file:|veyo-offline|asset:|src=\/home|text\/html/i,
    )
  })

  it('keeps formatting, pictures, media and frames with https, data or blob sources', () => {
    const box = parse(
      '<h3 class="ql-align-center">T</h3><p><b>b</b> <i>i</i> <a href="https://orvane.vn">w</a></p>' +
        '<img src="https://cdn.example/a.png" srcset="https://cdn.example/a.png 800w" alt="a">' +
        '<img src="data:image/png;base64,AAAA"><video controls poster="https://c.example/p.png"><source src="https://c.example/v.mp4"></video>' +
        '<audio src="https://c.example/a.mp3" controls></audio>' +
        '<iframe src="https://www.example.com/embed/1" allowfullscreen></iframe>' +
        '<iframe src="data:text/plain,hello"></iframe><embed src="blob:https://x/1"><object data="https://x/doc.pdf"></object>' +
        '<ul><li>one</li></ul><table><tr><td>c</td></tr></table>',
    )
    expect(box.querySelector('h3').className).toBe('ql-align-center')
    expect(box.querySelector('img').getAttribute('srcset')).toBe('https://cdn.example/a.png 800w')
    expect(box.querySelectorAll('img')[1].getAttribute('src')).toBe('data:image/png;base64,AAAA')
    expect(box.querySelector('video').hasAttribute('controls')).toBe(true)
    expect(box.querySelector('source').getAttribute('src')).toBe('https://c.example/v.mp4')
    expect(box.querySelector('audio').getAttribute('src')).toBe('https://c.example/a.mp3')
    const frames = box.querySelectorAll('iframe')
    expect([...frames].map((f) => f.getAttribute('src'))).toEqual([
      'https://www.example.com/embed/1',
      'data:text/plain,hello',
    ])
    expect(box.querySelector('embed').getAttribute('src')).toBe('blob:https://x/1')
    expect(box.querySelector('object').getAttribute('data')).toBe('https://x/doc.pdf')
    expect(box.querySelector('li').textContent).toBe('one')
    expect(box.querySelector('td').textContent).toBe('c')
  })

  it.each([
    ['iframe', 'allow', 'autoplay; fullscreen'],
    ['iframe', 'allowfullscreen', ''],
    ['iframe', 'frameborder', '0'],
    ['object', 'data', 'https://x.example/doc.pdf'],
  ])('keeps %s@%s', (tag, name, value) => {
    const source = tag === 'iframe' ? ' src="https://x.example/embed/1"' : ''
    const el = parse(`<${tag}${source} ${name}="${value}"></${tag}>`).querySelector(tag)
    expect(el.getAttribute(name)).toBe(value)
  })

  // Only these open in the system's own handlers; every other link stays put.
  it.each([
    ['http://orvane.vn/a', true],
    ['HTTPS://orvane.vn/a', true],
    ['mailto:a@b.vn', true],
    ['tel:19006868', true],
    ['ftp://files.example/x', false],
    ['file:///etc/passwd', false],
    ['sms:19006868', false],
    ['blob:https://x/1', false],
    ['data:image/png;base64,AA', false],
    ['veyo-offline://localhost/t/a', false],
    ['/home', false],
  ])('a link to %s opens outside: %s', (href, outside) => {
    expect(isExternalLink(href)).toBe(outside)
    const link = parse(`<a href="${href}" target="_blank">x</a>`).querySelector('a')
    expect(link.getAttribute('target')).toBe(outside ? '_blank' : null)
  })

  it('opens the service links in a new window and takes the target off every other link', () => {
    const box = parse(
      '<a href="https://orvane.vn">w</a><a href="mailto:a@b.vn" target="_self">m</a>' +
        '<a href="tel:19006868">t</a><a href="/home" target="_blank">in</a><a href="#top" target="_top">top</a>',
    )
    const links = [...box.querySelectorAll('a')].map((a) => [
      a.getAttribute('href'),
      a.getAttribute('target'),
      a.getAttribute('rel'),
    ])
    expect(links).toEqual([
      ['https://orvane.vn', '_blank', 'noopener noreferrer'],
      ['mailto:a@b.vn', '_blank', 'noopener noreferrer'],
      ['tel:19006868', '_blank', 'noopener noreferrer'],
      ['/home', null, null],
      ['#top', null, null],
    ])
  })

  it.each([[null], [undefined], [42], [{ html: '<b>x</b>' }], ['']])(
    '%s cleans to nothing',
    (value) => {
      expect(sanitizeHtml(value)).toBe('')
    },
  )
})

describe('ServiceHtml', () => {
  let fake
  afterEach(() => {
    fake?.uninstall()
    fake = null
    document.body.innerHTML = ''
  })

  function click(el, init = {}) {
    const event = new MouseEvent('click', { bubbles: true, cancelable: true, button: 0, ...init })
    el.dispatchEvent(event)
    return event
  }

  it('inserts only cleaned HTML', () => {
    const wrapper = mount(ServiceHtml, {
      props: { html: '<p onclick="x()">a<script>window.pwned=1</script></p>' },
    })
    expect(wrapper.html()).not.toMatch(/script|onclick/)
    expect(wrapper.text()).toBe('a')
  })

  it('hands service links to the shell opener and keeps every other link in place', async () => {
    const opened = []
    fake = installFakeShell({
      'plugin:opener|open_url': ({ url }) => {
        opened.push(url)
        return null
      },
    })
    const wrapper = mount(ServiceHtml, {
      attachTo: document.body,
      props: {
        html: '<a id="w" href="https://orvane.vn/x">w</a><a id="t" href="tel:19006868">t</a><a id="r" href="/home">r</a><a id="h" href="#top">h</a>',
      },
    })
    const el = (id) => wrapper.element.querySelector(`#${id}`)
    expect(click(el('w')).defaultPrevented).toBe(true)
    expect(click(el('t')).defaultPrevented).toBe(true)
    expect(click(el('w'), { button: 1 }).defaultPrevented).toBe(false)
    expect(click(el('w'), { altKey: true }).defaultPrevented).toBe(false)
    expect(click(el('r')).defaultPrevented).toBe(true)
    expect(click(el('h')).defaultPrevented).toBe(false)
    await Promise.resolve()
    expect(opened).toEqual(['https://orvane.vn/x', 'tel:19006868'])
  })

  it('outside the shell leaves new-window links to the browser', () => {
    const wrapper = mount(ServiceHtml, {
      attachTo: document.body,
      props: { html: '<a href="https://orvane.vn">w</a>' },
    })
    expect(click(wrapper.element.querySelector('a')).defaultPrevented).toBe(false)
  })
})
