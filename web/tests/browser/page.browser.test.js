// The built page in Chromium against the stand-in service: the browser road,
// and the shell road through a fake page interface with the real contract.
import assert from 'node:assert/strict'
import { mkdirSync } from 'node:fs'
import { join } from 'node:path'
import { after, before, describe, test } from 'node:test'
import { fakeShellInit } from './fakeShell.js'
import { launchBrowser, screensDir, startService, watchPage } from './harness.js'
import { obtainSession } from './session.js'

let service
let browser

before(async () => {
  service = await startService()
  browser = await launchBrowser()
  mkdirSync(screensDir, { recursive: true })
})

after(async () => {
  await browser?.close()
  await service?.close()
})

// The page's policy as the shell sends it, with the service's origin for
// connect-src (the stand-in serves page and API from one origin).
function csp(origin) {
  return [
    "default-src 'self'",
    "script-src 'self'",
    "style-src 'self' 'unsafe-inline'",
    "img-src 'self' blob: data: https: http://127.0.0.1:*",
    "media-src 'self' blob: data: http://127.0.0.1:* https:",
    `connect-src 'self' ${origin} https: http://127.0.0.1:*`,
  ].join('; ')
}

async function newPage({ shell, viewport } = {}) {
  const page = await browser.context.newPage()
  if (viewport) await page.setViewportSize(viewport)
  const log = watchPage(page)
  await page.route('**/*', async (route) => {
    if (route.request().resourceType() !== 'document') return route.continue()
    const response = await route.fetch()
    await route.fulfill({
      response,
      headers: { ...response.headers(), 'content-security-policy': csp(service.url) },
    })
  })
  await page.addInitScript(() => {
    window.__cspViolations = []
    document.addEventListener('securitypolicyviolation', (e) =>
      window.__cspViolations.push(`${e.violatedDirective} ${e.blockedURI}`),
    )
  })
  if (shell) {
    await page.addInitScript(fakeShellInit, {
      fetchAllow: [service.url],
      launchOffsetMs: 4000,
      ...shell,
    })
  }
  return { page, log }
}

const openButton = 'button[aria-label="Mở ứng dụng"]'

describe('browser road', () => {
  test('boots under the CSP, shows the splash, and routes to login', async () => {
    const { page, log } = await newPage()
    await page.goto(`${service.url}/`)
    await page.waitForSelector('[data-testid="splash"]')
    await page.waitForSelector('[data-screen="login"]', { timeout: 15_000 })
    await page.waitForSelector('[data-testid="splash"]', { state: 'detached' })
    const url = new URL(page.url())
    assert.equal(url.pathname, '/login')
    assert.equal(url.searchParams.get('redirect'), '/home')

    assert.deepEqual(await page.evaluate(() => window.__cspViolations), [])
    assert.deepEqual(
      log.filter((l) => l.startsWith('error') || l.startsWith('pageerror')),
      [],
    )
    assert.equal(
      await page.evaluate(() => document.fonts.check('16px "Roboto Variable"', 'Ễ')),
      true,
    )
    await page.close()
  })

  test('the document paints the splash before any script, and the splash view takes its place', async () => {
    // Where each picture stands (its animation taken away), and whether it has loaded.
    const pictures = (page, selector) =>
      page.$$eval(selector, (imgs) =>
        imgs
          .map((img) => {
            img.getAnimations().forEach((a) => a.cancel())
            const r = img.getBoundingClientRect()
            const box = [r.x, r.y, r.width, r.height].map((v) => Math.round(v))
            return { file: new URL(img.src).pathname, box, ready: img.naturalWidth > 0 }
          })
          .sort((a, b) => (a.file + a.box).localeCompare(b.file + b.box)),
      )
    const viewport = { width: 1600, height: 900 }

    const { page: still } = await newPage({ viewport })
    await still.route('**/*.js', (route) => route.abort())
    await still.goto(`${service.url}/`)
    await still.waitForLoadState('load')
    const painted = await pictures(still, '#boot-splash img')
    assert.equal(painted.length, 16)
    assert.ok(
      painted.every((p) => p.ready),
      'every picture loads without a script',
    )
    await still.close()

    const { page } = await newPage({ viewport })
    await page.goto(`${service.url}/`)
    await page.waitForSelector('#boot-splash', { state: 'detached' })
    assert.equal(await page.locator(openButton).count(), 1, 'gone while the splash still waits')
    const shown = await pictures(page, '[data-testid="splash"] img:not(.splash-bar-fill)')
    assert.deepEqual(
      shown.map(({ file, box }) => ({ file, box })),
      painted.map(({ file, box }) => ({ file, box })),
    )
    await page.close()
  })

  test('opens by itself 5000 ms after start', async () => {
    const { page } = await newPage()
    await page.goto(`${service.url}/home`)
    const started = Date.now()
    await page.waitForSelector(openButton)
    await page.waitForSelector(openButton, { state: 'detached', timeout: 15_000 })
    assert.ok(Date.now() - started > 2000, 'the splash waited for its automatic opening')
    await page.waitForSelector('[data-screen="login"]')
    await page.close()
  })

  test('an offline start shows the offline notice once, after the splash', async () => {
    const { page } = await newPage()
    await page.goto(`${service.url}/login`)
    await page.waitForSelector(openButton)
    await browser.context.setOffline(true)
    try {
      assert.equal(await page.isVisible('.alert-backdrop'), false)
      await page.click(openButton)
      const dialog = page.locator('.alert-backdrop')
      await dialog.waitFor()
      assert.match(await dialog.innerText(), /Chế độ Offline/)
      assert.match(
        await dialog.innerText(),
        /Không có kết nối mạng, bạn hiện đang ở chế độ Offline\./,
      )
      await page.click('.alert-btn--confirm')
      await page.evaluate(() => window.dispatchEvent(new Event('offline')))
      await page.waitForTimeout(200)
      assert.equal(await dialog.count(), 0)
    } finally {
      await browser.context.setOffline(false)
    }
    await page.close()
  })
})

