import fs from 'node:fs'
import path from 'node:path'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { frameSourceAllowed } from '@/services/html/sanitize'
import {
  isLoopbackHost,
  openerUrl,
  parseServiceUrl,
  serviceUrlAllowed,
} from '@/services/html/serviceUrls'

const dev = { profile: 'dev', apiBaseUrl: 'http://127.0.0.1:8787' }
const sameOrigin = { profile: 'dev', apiBaseUrl: 'same-origin' }
const release = { profile: 'release', apiBaseUrl: 'https://api.example.vn' }

// The window's page, where relative URLs name the app's own files.
function atAppBase() {
  let base
  beforeEach(() => {
    base = document.createElement('base')
    base.href = 'veyo-app://localhost/home?view=contact'
    document.head.append(base)
  })
  afterEach(() => base.remove())
}

describe('serviceUrlAllowed', () => {
  it.each([
    ['https://cdn.example.vn/a.png', dev, true],
    ['  HTTPS://cdn.example.vn/a.png', dev, true],
    ['\u0001https://cdn.example.vn/a.png\n', dev, true],
    ['https://cdn.example.vn/a\tb\n.png', dev, true],
    ['blob:veyo-app://localhost/1234', dev, true],
    ['data:image/png;base64,AAAA', dev, true],
    ['DATA:IMAGE/svg+xml,<svg/>', dev, true],
    ['data:text/html,<p>x</p>', dev, false],
    ['data:video/mp4;base64,AAAA', dev, false],
    ['http://127.0.0.1:8787/cdn/files/a.png', dev, true],
    ['http://localhost:8787/cdn/files/a.png', dev, true],
    ['http://127.0.0.1:8788/', dev, false],
    ['http://127.0.0.1/', dev, false],
    ['http://example.vn/a.png', dev, false],
    ['http://127.0.0.1:8787/cdn/files/a.png', release, false],
    // happy-dom's page stands at localhost:3000
    ['http://localhost:3000/cdn/files/a.png', sameOrigin, true],
    ['http://127.0.0.1:3000/cdn/files/a.png', sameOrigin, true],
    ['http://127.0.0.1:8787/cdn/files/a.png', sameOrigin, false],
    ['asset://localhost/home/u/Documents/x.png', dev, false],
    ['as\tset://localhost/x', dev, false],
    ['file:///etc/passwd', dev, false],
    ['javascript:alert(1)', dev, false],
    ['veyo-offline://localhost/t/abc', dev, false],
    ['/relative/picture.png', dev, false],
    // What the parser reads as relative, whatever a squeezed copy would say.
    ['https ://x/../../../home', dev, false],
    ['ht\u0001tps://cdn.example.vn/a.png', dev, false],
    ['h\u0000ttps://cdn.example.vn/a.png', dev, false],
    ['https\u001f://cdn.example.vn/a.png', dev, false],
    ['https:\u0001//cdn.example.vn/a.png', dev, false],
    // Tabs and line breaks the parser drops wherever they are.
    ['ht\ttps:/\n/cdn.example.vn/a.png', dev, true],
    ['ht tp://127.0.0.1:8787/cdn/files/a.png', dev, false],
    ['blo b:veyo-app://localhost/1', dev, false],
    ['da ta:image/png;base64,AA', dev, false],
    ['', dev, false],
    [null, dev, false],
    [42, dev, false],
  ])('%j (%s) → %s', (url, config, allowed) => {
    expect(serviceUrlAllowed(url, config)).toBe(allowed)
  })

  describe('against the window page', () => {
    atAppBase()

    it.each([
      ['https ://x/../../../home', 'veyo-app://localhost/home'],
      ['ht\u0001tps://x/../../../login', 'veyo-app://localhost/login'],
      ['https\u0020://x/a', 'veyo-app://localhost/https%20://x/a'],
      ['/home?view=settings', 'veyo-app://localhost/home?view=settings'],
      ['cdn/a.png', 'veyo-app://localhost/cdn/a.png'],
    ])("%j is the app's own %s and is refused", (text, resolved) => {
      expect(parseServiceUrl(text).href).toBe(resolved)
      expect(serviceUrlAllowed(text, dev)).toBe(false)
      expect(serviceUrlAllowed(text, sameOrigin)).toBe(false)
      expect(frameSourceAllowed(text)).toBe(false)
    })
  })
})

