// The home panels and the registration screen in Chromium against the stand-in
// service, through the fake page interface (the shell's road).
import assert from 'node:assert/strict'
import { after, before, beforeEach, describe, test } from 'node:test'
import { fakeShellInit } from './fakeShell.js'
import { launchBrowser, startService, watchPage } from './harness.js'
import { obtainSession } from './session.js'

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

async function control(method, path, body) {
  const response = await fetch(`${service.url}${path}`, {
    method,
    headers: body ? { 'Content-Type': 'application/json' } : {},
    body: body ? JSON.stringify(body) : undefined,
  })
  const text = await response.text()
  return text ? JSON.parse(text) : null
}

async function requestsTo(path, method) {
  const query = `?path=${encodeURIComponent(path)}${method ? `&method=${method}` : ''}`
  return (await control('GET', `/__test__/requests${query}`)).requests
}

async function openPage(path, { signedIn = false, shell = {} } = {}) {
  const appSettings = signedIn
    ? { veyo_desktop_auth_v1: JSON.stringify(await obtainSession(service.url)) }
    : {}
  const page = await browser.context.newPage()
  await page.setViewportSize({ width: 1600, height: 900 })
  const log = watchPage(page)
  await page.addInitScript(fakeShellInit, {
    fetchAllow: [service.url],
    launchOffsetMs: 600_000,
    appSettings,
    ...shell,
  })
  await page.goto(`${service.url}${path}`)
  await page.waitForSelector('[data-testid="splash"]', { state: 'detached', timeout: 20_000 })
  return { page, log }
}

function pageErrors(log) {
  return log.filter((l) => l.startsWith('pageerror'))
}

describe('registration', () => {
  async function choose(page, field, name) {
    await page.click(`[data-field="${field}"] button[aria-haspopup="listbox"]`)
    await page.click(`[role="option"]:has-text("${name}")`)
  }

  async function fill(page, values) {
    for (const [field, value] of Object.entries(values)) {
      await page.fill(`input[data-field="${field}"]`, value)
    }
  }

  async function fillForm(page, email) {
    await page.waitForSelector('[data-field="tinhId"]:has-text("Thành phố Hà Nội")')
    await page.waitForSelector('[data-field="khoiId"]:has-text("Lớp 1")')
    await choose(page, 'xaPhuongId', 'Phường Hoàn Kiếm')
    await page.click('[data-field="truongId"] button[aria-haspopup="listbox"]')
    const schools = await page.locator('[role="option"]').allInnerTexts()
    assert.ok(
      schools.length === 2 && schools.every((s) => !s.includes('đã sáp nhập')),
      schools.join(),
    )
    await page.click('[role="option"] >> nth=1')
    await fill(page, {
      tenLop: '2C',
      tenGiaoVien: 'Đỗ Thị Hạnh',
      email,
      dienThoai: '84 98-765-4320',
      matKhau: 'matkhau1 ',
      nhapLaiMatKhau: 'matkhau1 ',
      siSo: '0x3a2',
    })
  }

  test('a full registration signs the teacher in and leads home', async () => {
    const { page, log } = await openPage('/register')
    await fillForm(page, 'Co.Hanh@Truong.VN')
    assert.equal(await page.inputValue('input[data-field="email"]'), 'co.hanh@truong.vn')
    assert.equal(await page.inputValue('input[data-field="siSo"]'), '032')
    await page.click('[aria-label="Gửi đăng ký"]')
    const preview = page.locator('[data-testid="registration-preview"]')
    await preview.waitFor()
    const shown = Object.fromEntries(
      await preview
        .locator('dd')
        .evaluateAll((els) => els.map((e) => [e.dataset.field, e.textContent])),
    )
    assert.deepEqual(shown, {
      fullName: 'Đỗ Thị Hạnh',
      email: 'co.hanh@truong.vn',
      phone: '0987654320',
      className: '2C',
      gradeLabel: 'Lớp 1',
      classSize: '32',
      roleLabel: 'Giáo viên',
      schoolName: shown.schoolName,
      addressLine: 'Phường Hoàn Kiếm - Thành phố Hà Nội',
    })
    await page.click('[aria-label="Đăng ký"]')
    await page.waitForSelector('[data-screen="home"]', { timeout: 20_000 })
    const [sent] = await requestsTo('/api/v1/auth/register', 'POST')
    assert.equal(sent.body.password, 'matkhau1 ')
    assert.equal(sent.body.class_size, 32)
    assert.equal(sent.body.ward_id, 'p-hoan-kiem')
    assert.equal(sent.body.district_id, 'p-hoan-kiem')
    const stored = await page.evaluate(() =>
      window.__fakeShell.settings.get('veyo_desktop_auth_v1'),
    )
    assert.ok(JSON.parse(stored).accessToken)
    assert.deepEqual(pageErrors(log), [])
    await page.close()
  })

  test('checks stop with a toast; a taken e-mail keeps the preview; without tokens the status line asks to sign in', async () => {
    await control('POST', '/__test__/config', { registerReturnsTokens: false })
    const { page } = await openPage('/register')
    await page.waitForSelector('[data-field="khoiId"]:has-text("Lớp 1")')
    await page.click('[aria-label="Gửi đăng ký"]')
    await page.waitForSelector('.notification-panel:has-text("Xã, phường không được để trống")')

    await fillForm(page, 'giaovien@veyo.test')
    await page.press('input[data-field="siSo"]', 'Enter')
    await page.click('[aria-label="Đăng ký"]')
    await page.waitForSelector(
      '.notification-panel:has-text("Email này đã được đăng ký. Vui lòng dùng email khác hoặc đăng nhập.")',
    )
    assert.equal(await page.locator('[data-testid="registration-preview"]').count(), 1)

    await page.click('[aria-label="Quay lại"] >> nth=0')
    await page.locator('[data-testid="registration-preview"]').waitFor({ state: 'detached' })
    await page.fill('input[data-field="email"]', 'moi@truong.vn')
    await page.click('[aria-label="Gửi đăng ký"]')
    await page.click('[aria-label="Đăng ký"]')
    await page.waitForSelector(
      '[data-testid="register-status"]:has-text("Đăng ký thành công. Vui lòng đăng nhập.")',
    )
    // The form sends nothing more once the service has the registration.
    await page.click('[aria-label="Gửi đăng ký"]')
    await page.waitForTimeout(300)
    assert.equal(await page.locator('[data-testid="registration-preview"]').count(), 0)
    assert.equal((await requestsTo('/api/v1/auth/register', 'POST')).length, 2)
    await page.close()
  })

  test('a profile that fails to load after the registration still leads home, and nothing is sent again', async () => {
    await control('POST', '/__test__/faults', {
      path: '/api/v1/users/me',
      method: 'GET',
      status: 500,
      times: 1,
    })
    const { page } = await openPage('/register')
    await fillForm(page, 'khong.ho.so@truong.vn')
    await page.click('[aria-label="Gửi đăng ký"]')
    await page.click('[aria-label="Đăng ký"]')
    await page.waitForSelector('[data-screen="home"]', { timeout: 20_000 })
    assert.equal((await requestsTo('/api/v1/auth/register', 'POST')).length, 1)
    assert.equal(await page.locator('.notification-panel').count(), 0)
    await page.close()
  })
})
