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

const control = (method, path, body) => service.control(method, path, body)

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
  // The page mounts only after its start-up work, so right after the load there is no
  // splash yet; a screen is built only once the splash opens, and it slides away over it.
  await page.waitForSelector('[data-screen]', { timeout: 20_000 })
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

describe('home panels', () => {
  // Going offline brings up the offline notice over everything.
  async function goOffline(page) {
    await browser.context.setOffline(true)
    await page.click('.alert-btn--confirm')
  }

  async function openView(page, label) {
    // The side buttons pulse for ever, so they are never "stable".
    await page.click(`button[aria-label="${label}"]`, { force: true })
    // The view area swaps out, then in: the old panel is gone first.
    if (label === 'Bài học') {
      await page.waitForSelector(
        ':is(section.lien-he, section.hdsd, section.settings, section.profile)',
        {
          state: 'detached',
        },
      )
    }
  }

  test('settings: sound, ratio, class information and clearing through the shell', async () => {
    const { page, log } = await openPage('/home?view=settings', { signedIn: true })
    await page.waitForSelector('section.settings [role="slider"]')
    await page.waitForSelector('[data-testid="contact-strip"]:has-text("Tổng đài hỗ trợ")')
    await page.click('[aria-label="Tắt tiếng động"]')
    await page.click('[data-testid="ratio-button"]')
    await page.click('li[role="option"]:has-text("16:10")')
    await page.waitForFunction(() => {
      const record = JSON.parse(window.__fakeShell.settings.get('veyo_desktop_settings_v1'))
      return record.soundEnabled === false && record.displayRatio === '16:10'
    })

    await page.click('button:has-text("Đổi thông tin")')
    await page.waitForSelector('[data-testid="class-info-form"]')
    assert.equal(await page.innerText('[data-testid="current-grade"]'), 'Lớp 1')
    await page.click('[data-testid="grade-button"]')
    await page.click('li[role="option"]:has-text("Lớp 2")')
    await page.fill('[data-testid="size-input"]', '30')
    await page.fill('[data-testid="name-input"]', '2B')
    await page.press('[data-testid="name-input"]', 'Enter')
    await page.click('[aria-label="Có"]')
    await page.waitForSelector('[data-testid="class-info-form"]', { state: 'detached' })
    const [patch] = await requestsTo('/api/v1/users/me', 'PATCH')
    assert.deepEqual(patch.body, { class_name: '2B', class_size: 30, grade_id: 'khoi-2' })

    await page.click('button:has-text("Xóa dữ liệu")')
    await page.click('[aria-label="Có"]')
    await page.waitForSelector('[role="dialog"]:has-text("Xóa dữ liệu thành công")')
    const clears = await page.evaluate(
      () => window.__fakeShell.commandNames().filter((n) => n === 'clear_all_offline_data').length,
    )
    assert.equal(clears, 1)
    assert.deepEqual(pageErrors(log), [])
    await page.close()
  })

  test('contact online, then from the cache offline; its links go to the opener', async () => {
    const { page } = await openPage('/home?view=contact', { signedIn: true })
    await page.waitForSelector('[data-testid="contact-text"]:has-text("Tổng đài hỗ trợ")')
    await page.click('[data-testid="contact-text"] a[href^="https:"]')
    const opened = await page.evaluate(() =>
      window.__fakeShell.log
        .filter((c) => c.command === 'plugin:opener|open_url')
        .map((c) => c.args.url),
    )
    assert.deepEqual(opened, ['https://orvane.vn/'])
    assert.equal(new URL(page.url()).pathname, '/home')

    await goOffline(page)
    try {
      await openView(page, 'Bài học')
      await openView(page, 'Liên hệ')
      await page.waitForSelector('[data-testid="contact-text"]:has-text("Tổng đài hỗ trợ")')
    } finally {
      await browser.context.setOffline(false)
    }
    await control('POST', '/__test__/content', { contactInfo: '' })
    await openView(page, 'Bài học')
    await openView(page, 'Liên hệ')
    await page.waitForSelector(
      '[data-testid="contact-text"]:has-text("Chưa có thông tin liên hệ.")',
    )
    await page.close()
  })

  test('service links never take the app away, whatever activates them, and service content stays in its box', async () => {
    await control('POST', '/__test__/content', {
      contactInfo:
        '<p><a class="x-app" href="/home?view=settings">Cài đặt</a> <a class="x-web" href="https://orvane.vn/x">Trang chủ</a></p>' +
        '<svg width="40" height="40"><a href="/home?view=guide"><rect class="x-svg" width="40" height="40"></rect></a></svg>',
    })
    const { page, log } = await openPage('/home?view=contact', { signedIn: true })
    const box = '[data-testid="contact-text"] .service-html'
    await page.waitForSelector(`${box} .x-svg`)
    await page.evaluate(() => (window.__stayed = true))
    const pagesBefore = browser.context.pages().length
    const presses = [
      { button: 'left', modifiers: ['Alt'] },
      { button: 'left', modifiers: ['Meta'] },
      { button: 'left', modifiers: ['Control'] },
      { button: 'left', modifiers: ['Shift'] },
      { button: 'left', modifiers: ['Control', 'Shift', 'Alt', 'Meta'] },
      { button: 'middle' },
      { button: 'middle', modifiers: ['Alt'] },
      { button: 'right' },
    ]
    const keys = ['Enter', 'Alt+Enter', 'Meta+Enter', 'Shift+Enter', 'Control+Enter']
    // Each activation, then a look that the app is still the same page on the same route;
    // a load the engine started late shows at the next one's look.
    let last = 'nothing'
    const stayed = () =>
      page
        .evaluate(() => window.__stayed === true && location.search === '?view=contact')
        .catch(() => false)
    async function activate(what, act) {
      assert.ok(await stayed(), `the app was left or reloaded after ${last}`)
      await act().catch(async (error) => {
        assert.ok(await stayed(), `the app was left or reloaded after ${last}`)
        throw error
      })
      last = what
    }
    for (const link of ['.x-app', '.x-svg', '.x-web']) {
      const target = `${box} ${link}`
      for (const press of [{ button: 'left' }, ...presses]) {
        await activate(`${JSON.stringify(press)} on ${link}`, async () => {
          await page.click(target, { ...press, timeout: 5000 })
          if (press.button === 'right') await page.keyboard.press('Escape')
        })
      }
      if (link === '.x-svg') continue
      for (const key of keys) {
        await activate(`${key} on ${link}`, async () => {
          await page.focus(target, { timeout: 5000 })
          await page.keyboard.press(key)
        })
      }
    }
    // Whatever the engine would do next (a load, a download, another window) has had
    // its moment.
    await page.waitForTimeout(500)
    assert.ok(await stayed(), `the app was left or reloaded after ${last}`)
    assert.equal(browser.context.pages().length, pagesBefore)
    const opened = await page.evaluate(() =>
      window.__fakeShell.log
        .filter((c) => c.command === 'plugin:opener|open_url')
        .map((c) => c.args.url),
    )
    // Every main and middle click and every Enter, not the right click.
    const opening = presses.filter((p) => p.button !== 'right').length + 1 + keys.length
    assert.deepEqual(opened, Array(opening).fill('https://orvane.vn/x'))

    // A cover over the whole window, above everything; a part placed far beyond the box,
    // and one scaled past it.
    await control('POST', '/__test__/content', {
      contactInfo:
        '<p>Liên hệ</p><div class="x-cover" style="position: fixed; inset: 0; z-index: 2147483647; background: red"></div>' +
        '<div style="position: absolute; top: -100vh; left: -100vw; width: 300vw; height: 300vh; z-index: 2147483647"></div>' +
        '<p style="transform: scale(40)">x</p>',
    })
    await openView(page, 'Bài học')
    await openView(page, 'Liên hệ')
    await page.waitForSelector(`${box} .x-cover`)
    const met = await page.evaluate((box) => {
      const html = document.querySelector(box)
      const inside = (r, o) =>
        r.left >= o.left && r.top >= o.top && r.right <= o.right && r.bottom <= o.bottom
      const centre = (el) => {
        const r = el.getBoundingClientRect()
        return document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2)
      }
      const close = document.querySelector('section.lien-he button[aria-label="Đóng"]')
      return {
        coverInBox: inside(
          html.querySelector('.x-cover').getBoundingClientRect(),
          html.getBoundingClientRect(),
        ),
        closeHit: close.contains(centre(close)),
        buttonsCovered: [...document.querySelectorAll('[data-screen] button')]
          .filter((b) => html.contains(centre(b)))
          .map((b) => b.getAttribute('aria-label') ?? b.textContent.trim()),
      }
    }, box)
    assert.deepEqual(met, { coverInBox: true, closeHit: true, buttonsCovered: [] })
    assert.deepEqual(pageErrors(log), [])
    await page.close()
  })

  test('profile and guides; the guides read offline after one online visit', async () => {
    const { page } = await openPage('/home?view=profile', { signedIn: true })
    await page.waitForSelector('[data-field="full_name"]:has-text("Nguyễn Thị Minh Anh")')
    assert.equal(await page.innerText('[data-field="school_name"]'), 'Trường Tiểu học Hoa Sen')
    assert.equal(await page.innerText('[data-field="download_count"]'), '3')

    await openView(page, 'Hướng dẫn sử dụng')
    await page.waitForSelector('[data-testid="guide-text"]:has-text("Đăng nhập vào VEYO")')
    await page.waitForSelector('[data-testid="guide-text"] img[src^="data:image/png"]')
    await page.click('[aria-label="Tiếp"]')
    await page.waitForSelector('[data-testid="guide-text"]:has-text("Tải bài học")')
    await page.waitForFunction(() =>
      document.querySelector('[data-testid="guide-text"] img')?.srcset.startsWith('data:image/'),
    )
    const mediaBefore = (await requestsTo('/cdn/files/*')).length

    await goOffline(page)
    try {
      await openView(page, 'Bài học')
      await openView(page, 'Hướng dẫn sử dụng')
      await page.waitForSelector('[data-testid="guide-text"]:has-text("Đăng nhập vào VEYO")')
      await page.waitForFunction(() => {
        const img = document.querySelector('[data-testid="guide-text"] img')
        return img?.src.startsWith('data:image/') && img.complete && img.naturalWidth > 0
      })
      await page.click('[aria-label="Trước"]')
      await page.waitForSelector('[data-testid="guide-page"]:has-text("4/4")')
      await page.click('[aria-label="Trước"]')
      await page.waitForSelector('[data-testid="guide-text"] video[src^="data:video/"]')
    } finally {
      await browser.context.setOffline(false)
    }
    assert.equal((await requestsTo('/cdn/files/*')).length, mediaBefore)
    await page.close()
  })

  test('after a password login the notifications open 2 s later and are reported read', async () => {
    const { page } = await openPage('/login')
    await page.fill('input[aria-label="Email hoặc số điện thoại"]', 'giaovien@veyo.test')
    await page.fill('input[aria-label="Mật khẩu"]', 'veyo1234')
    await page.click('button[aria-label="Đăng nhập"]')
    await page.waitForSelector('[data-screen="home"]')
    const text = page.locator('[data-testid="notification-text"]')
    await text.locator('.service-html').waitFor({ timeout: 10_000 })
    // The type is 6/377 of the window's width (1600 px here), whatever the art's size.
    const fontPx = await text.evaluate((el) => parseFloat(getComputedStyle(el).fontSize))
    assert.ok(Math.abs(fontPx - (1600 * 6) / 377) < 0.1, `font size ${fontPx}px`)
    const shown = []
    for (let i = 0; i < 3; i += 1) {
      shown.push(await text.innerText())
      await page.click('[role="dialog"] [aria-label="Đóng"]')
    }
    assert.match(shown[0], /Chào mừng/)
    assert.match(shown[1], /tải bài học về máy/)
    assert.match(shown[2], /Bài học mới/)
    await text.waitFor({ state: 'detached' })
    const { state } = await control('GET', '/__test__/state')
    assert.deepEqual(state.notificationsRead['giaovien@veyo.test'], [
      'tb-chao-mung',
      'tb-tai-truoc',
      'tb-bai-moi',
    ])
    await page.close()
  })
})
