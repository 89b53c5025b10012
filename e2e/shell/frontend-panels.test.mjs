// The home panels and the registration in the real window against the stand-in:
// settings that survive a restart, clearing downloaded lessons, contact, profile,
// guides read offline after one online visit (a video sent as octet-stream among
// them), the opening notifications after a password login, and a registration.
// Screenshots go to docs/screens/ when VEYO_UPDATE_SCREENS is set.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { freshHome, invoke, openedUrls, setNetwork, signInByApi, standin, standinUrl, until } from './helpers.mjs';
import {
  appWindow,
  accessToken,
  fetchManifest,
  manifestPayload,
  networkBack,
  registrant,
  uncaughtErrors,
} from './pages.mjs';

const SETTINGS_KEY = 'veyo_desktop_settings_v1';

const home = freshHome();
const app = appWindow(home);
const { page } = app;

async function save(name) {
  await page.settle();
  await page.save(name);
}

before(async () => {
  // Whatever an earlier file left behind: the network back, no faults.
  setNetwork(true);
  await standin('POST', '/__test__/reset');
  await app.start();
  await signInByApi(app.driver);
  await page.splashGone();
  await page.waitFor('[data-screen="home"]', 'the home screen');
});
after(async () => {
  networkBack();
  // The files after this one find the stand-in as it starts.
  await standin('POST', '/__test__/reset');
  await app.stop();
});

test('volume and display ratio: applied, stored, and the volume found again after a restart', async () => {
  await page.press('Cài đặt');
  await page.settle();
  const volume = await page.pressVolume();
  assert.ok(volume > 5 && volume < 45, `volume ${volume}`);

  await app.driver.findElement(By.css('[data-testid="ratio-button"]')).click();
  await page.waitFor('[role="option"]');
  await save('settings-panel-ratio-list.png');
  await app.driver.findElement(By.xpath('//li[@role="option"][normalize-space(.)="4:3"]')).click();
  await until(async () => (await page.setting(SETTINGS_KEY)).displayRatio === '4:3', 5000, 'the stored ratio');
  const scale = Number(await page.js("return getComputedStyle(document.documentElement).getPropertyValue('--app-display-scale')"));
  const expected = await page.js(`const r = 4 / 3, W = innerWidth, H = innerHeight;
    const o = Math.min(W / 1920, H / 1080);
    const w = W / H > r ? H * r : W, h = W / H > r ? H : W / r;
    return Math.min(1, Math.min(w / 1920, h / 1080) / o);`);
  assert.ok(Math.abs(scale - expected) < 1e-6 && scale < 1, `scale ${scale}, expected ${expected}`);
  assert.deepEqual(await page.setting(SETTINGS_KEY), { musicVolume: volume, soundEnabled: true, displayRatio: '4:3' });
  await save('settings-panel.png');

  await app.stop();
  await app.start();
  await page.splashGone();
  await page.waitFor('[data-screen="home"]', 'the home screen after the restart');
  // The volume carries over; every start begins at the default ratio.
  assert.deepEqual(await page.setting(SETTINGS_KEY), { musicVolume: volume, soundEnabled: true, displayRatio: 'Mặc định' });
  await page.press('Cài đặt');
  await page.waitFor('section.settings [role="slider"]');
  assert.equal(await page.volumeShown(), volume);
  assert.match(await page.textOf('[data-testid="ratio-button"]'), /^Mặc định/);
});

test('clearing downloaded lessons leaves no lesson stored, no file and no stream URL that answers', async () => {
  const token = await accessToken();
  const manifest = await fetchManifest('bh-101', token);
  const downloaded = await page.downloadByCommands('bh-101', token);
  assert.ok(downloaded.ok, String(downloaded.error));
  const status = await invoke(app.driver, 'get_lesson_offline_status', { lessonId: 'bh-101' });
  assert.equal(status.value.assetsReady, true);
  const payload = manifestPayload(manifest);
  const media = payload.lesson_items.find((i) => i.assets?.media?.length);
  const stream = await invoke(app.driver, 'get_offline_video_stream_url', {
    lessonId: 'bh-101',
    assetId: `${media.id}_media_${media.assets.media[0].index}`,
    filename: null,
  });
  assert.ok(stream.ok, String(stream.error));
  assert.equal((await fetch(stream.value.url, { headers: { range: 'bytes=0-15' } })).status, 206);
  const lessonsDir = path.join(home.home, 'Documents/VEYO Lesson/lessons');
  assert.ok(fs.readdirSync(path.join(lessonsDir, 'bh-101/bin')).length > 0);

  await page.press('Cài đặt');
  await page.waitFor('section.settings', 'the settings panel');
  await page.pressText('Xóa dữ liệu');
  await page.waitFor('[data-testid="confirm-text"]');
  assert.equal(await page.textOf('[data-testid="confirm-text"]'), 'Bạn có muốn xóa toàn bộ bài học đã tải về không?');
  await page.press('Có');
  await until(
    async () => (await page.js('return document.body.innerText')).includes('Xóa dữ liệu thành công'),
    15000,
    'the success alert',
  );
  await save('settings-data-cleared.png');
  await page.pressText('Đóng');

  const after = await invoke(app.driver, 'get_lesson_offline_status', { lessonId: 'bh-101' });
  assert.deepEqual([after.value.manifestStored, after.value.assetsReady], [false, false]);
  assert.deepEqual(fs.readdirSync(lessonsDir), []);
  // The URL serves nothing any more: the server refuses it or closes the connection.
  const answer = await fetch(stream.value.url).then(
    (r) => r.status,
    () => 'no answer',
  );
  assert.ok(answer === 'no answer' || answer >= 400, `the old stream URL answered ${answer}`);
});

