// Signing in through the login screen against the stand-in service: e-mail and
// phone, refused logins, a token that runs out and is refreshed unnoticed, and
// logout, on the browser road and the shell road (fake page interface).
import assert from 'node:assert/strict'
import { after, before, beforeEach, describe, test } from 'node:test'
import { fakeShellInit } from './fakeShell.js'
import { DEMO_LOGIN, launchBrowser, startService, watchPage } from './harness.js'

let service
let browser

before(async () => {
  service = await startService()
  browser = await launchBrowser()
})
after(async () => {
  await browser?.close()
  await service?.close()
})
beforeEach(() => control('POST', '/__test__/reset'))

const control = (method, path, body) => service.control(method, path, body)

const requestsTo = async (path) =>
  (await control('GET', `/__test__/requests?path=${encodeURIComponent(path)}`)).requests

async function newPage(shell) {
  const page = await browser.context.newPage()
  const log = watchPage(page)
  if (shell) {
    await page.addInitScript(fakeShellInit, {
      fetchAllow: [service.url],
      launchOffsetMs: 10_000,
      ...shell,
    })
  }
  return { page, log }
}

// Opens the login screen with the splash out of the way.
async function openLogin(page, path = '/login') {
  await page.goto(`${service.url}${path}`)
  const open = page.locator('button[aria-label="Mở ứng dụng"]')
  if (await open.count()) await open.click().catch(() => {})
  await page.waitForSelector('[data-testid="login-form"]')
  await page.waitForSelector('[data-testid="splash"]', { state: 'detached' })
}

async function signIn(page, identifier, password) {
  await page.fill('input[name="identifier"]', identifier)
  await page.fill('input[name="password"]', password)
  await page.click('[data-testid="login-button"]')
}

const toast = (page) => page.locator('.notification-panel')

// The session store as the page holds it, for the steps no screen of this
// piece offers (logout belongs to the settings panel).
function userStore(page, action) {
  return page.evaluate(async (name) => {
    const app = document.querySelector('#app').__vue_app__
    const store = app.config.globalProperties.$pinia._s.get('userStore')
    if (name) await store[name]()
    return { valid: store.hasValidSession, token: store.accessToken, user: store.user }
  }, action)
}

describe('browser road', () => {
  test('signs in with an e-mail address and keeps no token in browser storage', async () => {
    const { page, log } = await newPage()
    await openLogin(page, '/login?redirect=%2Fdanhgia%3Flesson_id%3D5')
    await signIn(page, `  ${DEMO_LOGIN.email.toUpperCase()} `, DEMO_LOGIN.password)
    await page.waitForURL(/\/danhgia\?lesson_id=5$/, { timeout: 15_000 })
    const [login] = await requestsTo('/api/v1/auth/login')
    assert.deepEqual(login.body, { email: DEMO_LOGIN.email, password: DEMO_LOGIN.password })

    const { state } = await control('GET', '/__test__/state')
    assert.deepEqual(
      state.loginSessions.map((s) => [s.user, s.device_platform, s.end_reason]),
      [[DEMO_LOGIN.email, 'desktop_web', null]],
    )
    const stored = await page.evaluate(() => JSON.stringify({ ...localStorage }))
    const { token } = await userStore(page)
    assert.ok(token)
    assert.ok(!stored.includes(token), 'the access token is not in browser storage')
    assert.deepEqual(
      log.filter((l) => l.startsWith('pageerror')),
      [],
    )
    await page.close()
  })

  test('signs in with a phone number written with the country code', async () => {
    const { page } = await newPage()
    await openLogin(page)
    await signIn(page, '+84 912 345 678', DEMO_LOGIN.password)
    await page.waitForURL(/\/home$/, { timeout: 15_000 })
    const [login] = await requestsTo('/api/v1/auth/login')
    assert.deepEqual(login.body, { phone: '0912345678', password: DEMO_LOGIN.password })
    await page.close()
  })

  test('a wrong password and a locked account are told apart; the form keeps its text', async () => {
    const { page } = await newPage()
    await openLogin(page)
    for (const [identifier, password, message] of [
      [DEMO_LOGIN.email, 'sai-mat-khau', 'Email, số điện thoại hoặc mật khẩu không đúng'],
      ['khongco@veyo.test', 'veyo1234', 'Email, số điện thoại hoặc mật khẩu không đúng'],
      ['bikhoa@veyo.test', 'veyo1234', 'Tài khoản đã bị khóa'],
    ]) {
      await signIn(page, identifier, password)
      await toast(page).waitFor()
      assert.equal((await toast(page).innerText()).trim(), message)
      assert.equal(await page.inputValue('input[name="identifier"]'), identifier)
      assert.match(page.url(), /\/login/)
      await page.locator('.notification-root').click({ position: { x: 5, y: 300 } })
      await toast(page).waitFor({ state: 'detached' })
    }
    await page.close()
  })
})

