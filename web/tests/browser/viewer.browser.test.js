// The lesson viewer's roads in Chromium against the stand-in service, through the
// fake page interface: a stored lesson (offline URLs, the file read into memory when
// a stream URL cannot be had, a bundle page in its frame), and a lesson that is not
// stored, straight from the service.
import assert from 'node:assert/strict'
import { after, before, describe, test } from 'node:test'
import { fakeShellInit } from './fakeShell.js'
import { launchBrowser, startService, watchPage } from './harness.js'
import { obtainSession } from './session.js'

let service
let browser
let session

before(async () => {
  service = await startService()
  browser = await launchBrowser()
  session = await obtainSession(service.url)
})

after(async () => {
  await browser?.close()
  await service?.close()
})

const openButton = 'button[aria-label="Mở ứng dụng"]'

// A downloaded lesson as the back end would hold it: the verified payload, and for
// each file the URL the offline server would give (here the service's own).
async function storedLesson(lessonId) {
  const response = await fetch(`${service.url}/api/v1/lessons/${lessonId}/manifest`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${session.accessToken}`, 'Content-Type': 'application/json' },
    body: '{}',
  })
  const reply = await response.json()
  const payload = JSON.parse(Buffer.from(reply.data.manifest.payload, 'base64').toString('utf8'))
  const files = {}
  const bundles = {}
  const walk = (items) => {
    for (const item of items) {
      const assets = item.assets || {}
      for (const role of ['media', 'audio']) {
        for (const asset of assets[role] || []) {
          files[`${item.id}_${role}_${asset.index}`] = asset.download_url
        }
      }
      // The page itself comes from the service here; a bundle page on the page's
      // own origin is never framed, so it comes from another name of the host.
      const entry = assets.bundle?.files.find((f) => f.is_entry)
      if (entry) bundles[item.id] = entry.download_url.replace('//127.0.0.1:', '//localhost:')
      walk(item.items || [])
    }
  }
  walk(payload.lesson_items)
  return { payload, files, bundles }
}

async function openViewer(lessonId, { shell } = {}) {
  const page = await browser.context.newPage()
  await page.setViewportSize({ width: 1600, height: 900 })
  const log = watchPage(page)
  // The grade's opening videos are not what these tests are about.
  await page.route('**/cdn/files/grade-*', (route) => route.abort())
  if (shell) {
    await page.addInitScript(fakeShellInit, {
      fetchAllow: [service.url],
      launchOffsetMs: -600_000,
      appSettings: { veyo_desktop_auth_v1: JSON.stringify(session) },
      ...shell,
    })
  }
  await page.goto(`${service.url}/menu-info/${lessonId}`)
  await page.click(openButton)
  await page.waitForSelector('[data-screen="menu_info"]')
  await page.waitForSelector('[data-testid="opening-cover"]', { state: 'detached' })
  return { page, log }
}

const lessonName = (page) => page.textContent('[data-testid="lesson-name"]')
const commands = (page, name) =>
  page.evaluate(
    (n) => window.__fakeShell.log.filter((c) => c.command === n).map((c) => c.args),
    name,
  )

describe('shell road: a stored lesson', () => {
  test('plays from offline URLs, falls back to the file read, and shows its bundle page', async () => {
    const lesson = await storedLesson('bh-101')
    const { page, log } = await openViewer('bh-101', {
      shell: { lessons: { 'bh-101': lesson }, streamFail: ['bh-101-quan-sat_media_0'] },
    })
    assert.equal(await lessonName(page), 'Khởi động: bài hát đếm số')
    const video = page.locator('[data-testid="stage-video"]')
    assert.equal(await video.getAttribute('src'), lesson.files['bh-101-khoi-dong_media_0'])
    await page.waitForFunction(
      () => document.querySelector('[data-testid="stage-video"]')?.readyState >= 2,
    )
    await page.waitForSelector('[data-testid="media-overlay"]', { state: 'detached' })
    assert.equal(
      await page.getAttribute('[data-testid="item-audio"]', 'src'),
      lesson.files['bh-101-khoi-dong_audio_0'],
    )

    await page.click('[aria-label="next"]')
    const picture = page.locator('[data-testid="stage-picture"]')
    await picture.waitFor()
    assert.match(await picture.getAttribute('src'), /^blob:/)
    await page.waitForFunction(
      () => document.querySelector('[data-testid="stage-picture"]')?.naturalWidth > 0,
    )
    assert.deepEqual(await commands(page, 'read_offline_asset'), [
      { lessonId: 'bh-101', assetId: 'bh-101-quan-sat_media_0' },
    ])

    await page.click('[aria-label="next"]')
    await page.click('[aria-label="next"]')
    assert.equal(await lessonName(page), 'Trò chơi: đếm táo')
    const frame = page.locator('[data-testid="bundle-frame"]')
    assert.equal(await frame.getAttribute('src'), lesson.bundles['bh-101-tro-choi'])
    assert.equal(await frame.getAttribute('sandbox'), 'allow-scripts allow-same-origin')
    const game = page.frameLocator('[data-testid="bundle-frame"]')
    assert.equal(await game.locator('#choices button').count(), 3)

    // Back to the first item: the URLs made before are reused.
    await page.click('[aria-label="Show right panel"]')
    await page.click('[data-testid="lesson-menu"] [data-key="bh-101-khoi-dong"]')
    await video.waitFor()
    const streams = await commands(page, 'get_offline_video_stream_url')
    assert.deepEqual(streams.map((a) => a.assetId).sort(), [
      'bh-101-khoi-dong_audio_0',
      'bh-101-khoi-dong_media_0',
      'bh-101-quan-sat_media_0',
      'bh-101-quan-sat_media_1',
    ])
    assert.ok(streams.every((a) => typeof a.filename === 'string' && a.filename !== ''))
    assert.deepEqual(
      log.filter((l) => l.startsWith('pageerror')),
      [],
    )
    await page.close()
  })
})

describe('shell road: a lesson that is not stored', () => {
  test('comes from the service: items by folder, its URLs played directly', async () => {
    const { page } = await openViewer('bh-201', { shell: {} })
    assert.equal(await lessonName(page), 'Giới thiệu')
    const video = page.locator('[data-testid="stage-video"]')
    assert.match(await video.getAttribute('src'), /\/cdn\/files\/video-cay-xanh\.mp4$/)
    await page.click('[aria-label="Show right panel"]')
    const folders = await page.locator('[data-testid="lesson-menu"] h3').allTextContents()
    assert.deepEqual(
      folders.map((f) => f.trim()),
      ['Bài mới', 'Luyện tập'],
    )
    const keys = await page
      .locator('[data-testid="lesson-menu"] [data-key]')
      .evaluateAll((els) => els.map((e) => e.dataset.key))
    assert.deepEqual(keys, ['bh-201-gioi-thieu', 'bh-201-ghi-nho', 'bh-201-quan-sat'])
    await page.click('[aria-label="Close panel"]')

    // Next follows the ordinals: the section comes second, with its first child.
    await page.click('[aria-label="next"]')
    await page.waitForFunction(
      () => document.querySelector('[data-testid="lesson-name"]')?.textContent === 'Quan sát cây',
    )
    await page.click('[aria-label="Show left panel"]')
    assert.equal(
      await page.textContent('[data-testid="left-panel-title"]'),
      'Từ hạt mầm đến cây to',
    )
    await page.close()
  })
})