test('contact, profile and the delete-account notice; service links open outside, hostile HTML stays inert', async () => {
  await page.press('Liên hệ');
  await until(async () => ((await page.textOf('[data-testid="contact-text"]')) ?? '').includes('Tổng đài hỗ trợ'), 20000, 'the contact text');
  await save('contact-panel.png');
  await app.driver.findElement(By.css('[data-testid="contact-text"] a[href^="tel:"]')).click();
  await until(() => openedUrls(home).includes('tel:19006868'), 10000, 'the opener to get the tel: link');
  assert.equal(await page.js('return location.origin'), 'veyo-app://localhost');

  await standin('POST', '/__test__/content', {
    contactInfo:
      '<p>An toàn<script>window.__pwned = 1</script></p><img src="x.png" onerror="window.__pwned = 2">' +
      '<a href="javascript:window.__pwned = 3" id="evil">bấm</a><iframe src="javascript:parent.__pwned = 4"></iframe>' +
      '<base href="https://evil.example/"><meta http-equiv="refresh" content="0;url=https://evil.example">',
  });
  await page.press('Bài học');
  await page.press('Liên hệ');
  await until(async () => ((await page.textOf('[data-testid="contact-text"]')) ?? '').includes('An toàn'), 20000, 'the hostile contact text');
  await app.driver.findElement(By.css('#evil')).click();
  await page.js('return new Promise((r) => setTimeout(r, 500))');
  assert.equal(await page.js('return window.__pwned ?? null'), null);
  assert.equal(await page.js("return document.querySelectorAll('[data-testid=\"contact-text\"] :is(script, base, meta, iframe[src^=\"javascript\"], [onerror])').length"), 0);
  assert.equal(await page.js('return location.href.startsWith("veyo-app://localhost/home")'), true);
  await standin('POST', '/__test__/content', { contactInfo: null });

  await page.press('Hồ sơ');
  await until(async () => (await page.textOf('[data-field="full_name"]')) === 'Nguyễn Thị Minh Anh', 20000, 'the profile');
  assert.equal(await page.textOf('[data-field="created_at"]'), await page.js("return new Date('2026-08-20T02:15:00.000Z').toLocaleDateString('vi-VN')"));
  await save('profile-panel.png');

  await page.press('Cài đặt');
  await page.pressText('Xóa tài khoản');
  await page.waitFor('[data-testid="delete-account-notice"]');
  await save('delete-account-notice.png');
  await page.press('Đóng', '[data-type="xoaTK"]');
  await until(async () => !(await page.exists('[data-testid="delete-account-notice"]')), 5000, 'the notice to close');
});

test('the guides page by page, then offline from the cache with their pictures', async () => {
  await page.press('Hướng dẫn sử dụng');
  await until(async () => ((await page.textOf('[data-testid="guide-text"]')) ?? '').includes('Đăng nhập vào VEYO'), 30000, 'the first guide');
  await until(() => page.js("const img = document.querySelector('[data-testid=\"guide-text\"] img'); return !!img && img.src.startsWith('data:image/') && img.complete && img.naturalWidth > 0"), 20000, 'the first guide picture from the cache');
  assert.equal(await page.textOf('[data-testid="guide-page"]'), '1/4');
  await save('guides-panel.png');
  await page.press('Tiếp');
  await until(async () => ((await page.textOf('[data-testid="guide-text"]')) ?? '').includes('Tải bài học'), 10000, 'the second guide');

  // Offline: no route, and the stand-in answers nothing about guides or files.
  try {
    // The offline notice comes up over everything.
    await page.goOffline(['/api/v1/guides', '/cdn/files/*']);
    await page.press('Bài học');
    await page.press('Hướng dẫn sử dụng');
    await until(async () => ((await page.textOf('[data-testid="guide-text"]')) ?? '').includes('Đăng nhập vào VEYO'), 20000, 'the cached guide');
    await until(() => page.js("const img = document.querySelector('[data-testid=\"guide-text\"] img'); return !!img && img.src.startsWith('data:image/') && img.complete && img.naturalWidth > 0"), 20000, 'the cached picture');
    await page.press('Trước');
    await until(async () => ((await page.textOf('[data-testid="guide-text"]')) ?? '').includes('Cần giúp đỡ?') || (await page.textOf('[data-testid="guide-page"]')) === '4/4', 10000, 'the last guide');
    await save('guides-panel-offline.png');
  } finally {
    setNetwork(true);
    await standin('DELETE', '/__test__/faults');
  }
  await page.press('Bài học');
});

