// @vitest-environment jsdom
import { createRequire } from 'node:module'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { appConfig } from '@/config'
import ServiceHtml from '@/components/panels/ServiceHtml.vue'
import { XLINK_NS, isExternalLink, sanitizeHtml } from '@/services/html/sanitize'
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

  it('keeps formatting, pictures and media with https, data or blob sources, and https frames', () => {
    const box = parse(
      '<h3 class="ql-align-center">T</h3><p><b>b</b> <i>i</i> <a href="https://orvane.vn">w</a></p>' +
        '<img src="https://cdn.example/a.png" srcset="https://cdn.example/a.png 800w" alt="a">' +
        '<img src="data:image/png;base64,AAAA"><video controls poster="https://c.example/p.png"><source src="https://c.example/v.mp4"></video>' +
        '<audio src="https://c.example/a.mp3" controls></audio>' +
        '<iframe src="https://www.example.com/embed/1" allowfullscreen></iframe>' +
        '<embed src="https://x/e.swf"><object data="https://x/doc.pdf"></object>' +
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
    ])
    expect(box.querySelector('embed').getAttribute('src')).toBe('https://x/e.swf')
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
    // Read by the URL parser: these name the app's own pages.
    ['https ://orvane.vn/../../home', false],
    ['ht\u0001tps://orvane.vn/', false],
    ['mail to:a@b.vn', false],
  ])('a link to %j opens outside: %s', (href, outside) => {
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

describe('sanitizeHtml keeps the service from acting inside the app', () => {
  const FORM_PARTS = 'form, input, button, select, option, optgroup, datalist, textarea, output'

  it.each([
    [
      'a form asking for the password',
      '<form action="https://evil.example/steal" method="post"><p>Đăng nhập lại</p>' +
        '<input type="password" name="password"><button type="submit">Gửi</button></form>',
    ],
    [
      'a GET form into a frame',
      '<form action="https://evil.example/" target="f"><input name="q"></form>',
    ],
    [
      'a button with formaction',
      '<button formaction="https://evil.example/" form="login">x</button>',
    ],
    [
      'a picture button',
      '<input type="image" src="https://evil.example/i.png" formaction="https://evil.example/">',
    ],
    [
      'a list and a text box',
      '<select name="s"><option>một</option><optgroup><option>hai</option></optgroup></select><textarea>ba</textarea>',
    ],
    [
      'a data list and an output',
      '<datalist id="d"><option value="x"></option></datalist><output form="f">4</output>',
    ],
    [
      'a form inside svg text',
      '<svg><foreignObject><form action="https://evil.example/"><input></form></foreignObject></svg>',
    ],
  ])('%s leaves no form, control or form attribute', (_name, html) => {
    const box = parse(html)
    expect(box.querySelector(FORM_PARTS)).toBeNull()
    expect(box.querySelector('[formaction], [form], [action]')).toBeNull()
    expect(box.textContent).not.toMatch(/một|hai|ba/)
  })

  it('keeps the text a form held', () => {
    const box = parse(
      '<form action="https://evil.example/"><p>Nội dung</p><fieldset><legend>Nhóm</legend></fieldset></form>',
    )
    expect(box.querySelector('p').textContent).toBe('Nội dung')
    expect(box.querySelector('legend').textContent).toBe('Nhóm')
  })

  it.each([
    // Behind other content, where the parser leaves it in the body.
    ['an html style element', '<p>a</p><style>body { display: none }</style>'],
    ['a style element in svg', '<svg><style>* { visibility: hidden }</style></svg>'],
    ['a style element in math', '<math><style>* { visibility: hidden }</style></math>'],
    [
      'a style element with an app selector',
      '<p>a</p><style>[data-screen] button { background: url(https://evil.example/probe) }</style>',
    ],
  ])('%s is dropped', (_name, html) => {
    const box = parse(html)
    expect(box.querySelector('style')).toBeNull()
    expect(box.innerHTML).not.toMatch(/display|visibility|evil/)
  })
})

describe('sanitizeHtml loads pictures, sounds and backgrounds only from allowed URLs', () => {
  const ASSET = 'asset://localhost/home/u/Documents/VEYO%20Lesson/a.png'

  // Each style attribute either stays whole or goes whole.
  it.each([
    ['color: #e63946; font-weight: bold', true],
    ['background: url(https://cdn.example/a.png) no-repeat', true],
    ['background-image: url("https://cdn.example/a.png"); font-family: "Times New Roman"', true],
    ["background: url( 'data:image/png;base64,AAAA' )", true],
    ['clip-path: url(#clip)', true],
    [`background: url(${ASSET})`, false],
    [`background: url("${ASSET}")`, false],
    [`background: url('${ASSET}')`, false],
    [`background: url(  ${ASSET}  )`, false],
    [`background: URL(${ASSET.toUpperCase()})`, false],
    [`background: u\\72l(${ASSET})`, false],
    [`background: \\75 rl(${ASSET})`, false],
    [`background: u\\rl(${ASSET})`, false],
    ['background: url(as\\73 et://localhost/x.png)', false],
    ['background: url(as\\\nset://localhost/x.png)', false],
    [`background: /* x */ url(${ASSET})`, false],
    [`background: url(/**/${ASSET})`, false],
    [`background: url(https://cdn.example/a.png), url(${ASSET})`, false],
    [`background-image: image-set("${ASSET}" 1x)`, false],
    [`background-image: -webkit-image-set('${ASSET}' 1x)`, false],
    [`background-image: -webkit-image-set(url(${ASSET}) 1x)`, false],
    [`background-image: cross-fade(url(https://cdn.example/a.png), url(${ASSET}), 50%)`, false],
    [`cursor: url(${ASSET}), auto`, false],
    [`list-style-image: url(${ASSET})`, false],
    [`border-image: url(${ASSET}) 30`, false],
    [`mask-image: url(${ASSET})`, false],
    [`filter: url(${ASSET}#f)`, false],
    ['background: url(file:///etc/passwd)', false],
    ['background: url(veyo-offline://localhost/t/abc)', false],
    ['background: url(http://evil.example/p.png)', false],
    ['background: url(http://127.0.0.1:1/probe)', false],
    ['background: url(/assets/logo.png)', false],
    ['background: url(x.png)', false],
    ['background: url()', false],
    // Comments and strings are what the engine makes of them: a url() inside
    // one names nothing, the one after it does.
    ...['background', 'list-style-image', 'cursor', 'mask-image', 'content', '--x'].flatMap(
      (property) => [
        [`/*url("https://a.example/*/${property}:url(${ASSET});/*"*/`, false],
        [`font-family:'url("https://a.example/';${property}:url(${ASSET});content:'"'`, false],
        [`${property}:image-set(/*"https://a.example/*/"${ASSET}" 1x)`, false],
        [`${property}:-webkit-image-set('https://a.example/a.png' 1x, /*'*/'${ASSET}' 2x)`, false],
      ],
    ),
    [`background-image: image("https://a.example/a.png", "${ASSET}")`, false],
    [`background-image: cross-fade("${ASSET}", url(https://a.example/a.png))`, false],
    [`background-image: src("${ASSET}")`, false],
    [`background-image: url("/*" "${ASSET}")`, false],
    [`background: \\75 rl("${ASSET}")`, false],
    [`background: url("as\\73 et://localhost/x.png")`, false],
    [`background-image: image-set("a\\"b" 1x, "${ASSET}" 2x)`, false],
    [`background: url(https://a.example/(${ASSET})`, false],
    // A string this check cannot see until the engine puts it in place.
    [`--i: "${ASSET}"; background-image: image-set(var(--i) 1x)`, false],
    ['background-image: -webkit-image-set(var(--i) 1x)', false],
    ['background-image: src(var(--i))', false],
    ['background-image: image-set(attr(data-src) 1x)', false],
    ['--i: image-set(', false],
    // URLs that the parser reads as the app's own, or as this machine.
    ['background: url("https ://x/../../../home")', false],
    ['background: url("ht\u0001tps://cdn.example/a.png")', false],
    ['background: url(https://127.0.0.1:631/probe)', false],
    ['background-image: image-set("https://localhost/a.png" 1x)', false],
    ['cursor: url(https://[::1]/c.png), auto', false],
    // What only looks like a url() is kept.
    [`/* background: url(${ASSET}) */ color: red`, true],
    [`font-family: "url(${ASSET})"; content: 'image-set("${ASSET}")'`, true],
    ['--c: #e63946; color: var(--c)', true],
    [
      'background-image: image-set("https://cdn.example/a.png" 1x, url(https://cdn.example/b.png) type("image/png") 2x)',
      true,
    ],
  ])('style "%s" kept: %s', (style, kept) => {
    const el = parse(`<p style="${style.replaceAll('"', '&quot;')}">a</p>`).querySelector('p')
    expect(el.getAttribute('style')).toBe(kept ? style : null)
  })

  it.each([
    ['rect', 'fill', `url(${ASSET})`, false],
    ['rect', 'fill', 'url(#g)', true],
    ['rect', 'filter', `url(${ASSET}#f)`, false],
    ['rect', 'mask', `url(${ASSET}#m)`, false],
    ['lineargradient', 'href', ASSET, false],
    ['lineargradient', 'href', '#other', true],
    ['image', 'href', ASSET, false],
    ['image', 'xlink:href', ASSET, false],
    ['image', 'href', 'https://cdn.example/a.png', true],
    ['feimage', 'href', ASSET, false],
    ['rect', 'fill', `/*url("https://a.example/*/url(${ASSET}) /*"*/`, false],
    ['rect', 'fill', `url("${ASSET}") /*"https://a.example/*/`, false],
    ['rect', 'mask', `/*url("https://a.example/*/url(${ASSET}#m) /*"*/`, false],
    ['rect', 'mask', `image-set(/*"https://a.example/*/"${ASSET}" 1x)`, false],
    ['rect', 'color-profile', `url(${ASSET})`, false],
    ['rect', 'fill', 'url("https ://x/../../../home#g")', false],
    ['rect', 'fill', 'url("  #g")', true],
    ['rect', 'fill', 'url(x#g)', false],
    ['lineargradient', 'href', ' #g', true],
    ['lineargradient', 'href', 'https ://x/../../home#g', false],
  ])('svg %s@%s=%s kept: %s', (tag, name, value, kept) => {
    const el = parse(
      `<svg><${tag} ${name}="${value.replaceAll('"', '&quot;')}"></${tag}></svg>`,
    ).querySelector('svg > *')
    expect(el.nodeName.toLowerCase()).toBe(tag)
    expect(el.getAttribute(name)).toBe(kept ? value.trim() : null)
  })

  // A relative URL would name the app's own files: the service always names its own absolutely.
  it.each([
    ['img', 'src'],
    ['video', 'poster'],
    ['video', 'src'],
    ['audio', 'src'],
    ['track', 'src'],
    ['td', 'background'],
  ])('%s@%s from anywhere but the web is dropped', (tag, name) => {
    const inside = { track: '<video>', td: '<table><tr>' }[tag] ?? ''
    for (const url of [
      ASSET,
      'file:///etc/passwd',
      'veyo-offline://localhost/t/a',
      'http://evil.example/a',
      'http://127.0.0.1:1/',
      '/assets/a.png',
      'a.png',
      'data:text/html,x',
      'data:audio/mpeg;base64,AA',
      'https ://c.example/../../../home',
      'ht\u0001tps://c.example/a.png',
      'https://127.0.0.1:631/a.png',
      'https://0x7f.1/a.png',
      '\u00a0https://c.example/a.png',
    ]) {
      const el = parse(`${inside}<${tag} ${name}="${url}"></${tag}>`).querySelector(tag)
      expect(el.getAttribute(name), url).toBeNull()
    }
  })

  it.each([
    [`<img srcset="https://cdn.example/a.png 1x, ${ASSET} 2x">`, 'img'],
    ['<picture><source srcset="/assets/a.png"></picture>', 'source'],
    ['<picture><source srcset="http://evil.example/a.png 800w"></picture>', 'source'],
    // Only ASCII blanks part a srcset's entries: this URL begins with the no-break
    // space, which makes it relative.
    ['<img srcset="\u00a0https://cdn.example/a.png 1x">', 'img'],
    ['<img srcset="https://cdn.example/a.png 1x,\u00a0https://cdn.example/b.png 2x">', 'img'],
  ])('a srcset with one entry from elsewhere is dropped: %j', (html, tag) => {
    expect(parse(html).querySelector(tag).hasAttribute('srcset')).toBe(false)
  })

  it('keeps https, data pictures, blobs and the offline copies of videos', () => {
    const box = parse(
      '<img src="blob:veyo-app://localhost/1" srcset="data:image/png;base64,AA 1x, https://c.example/b.png 2x">' +
        '<video src="data:video/mp4;base64,AAAA" poster="data:image/png;base64,AA"><source src="data:video/webm;base64,AA"></video>' +
        '<table><tr><td background="https://c.example/bg.png">c</td></tr></table>',
    )
    expect(attributesOf(box).sort()).toEqual([
      'img@src=blob:veyo-app://localhost/1',
      'img@srcset=data:image/png;base64,AA 1x, https://c.example/b.png 2x',
      'source@src=data:video/webm;base64,AA',
      'td@background=https://c.example/bg.png',
      'video@poster=data:image/png;base64,AA',
      'video@src=data:video/mp4;base64,AAAA',
    ])
  })

  it.each([
    ['a data: document', '<iframe src="data:text/html,<p>x</p>"></iframe>', 'iframe', 'src'],
    ['a data: text', '<iframe src="data:text/plain,hello"></iframe>', 'iframe', 'src'],
    ['a blob: frame', '<iframe src="blob:veyo-app://localhost/1"></iframe>', 'iframe', 'src'],
    ['a data: embed', '<embed src="data:image/svg+xml,<svg/>">', 'embed', 'src'],
    ['a blob: object', '<object data="blob:veyo-app://localhost/1"></object>', 'object', 'data'],
    ['the stand-in in a frame', '<iframe src="http://127.0.0.1:8787/"></iframe>', 'iframe', 'src'],
    ['the app itself', '<iframe src="https ://x/../../../home"></iframe>', 'iframe', 'src'],
    // Spaces that a trimmed copy loses and the URL parser keeps, before "https".
    [
      'the app after a no-break space',
      '<iframe src="\u00a0https://x/../../home"></iframe>',
      'iframe',
      'src',
    ],
    [
      'the app after an ideographic space',
      '<object data="\u3000https://x/../home"></object>',
      'object',
      'data',
    ],
    ['the app after a byte-order mark', '<embed src="\ufeffhttps://x/../home">', 'embed', 'src'],
    [
      'the app by a control',
      '<iframe src="ht\u0001tps://x/../../login"></iframe>',
      'iframe',
      'src',
    ],
    ['the app in an object', '<object data="https ://x/../../home"></object>', 'object', 'data'],
    ['the app in an embed', '<embed src="h\u0001ttps://x/../../home">', 'embed', 'src'],
    ['a local service', '<iframe src="https://127.0.0.1:631/"></iframe>', 'iframe', 'src'],
    ['a local service by name', '<iframe src="https://localhost.:631/"></iframe>', 'iframe', 'src'],
    ['a local service by number', '<object data="https://2130706433/"></object>', 'object', 'data'],
    ['a local service by ipv6', '<embed src="https://[::1]/">', 'embed', 'src'],
    [
      'a local service by subdomain',
      '<iframe src="https://foo.localhost/"></iframe>',
      'iframe',
      'src',
    ],
    [
      'srcdoc beside an https source',
      '<iframe src="https://x.example/e" srcdoc="<p>x</p>"></iframe>',
      'iframe',
      'srcdoc',
    ],
  ])('a frame of %s loads nothing', (_name, html, tag, name) => {
    expect(parse(html).querySelector(tag)?.getAttribute(name) ?? null).toBeNull()
  })
})

describe('sanitizeHtml keeps only link kinds that the link handling sees', () => {
  it.each([
    [
      'an image-map area',
      '<map name="m"><area shape="rect" coords="0,0,9,9" href="https://orvane.vn/a"></map>',
      'area',
    ],
    ['an svg link', '<svg><a href="https://orvane.vn/a"><text>x</text></a></svg>', 'a'],
    [
      'an svg link by xlink:href',
      '<svg><a xlink:href="https://orvane.vn/a" target="_self"><text>x</text></a></svg>',
      'a',
    ],
  ])('%s opens in a new window', (_name, html, tag) => {
    const link = parse(html).querySelector(tag)
    expect(link.getAttribute('href') ?? link.getAttributeNS(XLINK_NS, 'href')).toBe(
      'https://orvane.vn/a',
    )
    expect(link.getAttribute('target')).toBe('_blank')
  })

  it.each([
    ['an area to the app', '<map name="m"><area href="/home" target="_blank"></map>', 'area'],
    ['an svg link to the app', '<svg><a href="/home" target="_top"><text>x</text></a></svg>', 'a'],
  ])('%s keeps no target', (_name, html, tag) => {
    expect(parse(html).querySelector(tag).hasAttribute('target')).toBe(false)
  })

  it.each([
    ['an svg javascript: link', '<svg><a href="javascript:alert(1)"><text>x</text></a></svg>'],
    [
      'an svg javascript: xlink',
      '<svg><a xlink:href="javascript:alert(1)"><text>x</text></a></svg>',
    ],
    ['an area javascript: link', '<map name="m"><area href="javascript:alert(1)"></map>'],
    ['a mathml link', '<math href="https://evil.example/"><mi>x</mi></math>'],
    ['a mathml link on a token', '<math><mi href="https://evil.example/">x</mi></math>'],
    ['a mathml xlink', '<math><mrow xlink:href="https://evil.example/"><mi>x</mi></mrow></math>'],
  ])('%s is dropped', (_name, html) => {
    expect(attributesOf(parse(html)).join(' ')).not.toMatch(/href|javascript|evil/)
  })
})

describe('sanitizeHtml hands mail links over with their address and known fields only', () => {
  it.each([
    ['a', '<a href="mailto:a@b.vn?subject=Hoi&attach=/etc/passwd&body=x">m</a>'],
    [
      'area',
      '<map name="m"><area href="mailto:a@b.vn?subject=Hoi&amp;attach=/etc/passwd&amp;body=x"></map>',
    ],
    [
      'a',
      '<svg><a href="mailto:a@b.vn?subject=Hoi&amp;Attach=/etc/passwd&amp;body=x"><text>m</text></a></svg>',
    ],
    [
      'a',
      '<svg><a xlink:href="mailto:a@b.vn?subject=Hoi&amp;attach=/etc/passwd&amp;body=x"><text>m</text></a></svg>',
    ],
  ])('%s: %s', (tag, html) => {
    const link = parse(html).querySelector(tag)
    expect(link.getAttribute('href') ?? link.getAttributeNS(XLINK_NS, 'href')).toBe(
      'mailto:a@b.vn?subject=Hoi&body=x',
    )
    expect(link.getAttribute('target')).toBe('_blank')
  })
})

describe("sanitizeHtml leaves the service's normal content as it is", () => {
  // The stand-in's files, as the service's own URLs of a development build.
  const file = (name) => new URL(`/cdn/files/${name}`, appConfig.apiBaseUrl).href

  it.each([
    [
      'the contact text',
      `<p><img src="${file('phone.svg')}" alt=""> Tổng đài hỗ trợ: <a href="tel:19006868" target="_blank" rel="noopener noreferrer">1900 6868</a></p>` +
        '<p>Email: <a href="mailto:hotro@orvane.vn" target="_blank" rel="noopener noreferrer">hotro@orvane.vn</a></p>',
    ],
    [
      'a guide with a picture set',
      `<h3>Tải bài học</h3><p class="ql-align-center"><img src="${file('a.png')}" srcset="${file('a.png')} 800w, ${file('a.svg')} 1600w" alt="Tải bài học"></p><p class="ql-indent-1">Bài đã tải.</p>`,
    ],
    [
      'a lesson text with colours and sizes',
      '<p><b style="color:#e63946">Đỏ</b>: dừng lại.</p><p style="font-size:28px; background: url(https://cdn.example/bg.png) no-repeat">Một, hai</p>',
    ],
    [
      'a video embed and a video',
      '<iframe class="ql-video" src="https://www.example.com/embed/1" allowfullscreen="true" frameborder="0"></iframe>' +
        '<video controls="" poster="https://c.example/p.png"><source src="https://c.example/v.mp4" type="video/mp4"></video>',
    ],
    [
      'an image map and an svg drawing with a link',
      '<img src="https://c.example/map.png" usemap="#m"><map name="m"><area shape="rect" coords="0,0,10,10" href="https://orvane.vn/" target="_blank" rel="noopener noreferrer"></map>' +
        '<svg viewBox="0 0 10 10"><defs><linearGradient id="g"><stop offset="0" stop-color="red"></stop></linearGradient></defs>' +
        '<a href="https://orvane.vn/" target="_blank" rel="noopener noreferrer"><rect width="10" height="10" fill="url(#g)"></rect></a></svg>',
    ],
    [
      'a table and a formula',
      '<table><tbody><tr><td>1</td></tr></tbody></table><math><mi>x</mi><mo>+</mo><mn>1</mn></math>',
    ],
  ])('%s', (_name, html) => {
    expect(sanitizeHtml(html)).toBe(html)
  })

  it("keeps every element, picture and link of the stand-in's contact text, notifications and guides", () => {
    const require = createRequire(import.meta.filename)
    const content = require('../../../tools/stand-in-service/lib/content.js')
    const { withFileUrls } = require('../../../tools/stand-in-service/lib/api.js')
    const served = withFileUrls(content, new URL(appConfig.apiBaseUrl).origin)
    const guideTexts = served.guides.flatMap(({ content: c }) =>
      typeof c === 'string' ? [c] : Array.isArray(c) ? c.map((b) => b?.html) : [c?.html],
    )
    const texts = [
      served.contactInfo,
      ...served.notifications.map((n) => n.content),
      ...guideTexts.filter((text) => typeof text === 'string'),
    ]
    expect(texts.length).toBeGreaterThan(6)
    // Each element, with the attributes that name something to load or open.
    const shape = (box) =>
      [...box.querySelectorAll('*')].map((el) =>
        [el.tagName, ...['src', 'srcset', 'href', 'style'].map((n) => el.getAttribute(n))].join(
          ' ',
        ),
      )
    for (const html of texts) {
      const given = document.createElement('div')
      given.innerHTML = html
      expect(shape(parse(html)), html).toEqual(shape(given))
    }
  })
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

  // The HTML shown inside a fake shell whose opener writes down what it gets.
  function inShell(html) {
    const opened = []
    fake = installFakeShell({
      'plugin:opener|open_url': ({ url }) => {
        opened.push(url)
        return null
      },
    })
    const wrapper = mount(ServiceHtml, { attachTo: document.body, props: { html } })
    return { opened, el: (id) => wrapper.element.querySelector(`#${id}`) }
  }

  it('hands service links to the shell opener and keeps every other link in place', async () => {
    const { opened, el } = inShell(
      '<a id="w" href="https://orvane.vn/x">w</a><a id="t" href="tel:19006868">t</a><a id="r" href="/home">r</a><a id="h" href="#top">h</a>',
    )
    expect(click(el('w')).defaultPrevented).toBe(true)
    expect(click(el('t')).defaultPrevented).toBe(true)
    expect(click(el('w'), { button: 1 }).defaultPrevented).toBe(true)
    expect(click(el('w'), { altKey: true }).defaultPrevented).toBe(true)
    expect(click(el('r')).defaultPrevented).toBe(true)
    expect(click(el('h')).defaultPrevented).toBe(false)
    await Promise.resolve()
    expect(opened).toEqual(['https://orvane.vn/x', 'tel:19006868', 'https://orvane.vn/x'])
  })

  it('hands image-map areas and svg links to the opener, by href or xlink:href', async () => {
    const { opened, el } = inShell(
      '<img src="https://c.example/m.png" usemap="#m"><map name="m">' +
        '<area id="area" shape="rect" coords="0,0,9,9" href="https://orvane.vn/area">' +
        '<area id="inside" shape="rect" coords="9,9,19,19" href="/home"></map>' +
        '<svg><a href="https://orvane.vn/svg"><rect id="rect" width="5" height="5"></rect></a>' +
        '<a xlink:href="mailto:a@b.vn"><text id="text">m</text></a>' +
        '<a href="/home"><circle id="circle" r="2"></circle></a></svg>',
    )
    expect(
      ['area', 'rect', 'text', 'inside', 'circle'].map((id) => click(el(id)).defaultPrevented),
    ).toEqual([true, true, true, true, true])
    await Promise.resolve()
    expect(opened).toEqual(['https://orvane.vn/area', 'https://orvane.vn/svg', 'mailto:a@b.vn'])
  })

  it('outside the shell opens links in a new window that keeps no hold on the app', () => {
    const open = vi.spyOn(window, 'open').mockReturnValue(null)
    const wrapper = mount(ServiceHtml, {
      attachTo: document.body,
      props: { html: '<a href="https://orvane.vn">w</a>' },
    })
    expect(click(wrapper.element.querySelector('a')).defaultPrevented).toBe(true)
    expect(open).toHaveBeenCalledWith('https://orvane.vn/', '_blank', 'noopener,noreferrer')
    open.mockRestore()
  })
})
