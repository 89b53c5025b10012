// The home screen in Chromium through the fake page interface, against the
// stand-in service: the catalogue, the lesson popup and the progress modal.
import assert from 'node:assert/strict'
import { mkdirSync } from 'node:fs'
import { join } from 'node:path'
import { after, before, test } from 'node:test'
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

const control = (method, path, body) => service.control(method, path, body)

// A signed-in teacher on the home screen, past the splash.
async function openHome() {
  await control('POST', '/__test__/reset')
  const session = await obtainSession(service.url)
  const page = await browser.context.newPage()
  await page.setViewportSize({ width: 1600, height: 900 })
  const log = watchPage(page)
  await page.addInitScript(fakeShellInit, {
    fetchAllow: [service.url],
    launchOffsetMs: 4000,
    appSettings: { veyo_desktop_auth_v1: JSON.stringify(session) },
  })
  await page.goto(`${service.url}/home`)
  await page.waitForSelector('[data-screen="home"]', { timeout: 15_000 })
  await page.waitForSelector('[data-testid="splash"]', { state: 'detached', timeout: 15_000 })
  await page.waitForSelector('.lesson-table__row')
  return { page, log }
}

const rowIds = (page) =>
  page.$$eval('.lesson-table__row', (rows) => rows.map((row) => row.dataset.rowId))
const percentText = (page) => page.innerText('[data-testid="download-percent"]')
const statusChecks = (page, lessonId) =>
  page.evaluate(
    (id) =>
      window.__fakeShell.log.filter(
        (c) => c.command === 'get_lesson_offline_status' && c.args.lessonId === id,
      ).length,
    lessonId,
  )

test('the catalogue by grade and by theme, with search and the completion rail', async () => {
  const { page, log } = await openHome()
  assert.equal(await page.innerText('[data-testid="catalog-select"]'), 'Lớp 1')
  const ids = await rowIds(page)
  assert.equal(ids.length, 32)
  assert.deepEqual(ids.slice(0, 2), ['bh-101', 'bh-102'])
  // One of 32 lessons completed.
  assert.equal(await page.getAttribute('[data-testid="completion-rail"]', 'data-percent'), '3')
  assert.equal(
    await page.getAttribute('[data-testid="completion-rail"]', 'aria-label'),
    'Tiến độ hoàn thành 3%',
  )
  await page.screenshot({ path: join(screensDir, 'browser-home-lessons.png') })

  // Typing filters at once, without accents, and keeps the badges.
  await page.fill('[data-testid="catalog-search"]', 'phep cong')
  assert.deepEqual(await rowIds(page), ['bh-119'])
  assert.equal(await page.innerText('.lesson-table__badge'), 'BÀI 13')
  await page.fill('[data-testid="catalog-search"]', 'không có bài này')
  await page.waitForSelector('text=Không có dữ liệu')
  await page.fill('[data-testid="catalog-search"]', '')

  // Another grade from the drop-down.
  await page.click('[data-testid="catalog-select"]')
  await page.click('[role="option"]:has-text("Lớp 3")')
  await page.waitForFunction(() => document.querySelectorAll('.lesson-table__row').length === 3)
  assert.deepEqual(await rowIds(page), ['bh-301', 'bh-302', 'bh-303'])

  // Projects by theme: the user's first theme is chosen, the search emptied.
  await page.fill('[data-testid="catalog-search"]', 'den')
  await page.click('[data-testid="button-projects"]')
  await page.waitForFunction(
    () =>
      document.querySelector('[data-testid="catalog-select"]').innerText === 'Khám phá thiên nhiên',
  )
  assert.equal(await page.inputValue('[data-testid="catalog-search"]'), '')
  // The theme is shown as soon as the options arrive; its lessons load after. The switch
  // emptied the rows, so the first rows back are the theme's.
  await page.waitForSelector('.lesson-table__row')
  assert.deepEqual(await rowIds(page), ['bh-102', 'bh-201', 'bh-303', 'bh-401'])
  await page.click('[data-testid="catalog-select"]')
  const themes = await page.$$eval('[role="option"]', (options) => options.map((o) => o.innerText))
  assert.deepEqual(themes, [
    'Khám phá thiên nhiên',
    'An toàn giao thông',
    'Âm nhạc và vận động',
    'Kỹ năng sống',
  ])
  await page.mouse.click(1500, 850)
  await page.waitForSelector('[role="listbox"]', { state: 'detached' })
  await page.screenshot({ path: join(screensDir, 'browser-home-projects.png') })
  assert.deepEqual(
    log.filter((line) => line.startsWith('pageerror')),
    [],
  )
  await page.close()
})