// One table of the host forms that name this machine, shared with the shell's own
// loopback checks.
describe('this machine by any name', () => {
  const table = JSON.parse(
    fs.readFileSync(
      path.resolve(import.meta.dirname, '../../../tests/data/loopback_hosts.json'),
      'utf8',
    ),
  )

  it('has rows of both kinds', () => {
    expect(table.hosts.filter((row) => row.local).length).toBeGreaterThan(10)
    expect(table.hosts.filter((row) => !row.local).length).toBeGreaterThan(5)
  })

  it.each(table.hosts.map((row) => [row.host, row.local]))(
    '%s is this machine: %s',
    (host, local) => {
      const https = `https://${host}/`
      const http = `http://${host}:631/`
      expect({
        host: isLoopbackHost(new URL(https).hostname),
        https: serviceUrlAllowed(https, dev),
        http: serviceUrlAllowed(http, dev),
        frame: frameSourceAllowed(https),
        httpFrame: frameSourceAllowed(http),
      }).toEqual({ host: local, https: !local, http: false, frame: !local, httpFrame: false })
    },
  )

  it('keeps the stand-in of a development build, at its own port only', () => {
    expect(serviceUrlAllowed('http://127.0.0.1:8787/cdn/files/a.png', dev)).toBe(true)
    expect(serviceUrlAllowed('http://localhost:8787/cdn/files/a.png', dev)).toBe(true)
    expect(serviceUrlAllowed('https://127.0.0.1:8787/cdn/files/a.png', dev)).toBe(false)
    expect(serviceUrlAllowed('http://2130706433:8787/cdn/files/a.png', dev)).toBe(true)
  })
})

describe('openerUrl', () => {
  it.each([
    ['mailto:hotro@orvane.vn', 'mailto:hotro@orvane.vn'],
    [
      'mailto:a@b.vn?subject=Hoi%20bai&body=Xin%20chao&cc=c@d.vn&bcc=e@f.vn',
      'mailto:a@b.vn?subject=Hoi%20bai&body=Xin%20chao&cc=c@d.vn&bcc=e@f.vn',
    ],
    ['mailto:a@b.vn?attach=/etc/passwd', 'mailto:a@b.vn'],
    ['mailto:a@b.vn?subject=x&attach=/home/u/.ssh/id_rsa&body=y', 'mailto:a@b.vn?subject=x&body=y'],
    ['mailto:a@b.vn?ATTACH=/etc/passwd&Attachment=/etc/passwd', 'mailto:a@b.vn'],
    ['mailto:a@b.vn?%61ttach=/etc/passwd&%73ubject=x', 'mailto:a@b.vn?subject=x'],
    ['mailto:a@b.vn?Subject=x&BODY=y', 'mailto:a@b.vn?subject=x&body=y'],
    ['mailto:a@b.vn?to=c@d.vn&in-reply-to=x&x-attach=/p&subject', 'mailto:a@b.vn'],
    [
      'mailto:a@b.vn?subject=a%26attach%3D/etc/passwd',
      'mailto:a@b.vn?subject=a%26attach%3D/etc/passwd',
    ],
    ['mailto:a@b.vn?attach=%2&subject=x&%E0=1', 'mailto:a@b.vn?subject=x'],
    ['mailto:a@b.vn#attach=/etc/passwd', 'mailto:a@b.vn'],
    ['mailto:a@b.vn,c@d.vn?cc=e@f.vn', 'mailto:a@b.vn,c@d.vn?cc=e@f.vn'],
    ['  MAILTO:a@b.vn?attach=/etc/passwd', 'mailto:a@b.vn'],
    ['mail\tto:a@b.vn?attach=/etc/passwd', 'mailto:a@b.vn'],
    ['https://orvane.vn/?attach=/etc/passwd', 'https://orvane.vn/?attach=/etc/passwd'],
    ['tel:19006868', 'tel:19006868'],
  ])('%j → %j', (url, opened) => {
    expect(openerUrl(url)).toBe(opened)
  })
})
