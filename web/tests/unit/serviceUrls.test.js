import { describe, expect, it } from 'vitest'
import { serviceUrlAllowed } from '@/services/html/serviceUrls'

const dev = { profile: 'dev', apiBaseUrl: 'http://127.0.0.1:8787' }
const sameOrigin = { profile: 'dev', apiBaseUrl: 'same-origin' }
const release = { profile: 'release', apiBaseUrl: 'https://api.example.vn' }

describe('serviceUrlAllowed', () => {
  it.each([
    ['https://cdn.example.vn/a.png', dev, true],
    ['  HTTPS://cdn.example.vn/a.png', dev, true],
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
    ['', dev, false],
    [null, dev, false],
    [42, dev, false],
  ])('%s (%s) → %s', (url, config, allowed) => {
    expect(serviceUrlAllowed(url, config)).toBe(allowed)
  })
})