test('the popup, the progress modal, a cancel and a new download to the end', async () => {
  const { page } = await openHome()
  await page.click('.lesson-table__row[data-row-id="bh-101"]')
  await page.waitForSelector('[data-testid="lesson-popup"]')
  assert.equal(await page.innerText('[data-testid="popup-title"]'), 'BÀI 1')
  assert.equal(await page.innerText('[data-testid="popup-subtitle"]'), 'Cùng đếm từ 1 đến 10')
  assert.equal(await page.innerText('[data-testid="popup-start"]'), 'Bắt đầu')
  assert.equal(await page.innerText('[data-testid="popup-main"]'), 'Tải xuống')
  await page.waitForTimeout(500)
  await page.screenshot({ path: join(screensDir, 'browser-lesson-popup.png') })

  // Download: the popup closes first, then the modal follows the back end.
  await page.click('[data-testid="popup-main"]')
  await page.waitForSelector('[data-testid="lesson-popup"]', { state: 'detached' })
  await page.waitForSelector('[data-testid="download-modal"]')
  await page.waitForFunction(() => window.__fakeShell.lessons.running().includes('bh-101'))
  assert.equal(await percentText(page), '5%')
  await page.evaluate(() => window.__fakeShell.lessons.progress('bh-101', 40))
  await page.waitForFunction(
    () => document.querySelector('[data-testid="download-percent"]').innerText === '40%',
  )
  assert.equal(
    await page.getAttribute('[data-testid="download-progress"]', 'aria-label'),
    'Đang tải 40%',
  )
  assert.match(await page.innerText('.modal-tai__loading'), /^Loading\.{1,3}$/)
  await page.waitForTimeout(400)
  await page.screenshot({ path: join(screensDir, 'browser-download-progress.png') })

  // Cancel: the modal goes at once, nothing is said, the status is asked again.
  const checksBefore = await statusChecks(page, 'bh-101')
  await page.click('[data-testid="download-close"]')
  await page.waitForSelector('[data-testid="download-modal"]', { state: 'detached' })
  await page.waitForFunction(
    (n) =>
      window.__fakeShell.log.filter((c) => c.command === 'get_lesson_offline_status').length > n,
    checksBefore,
  )
  assert.equal(await page.locator('.alert-btn--confirm').count(), 0)

  // The same lesson again: the abandoned run still goes on in the back end.
  await page.click('.lesson-table__row[data-row-id="bh-101"]')
  await page.click('[data-testid="popup-main"]')
  await page.waitForSelector('[data-testid="download-modal"]')
  await page.waitForFunction(
    () => window.__fakeShell.lessons.running().filter((id) => id === 'bh-101').length === 2,
  )
  assert.equal(await percentText(page), '5%')
  // The abandoned run ends; the new modal does not react.
  await page.evaluate(() => window.__fakeShell.lessons.finish('bh-101'))
  await page.waitForTimeout(1200)
  assert.equal(await page.locator('[data-testid="download-modal"]').count(), 1)
  assert.equal(await percentText(page), '5%')

  await page.evaluate(() => window.__fakeShell.lessons.progress('bh-101', 100))
  await page.waitForFunction(
    () => document.querySelector('[data-testid="download-percent"]').innerText === '100%',
  )
  assert.equal(await page.locator('.modal-tai__loading').count(), 0)
  await page.evaluate(() => window.__fakeShell.lessons.finish('bh-101'))
  await page.waitForSelector('[data-testid="download-modal"]', { state: 'detached' })
  await page.waitForSelector('[data-testid="lesson-popup"]')
  assert.equal(await page.locator('[data-testid="popup-start"]').count(), 0)
  assert.equal(await page.innerText('[data-testid="popup-main"]'), 'Bắt đầu')
  assert.equal(await page.locator('.alert-btn--confirm').count(), 0)

  // Closing that popup starts nothing; the row is marked downloaded; a new
  // click offers both buttons again.
  await page.click('[data-testid="popup-close"]')
  await page.waitForSelector('[data-testid="lesson-popup"]', { state: 'detached' })
  assert.equal(
    await page.getAttribute('[data-row-id="bh-101"] [data-offline]', 'data-offline'),
    'true',
  )
  assert.equal(
    await page.getAttribute('[data-row-id="bh-102"] [data-offline]', 'data-offline'),
    'false',
  )
  await page.click('.lesson-table__row[data-row-id="bh-101"]')
  assert.equal(await page.innerText('[data-testid="popup-main"]'), 'Tải xuống')
  await page.close()
})