describe('shell road', () => {
  test('an access token that runs out is refreshed unnoticed, once, and the record follows', async () => {
    await control('POST', '/__test__/config', { accessTokenTtlSeconds: 2 })
    // The opening notifications come 2 s after the login, just as the token
    // runs out, and would take the refresh this test waits for.
    await control('POST', '/__test__/faults', { path: '/api/v1/notifications', status: 500 })
    const { page } = await newPage({})
    await openLogin(page)
    await page.click('[data-testid="remember-me"]')
    await signIn(page, DEMO_LOGIN.email, DEMO_LOGIN.password)
    await page.waitForURL(/\/home$/, { timeout: 15_000 })
    // Every token the page holds lapses while it is quiet (on a slow machine the
    // home screen's own calls may outlast a token and refresh it first); the
    // page still counts the session valid through its refresh token.
    for (;;) {
      await page.waitForLoadState('networkidle')
      const issued = (await control('GET', '/__test__/requests?path=/api/v1/auth/*')).requests
        .filter((r) => r.status === 200)
        .map((r) => Date.parse(r.at))
      const lapsesIn = Math.max(...issued) + 2500 - Date.now()
      if (lapsesIn <= 0) break
      await new Promise((resolve) => setTimeout(resolve, lapsesIn))
    }
    const first = await userStore(page)
    await control('DELETE', '/__test__/requests')
    const after = await userStore(page, 'fetchProfile')
    assert.equal(after.valid, true)
    assert.notEqual(after.token, first.token)
    assert.equal(after.user.email, DEMO_LOGIN.email)
    const log = (await control('GET', '/__test__/requests?path=/api/v1/*')).requests
      .map((r) => `${r.path} ${r.status}`)
      .filter((line) => /^\/api\/v1\/(users\/me|auth\/)/.test(line))
    assert.deepEqual(log, [
      '/api/v1/users/me 401',
      '/api/v1/auth/refresh 200',
      '/api/v1/users/me 200',
    ])
    const record = await page.evaluate(() =>
      JSON.parse(window.__fakeShell.settings.get('veyo_desktop_auth_v1')),
    )
    assert.equal(record.accessToken, after.token)
    assert.deepEqual(await page.evaluate(() => window.__fakeShell.keyring()), DEMO_LOGIN)
    await page.close()
  })

  test('logout ends the tracked session, revokes the refresh token and forgets the record', async () => {
    const { page } = await newPage({})
    await openLogin(page)
    await signIn(page, '0912345678', DEMO_LOGIN.password)
    await page.waitForURL(/\/home$/, { timeout: 15_000 })
    const record = await page.evaluate(() =>
      JSON.parse(window.__fakeShell.settings.get('veyo_desktop_auth_v1')),
    )
    const [start] = await requestsTo('/api/v1/tracking/login-sessions/start')
    assert.match(start.body.device_platform, /^desktop_/)
    assert.notEqual(start.body.device_platform, 'desktop_web')

    assert.equal((await userStore(page, 'logout')).valid, false)
    const [end] = await requestsTo('/api/v1/tracking/login-sessions/end')
    assert.equal(end.status, 204)
    assert.deepEqual(
      { key: end.body.session_key, reason: end.body.end_reason },
      { key: start.body.session_key, reason: 'logout' },
    )
    const [logout] = await requestsTo('/api/v1/auth/logout')
    assert.deepEqual(logout.body, { refresh_token: record.refreshToken })
    assert.equal(
      await page.evaluate(() => window.__fakeShell.settings.has('veyo_desktop_auth_v1')),
      false,
    )
    const refresh = await fetch(`${service.url}/api/v1/auth/refresh`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ refresh_token: record.refreshToken }),
    })
    assert.equal(refresh.status, 401)
    await page.close()
  })
})