// Object stores often send a video as octet-stream: under a video's name it is kept
// like a lesson's file would be, and plays offline from the kept copy.
test('a guide video sent as octet-stream is kept and plays offline', async () => {
  const video = 'video-cay-xanh.mp4';
  const guide = {
    id: 'video-guide',
    title: 'Xem video',
    updated_at: '2026-11-05T08:00:00.000Z',
    content: `<p>Video hướng dẫn tải bài</p><video controls src="{file:${video}}"></video>`,
  };
  await standin('POST', '/__test__/content', { guides: [guide] });
  await standin('POST', '/__test__/faults', { path: `/cdn/files/${video}`, method: 'GET', contentType: 'application/octet-stream' });
  const url = `${standinUrl}/cdn/files/${video}`;
  const kept = async () => {
    const reply = await invoke(app.driver, 'get_catalog_cache', { key: 'veyo.catalog.v1.guides' });
    return reply.value === null ? null : JSON.parse(reply.value).media?.[url]?.status ?? null;
  };
  const playable = (what) =>
    until(
      () =>
        page.js(`const v = document.querySelector('[data-testid="guide-text"] video');
          return v && v.readyState >= 1 && v.duration > 0 ? v.src.slice(0, 22) : null`),
      20000,
      what,
    );
  try {
    // The test before gave the network back without waiting for the page to see it.
    await until(() => page.js('return navigator.onLine === true'), 10000, 'the page online');
    await page.press('Hướng dẫn sử dụng');
    await until(async () => ((await page.textOf('[data-testid="guide-text"]')) ?? '').includes('Video hướng dẫn'), 30000, 'the guide');
    await until(async () => (await kept()) !== null, 20000, 'the guide media index');
    assert.equal(await kept(), 'cached');
    await playable('the guide video online');

    await page.goOffline(['/api/v1/guides', '/cdn/files/*']);
    await page.press('Bài học');
    await page.press('Hướng dẫn sử dụng');
    await until(async () => ((await page.textOf('[data-testid="guide-text"]')) ?? '').includes('Video hướng dẫn'), 20000, 'the cached guide');
    assert.equal(await playable('the kept video offline'), 'data:video/mp4;base64,');
  } finally {
    setNetwork(true);
    await standin('DELETE', '/__test__/faults');
    await standin('POST', '/__test__/content', { guides: null });
  }
  await page.press('Bài học');
});

test('after a password login the notifications open; each press of "Đóng" shows the next, the last reports them read', async () => {
  await page.logout();
  assert.equal(await page.location(), '/login');
  // The fields may come filled from a login remembered in the keyring.
  await page.signIn();
  await page.waitFor('[data-testid="notification-text"] .service-html', 'the notifications', 20000);
  await save('notifications-modal.png');
  const shown = await page.readNotifications();
  assert.equal(shown.length, 3);
  assert.match(shown[0], /Chào mừng/);
  assert.match(shown[2], /Bài học mới/);
  await until(async () => !(await page.exists('[data-testid="notification-text"]')), 5000, 'the modal to close');
  const state = await standin('GET', '/__test__/state');
  assert.deepEqual(state.body.state.notificationsRead['giaovien@veyo.test'], ['tb-chao-mung', 'tb-tai-truoc', 'tb-bai-moi']);
});

test('registration steps in the window, ending with the status line', async () => {
  await standin('POST', '/__test__/config', { registerReturnsTokens: false });
  await page.logout();
  await page.openRegistration();
  await page.fillRegistration(registrant);
  await save('registration-form.png');
  await page.press('Gửi đăng ký');
  await page.waitFor('[data-testid="registration-preview"]');
  await save('registration-preview.png');
  await page.press('Đăng ký');
  await until(async () => (await page.textOf('[data-testid="register-status"]')) === 'Đăng ký thành công. Vui lòng đăng nhập.', 20000, 'the status line');
  await save('registration-done.png');
  const log = await standin('GET', '/__test__/requests?path=/api/v1/auth/register&method=POST');
  assert.equal(log.body.requests.length, 1);
  assert.equal(log.body.requests[0].status, 201);
  assert.deepEqual(uncaughtErrors(app.session), []);
});