describe('shell road (fake page interface)', () => {
  test('boot runs the migrations, hydrates the settings and fills the window', async () => {
    const { page } = await newPage({ shell: {} })
    await page.goto(`${service.url}/`)
    await page.waitForSelector('[data-screen="login"]', { timeout: 15_000 })
    const names = await page.evaluate(() => window.__fakeShell.commandNames())
    const firstIndex = (name) => names.indexOf(name)
    assert.ok(firstIndex('finalize_webview_storage_cleanup') > -1)
    assert.ok(
      firstIndex('finalize_webview_storage_cleanup') < firstIndex('plugin:window|set_fullscreen'),
    )
    for (const name of [
      'launch_elapsed_ms',
      'plugin:window|show',
      'plugin:window|set_focus',
      'plugin:http|fetch',
    ]) {
      assert.ok(names.includes(name), `${name} was called`)
    }
    const state = await page.evaluate(() => ({
      window: window.__fakeShell.windowState,
      flags: [
        window.__fakeShell.settings.get('veyo_catalog_storage_migrated_v1'),
        window.__fakeShell.settings.get('veyo_app_storage_migrated_v1'),
      ],
      settings: JSON.parse(window.__fakeShell.settings.get('veyo_desktop_settings_v1')),
      listeners: [
        window.__fakeShell.listenerCount('veyo://close-requested'),
        window.__fakeShell.listenerCount('app://request-exit'),
      ],
    }))
    assert.deepEqual(state.window, {
      fullscreen: true,
      visible: true,
      destroyed: false,
      minimized: false,
    })
    assert.deepEqual(state.flags, ['1', '1'])
    assert.deepEqual(state.settings, {
      musicVolume: 60,
      soundEnabled: true,
      displayRatio: 'Mặc định',
    })
    assert.deepEqual(state.listeners, [1, 1])
    await page.close()
  })

  test('the open button opens the splash and the login screen follows', async () => {
    // The shell's clock says the program has only just started.
    const { page } = await newPage({
      shell: { launchOffsetMs: -600_000 },
      viewport: { width: 1600, height: 900 },
    })
    await page.goto(`${service.url}/`)
    await page.waitForSelector('.version-label')
    await page.waitForFunction(() =>
      [...document.images].every((img) => img.complete && img.naturalWidth > 0),
    )
    await page.waitForTimeout(1500)
    assert.equal(
      await page.locator('[data-screen]').count(),
      0,
      'no screen is built under the splash',
    )
    await page.screenshot({ path: join(screensDir, 'splash.png') })
    await page.click(openButton)
    await page.waitForSelector('[data-screen="login"]')
    await page.waitForSelector('[data-testid="splash"]', { state: 'detached' })
    await page.close()
  })

  test('the window header closes through exit_app', async () => {
    const { page } = await newPage({ shell: {} })
    await page.goto(`${service.url}/login`)
    await page.waitForSelector('[data-screen="login"]', { timeout: 15_000 })
    await page.mouse.move(640, 10)
    await page.waitForSelector('.cc-app-header.is-visible')
    await page.waitForTimeout(400)
    await page.click('[aria-label="Đóng ứng dụng"]')
    await page.waitForFunction(() => window.__fakeShell.commandNames().includes('exit_app'))
    await page.close()
  })

  test('a close request is held back once, then let through; the back end request exits once', async () => {
    const { page } = await newPage({ shell: {} })
    await page.goto(`${service.url}/login`)
    await page.waitForSelector('[data-screen="login"]', { timeout: 15_000 })
    await page.evaluate(() => window.__fakeShell.emit('veyo://close-requested', null))
    await page.waitForFunction(() => window.__fakeShell.commandNames().includes('exit_app'))
    assert.equal(await page.evaluate(() => window.__fakeShell.windowState.destroyed), false)
    await page.evaluate(() => window.__fakeShell.emit('app://request-exit', 'ctrl_c'))
    await page.evaluate(() => window.__fakeShell.emit('veyo://close-requested', null))
    await page.waitForFunction(() => window.__fakeShell.windowState.destroyed)
    const exits = await page.evaluate(
      () => window.__fakeShell.commandNames().filter((n) => n === 'exit_app').length,
    )
    assert.equal(exits, 1)
    await page.close()
  })

  test('a refused exit_app destroys the window', async () => {
    const { page } = await newPage({ shell: { refuse: ['exit_app'] } })
    await page.goto(`${service.url}/login`)
    await page.waitForSelector('[data-screen="login"]', { timeout: 15_000 })
    await page.evaluate(() => window.__fakeShell.emit('app://request-exit', 'app_quit'))
    await page.waitForFunction(() => window.__fakeShell.windowState.destroyed)
    await page.close()
  })

  test('requests refused by the allow-list count as no network and leave a hint', async () => {
    const { page, log } = await newPage({ shell: { fetchAllow: ['https://only.example/'] } })
    await page.goto(`${service.url}/login`)
    await page.waitForSelector('[data-screen="login"]', { timeout: 15_000 })
    assert.ok(
      log.some(
        (l) =>
          l.includes('[http] request thất bại: ') &&
          l.includes('not allowed on the configured scope'),
      ),
    )
    assert.ok(log.some((l) => l.includes('danh sách cho phép')))
    assert.equal(await page.locator('.version-label').count(), 0)
    await page.close()
  })

  test('signed in: the home frame asks before leaving, and leaves with exit_app', async () => {
    const session = await obtainSession(service.url)
    const { page } = await newPage({
      shell: {
        appSettings: { veyo_desktop_auth_v1: JSON.stringify(session) },
        launchOffsetMs: -600_000,
      },
      viewport: { width: 1600, height: 900 },
    })
    await page.goto(`${service.url}/`)
    await page.waitForSelector(openButton)
    await page.click(openButton)
    await page.waitForSelector('[data-screen="home"]')
    await page.waitForSelector('[data-testid="splash"]', { state: 'detached' })
    await page.click('[aria-label="Close"]')
    await page.waitForSelector('[data-testid="confirm-text"]')
    await page.waitForTimeout(700)
    await page.screenshot({ path: join(screensDir, 'exit-confirmation.png') })
    assert.equal(
      await page.innerText('[data-testid="confirm-text"]'),
      'Bạn chắc chắn muốn thoát ứng dụng?',
    )
    await page.click('[aria-label="Có"]')
    await page.waitForFunction(() => window.__fakeShell.commandNames().includes('exit_app'))
    await page.close()
  })

  test('an expired token at start is refreshed once and the user reaches home', async () => {
    await control('POST', '/__test__/reset')
    await control('POST', '/__test__/config', { accessTokenTtlSeconds: 1 })
    const session = await obtainSession(service.url)
    await new Promise((r) => setTimeout(r, 1500))
    // The pair the refresh hands out lasts: the start-up's own requests (profile,
    // login tracking) must not meet a token that has run out again.
    await control('POST', '/__test__/config', { accessTokenTtlSeconds: 900 })
    await control('DELETE', '/__test__/requests')
    const { page } = await newPage({
      shell: {
        appSettings: {
          veyo_desktop_auth_v1: JSON.stringify({ ...session, accessExpiresAt: Date.now() - 1000 }),
        },
      },
    })
    await page.goto(`${service.url}/`)
    await page.waitForSelector('[data-screen="home"]', { timeout: 15_000 })
    const { requests } = await control('GET', '/__test__/requests?path=/api/v1/auth/refresh')
    assert.equal(requests.length, 1)
    await control('POST', '/__test__/reset')
    await page.close()
  })

  test('broken service answers at start show nothing raw and the page still boots', async () => {
    await control('POST', '/__test__/faults', {
      path: '/api/v1/settings',
      status: 200,
      rawBody: '<html>Bad Gateway</html>',
      contentType: 'text/html',
    })
    await control('POST', '/__test__/faults', { path: '/api/v1/versions/latest', drop: true })
    try {
      const { page, log } = await newPage({ shell: {} })
      await page.goto(`${service.url}/`)
      await page.waitForSelector('[data-screen="login"]', { timeout: 15_000 })
      assert.equal(await page.locator('.version-label').count(), 0)
      assert.equal(await page.locator('.alert-backdrop').count(), 0)
      assert.doesNotMatch(
        await page.evaluate(() => document.body.innerText),
        /Bad Gateway|network error/,
      )
      assert.ok(log.some((l) => l.includes('[http] request thất bại: ')))
      await page.close()
    } finally {
      await control('DELETE', '/__test__/faults')
    }
  })
})

const control = (method, path, body) => service.control(method, path, body)