describe('version label', () => {
  // Where the label's text is painted, in page pixels: the columns whose colour
  // changes when the text turns transparent; and where the glyphs' ink ends by
  // the font's own measure (an italic glyph leans past its advance).
  async function labelInk(page) {
    const label = page.locator('.version-label')
    await label.waitFor()
    await page.evaluate(() => document.fonts.ready)
    const box = await label.boundingBox()
    const clip = {
      x: Math.floor(box.x) - 60,
      y: Math.floor(box.y) - 10,
      width: Math.ceil(box.width) + 120,
      height: Math.ceil(box.height) + 20,
    }
    // Drawn 4 times larger, so that a lean of two pixels is plain to see.
    const cdp = await browser.context.newCDPSession(page)
    const shot = async () =>
      (await cdp.send('Page.captureScreenshot', { format: 'png', clip: { ...clip, scale: 4 } }))
        .data
    const shown = await shot()
    await label.evaluate((el) => (el.style.color = 'transparent'))
    const hidden = await shot()
    await label.evaluate((el) => (el.style.color = ''))
    await cdp.detach()
    return page.evaluate(
      async ({ shown, hidden, clip }) => {
        const pixels = async (base64) => {
          const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))
          const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }))
          const canvas = new OffscreenCanvas(bitmap.width, bitmap.height)
          const context = canvas.getContext('2d')
          context.drawImage(bitmap, 0, 0)
          return context.getImageData(0, 0, bitmap.width, bitmap.height)
        }
        const [a, b] = [await pixels(shown), await pixels(hidden)]
        let paintedRight = -Infinity
        for (let i = 0; i < a.data.length; i += 4) {
          const differs = [0, 1, 2].some((c) => Math.abs(a.data[i + c] - b.data[i + c]) > 24)
          if (differs) paintedRight = Math.max(paintedRight, ((i / 4) % a.width) + 1)
        }
        const el = document.querySelector('.version-label')
        const range = document.createRange()
        range.selectNodeContents(el)
        const style = getComputedStyle(el)
        const context = new OffscreenCanvas(1, 1).getContext('2d')
        context.font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`
        const ink = context.measureText(el.textContent.trim())
        return {
          boxRight: el.getBoundingClientRect().right,
          boxWidth: el.getBoundingClientRect().width,
          fontSize: parseFloat(style.fontSize),
          inkRight: range.getBoundingClientRect().left + ink.actualBoundingBoxRight,
          paintedRight: clip.x + (paintedRight / a.width) * clip.width,
        }
      },
      { shown, hidden, clip },
    )
  }

  test('the slant of the last glyph shows; a long name is still cut at the maximum width', async () => {
    const page = await browser.context.newPage()
    // One canvas pixel is one page pixel.
    await page.setViewportSize({ width: 1920, height: 1080 })

    await openLogin(page)
    const short = await labelInk(page)
    assert.ok(short.boxWidth < 450, JSON.stringify(short))
    assert.ok(short.inkRight > short.boxRight, `the italic leans out: ${JSON.stringify(short)}`)
    assert.ok(short.paintedRight >= short.inkRight - 1, `not cut: ${JSON.stringify(short)}`)

    await control('POST', '/__test__/faults', {
      path: '/api/v1/versions/latest',
      status: 200,
      body: { success: true, data: { name: `Phiên bản 0.1.0 ${'- bản thử nghiệm '.repeat(6)}` } },
    })
    await openLogin(page)
    const long = await labelInk(page)
    assert.ok(Math.abs(long.boxWidth - 450) < 0.5, JSON.stringify(long))
    assert.ok(long.paintedRight < long.inkRight - long.fontSize * 5, `cut: ${JSON.stringify(long)}`)
    assert.ok(long.paintedRight < long.boxRight + long.fontSize / 2, JSON.stringify(long))
    await page.close()
  })
})