test('a failed download shows its message; starting online opens the viewer', async () => {
  const { page } = await openHome()
  await control('POST', '/__test__/faults', {
    path: '/api/v1/lessons/bh-102/manifest',
    status: 401,
    times: 1,
  })
  await page.click('.lesson-table__row[data-row-id="bh-102"]')
  await page.click('[data-testid="popup-main"]')
  await page.waitForSelector('.alert-backdrop:has-text("Không tải được bài học")')
  assert.match(await page.innerText('.alert-backdrop'), /Phiên đăng nhập đã hết hạn\./)
  await page.waitForSelector('[data-testid="download-modal"]', { state: 'detached' })
  await page.click('.alert-btn--confirm')
  // One manifest request, no token refresh.
  const { requests } = await control('GET', '/__test__/requests?path=/api/v1/auth/refresh')
  assert.equal(requests.length, 0)

  await page.click('.lesson-table__row[data-row-id="bh-102"]')
  await page.click('[data-testid="popup-start"]')
  await page.waitForURL(/\/menu-info\/bh-102$/)
  await page.close()
})

test('back from the viewer, then offline: a lesson that is not stored does not open, a stored one does', async () => {
  const { page } = await openHome()
  await page.click('[data-testid="button-projects"]')
  await page.waitForSelector('.lesson-table__row[data-row-id="bh-303"]')
  await page.fill('[data-testid="catalog-search"]', 'vuon')
  await page.click('.lesson-table__row[data-row-id="bh-303"]')
  await page.click('[data-testid="popup-start"]')
  await page.waitForURL(/\/menu-info\/bh-303$/)
  await page.goBack()
  await page.waitForSelector('.lesson-table__row[data-row-id="bh-303"]')
  assert.equal(await page.getAttribute('[data-screen="home"]', 'data-mode'), 'red')
  assert.equal(await page.inputValue('[data-testid="catalog-search"]'), 'vuon')
  assert.deepEqual(await rowIds(page), ['bh-303'])
  assert.equal(await page.locator('[data-testid="lesson-popup"]').count(), 0)
  await page.click('[data-testid="button-lessons"]')
  await page.waitForSelector('.lesson-table__row[data-row-id="bh-103"]')

  await browser.context.setOffline(true)
  try {
    // The page says once that it went offline.
    await page.waitForSelector('.alert-backdrop:has-text("Chế độ Offline")')
    await page.click('.alert-btn--confirm')
    await page.click('.lesson-table__row[data-row-id="bh-103"]')
    await page.click('[data-testid="popup-start"]')
    await page.waitForSelector('.alert-backdrop:has-text("chưa tải về bài học")')
    await page.click('.alert-btn--confirm')
    assert.equal(await page.locator('[data-testid="lesson-popup"]').count(), 1)

    await page.click('[data-testid="popup-main"]')
    await page.waitForSelector('.alert-backdrop:has-text("không thể tải được bài học này về")')
    await page.click('.alert-btn--confirm')
    assert.equal(await page.locator('[data-testid="lesson-popup"]').count(), 1)

    await page.evaluate(() => window.__fakeShell.lessons.setReady('bh-103', true))
    await page.click('[data-testid="popup-start"]')
    await page.waitForURL(/\/menu-info\/bh-103$/)
  } finally {
    await browser.context.setOffline(false)
  }
  await page.close()
})
