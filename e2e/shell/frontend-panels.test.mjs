// The home panels and the registration in the real window against the stand-in:
// settings that survive a restart, clearing downloaded lessons, contact, profile,
// guides read offline after one online visit, the opening notifications after a
// password login, and a registration. Screenshots go to docs/screens/ when
// VEYO_UPDATE_SCREENS is set.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { By } from 'selenium-webdriver';
import {
  buildDir,
  freshHome,
  invoke,
  openedUrls,
  root,
  setNetwork,
  signInByApi,
  standin,
  standinUrl,
  startDriver,
  until,
} from './helpers.mjs';

const program = process.env.VEYO_PROGRAM || path.join(buildDir, 'src/app/veyo-desktop');
const startUrl = 'veyo-app://localhost/';
const screens = process.env.VEYO_UPDATE_SCREENS ? path.join(root, 'docs/screens') : buildDir;
const SETTINGS_KEY = 'veyo_desktop_settings_v1';

const home = freshHome();
let session;
let driver;

async function startProgram() {
  session = await startDriver(home, program);
  driver = session.driver;
  await driver.get(startUrl);
}

const js = (script, ...args) => driver.executeScript(script, ...args);
const has = (selector) => js('return !!document.querySelector(arguments[0])', selector);
const textOf = (selector) =>
  js('const el = document.querySelector(arguments[0]); return el ? el.textContent.trim() : null', selector);

async function waitFor(selector, what = selector, ms = 20000) {
  await until(() => has(selector), ms, what);
}

async function press(label, within = '') {
  const selector = `${within} button[aria-label="${label}"]`.trim();
  await until(() => has(selector), 10000, `the button "${label}"`);
  const el = await driver.findElement(By.css(selector));
  // Nothing (a closing cover, a leaving dialog) lies over it any more.
  await until(
    () =>
      js(
        `const r = arguments[0].getBoundingClientRect();
         const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
         return !!top && (top === arguments[0] || arguments[0].contains(top))`,
        el,
      ),
    15000,
    `the button "${label}" to be uncovered`,
  );
  try {
    await el.click();
  } catch (error) {
    // What lies over the button, for the failure's message.
    const over = await js(
      `const r = arguments[0].getBoundingClientRect();
       const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
       return top ? top.outerHTML.slice(0, 300) : null`,
      el,
    );
    throw new Error(`pressing "${label}" failed (${error.name}); on top: ${over}`);
  }
}

async function pressText(text) {
  const el = await until(
    () => driver.findElements(By.xpath(`//button[normalize-space(.)="${text}"]`)).then((found) => found[0]),
    10000,
    `the button "${text}"`,
  );
  await el.click();
}

// The splash opens by its button, or by itself 5 s after launch; the cover of a
// change of screen opens by itself.
async function splashGone() {
  await until(
    async () => {
      await js('document.querySelector(\'button[aria-label="Mở ứng dụng"]\')?.click()');
      return js(`const top = document.elementFromPoint(innerWidth / 2, innerHeight / 2);
        return !document.querySelector('[data-testid="splash"]') && !!top && !top.closest('.splash-stage')`);
    },
    30000,
    'the splash to open',
  );
}

// Transitions end and pictures load.
async function settle() {
  await js('return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))');
  await until(
    () =>
      js(`return !document.querySelector('[class*="-enter-active"], [class*="-leave-active"]')
        && document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.getTiming().iterations === Infinity)
        && [...document.images].every((img) => img.complete)`),
    10000,
    'the page to settle',
  );
}

async function save(name) {
  fs.mkdirSync(screens, { recursive: true });
  await settle();
  // A picture counts as complete before WebKit has decoded and painted it.
  await driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
    Promise.all([...document.images].map((img) => img.decode().catch(() => {})))
      .then(() => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 250))));`);
  fs.writeFileSync(path.join(screens, name), Buffer.from(await driver.takeScreenshot(), 'base64'));
}

async function setting() {
  const reply = await invoke(driver, 'get_app_setting', { key: SETTINGS_KEY });
  assert.ok(reply.ok, String(reply.error));
  return JSON.parse(reply.value);
}

function uncaughtErrors() {
  return session
    .output()
    .split('\n')
    .filter((line) => /CONSOLE JS ERROR /.test(line));
}

before(async () => {
  assert.ok(fs.existsSync(program), `build the program first: ${program}`);
  // Whatever an earlier file left behind: the network back, no faults.
  setNetwork(true);
  await standin('POST', '/__test__/reset');
  await startProgram();
  await signInByApi(driver);
  await splashGone();
  await waitFor('[data-screen="home"]', 'the home screen');
});
after(async () => {
  try {
    setNetwork(true);
  } catch {
    /* only inside the test namespace */
  }
  // The files after this one find the stand-in as it starts.
  await standin('POST', '/__test__/reset');
  await session?.stop();
});

test('volume and display ratio: applied, stored, and the volume found again after a restart', async () => {
  await press('Cài đặt');
  await waitFor('section.settings [role="slider"]', 'the settings panel');
  await settle();
  const slider = await driver.findElement(By.css('section.settings [role="slider"]'));
  const rect = await slider.getRect();
  // A press at a quarter of the slider's width.
  await driver.actions().move({ origin: slider, x: Math.round(-rect.width / 4), y: 0 }).press().release().perform();
  const volume = Number(await slider.getAttribute('aria-valuenow'));
  assert.ok(volume > 5 && volume < 45, `volume ${volume}`);

  await driver.findElement(By.css('[data-testid="ratio-button"]')).click();
  await waitFor('[role="option"]');
  await save('settings-panel-ratio-list.png');
  await driver.findElement(By.xpath('//li[@role="option"][normalize-space(.)="4:3"]')).click();
  await until(async () => (await setting()).displayRatio === '4:3', 5000, 'the stored ratio');
  const scale = Number(await js("return getComputedStyle(document.documentElement).getPropertyValue('--app-display-scale')"));
  const expected = await js(`const r = 4 / 3, W = innerWidth, H = innerHeight;
    const o = Math.min(W / 1920, H / 1080);
    const w = W / H > r ? H * r : W, h = W / H > r ? H : W / r;
    return Math.min(1, Math.min(w / 1920, h / 1080) / o);`);
  assert.ok(Math.abs(scale - expected) < 1e-6 && scale < 1, `scale ${scale}, expected ${expected}`);
  assert.deepEqual(await setting(), { musicVolume: volume, soundEnabled: true, displayRatio: '4:3' });
  await save('settings-panel.png');

  await session.stop();
  await startProgram();
  await splashGone();
  await waitFor('[data-screen="home"]', 'the home screen after the restart');
  // The volume carries over; every start begins at the default ratio.
  assert.deepEqual(await setting(), { musicVolume: volume, soundEnabled: true, displayRatio: 'Mặc định' });
  await press('Cài đặt');
  await waitFor('section.settings [role="slider"]');
  assert.equal(Number(await driver.findElement(By.css('section.settings [role="slider"]')).getAttribute('aria-valuenow')), volume);
  assert.match(await textOf('[data-testid="ratio-button"]'), /^Mặc định/);
});

test('clearing downloaded lessons leaves no lesson stored, no file and no stream URL that answers', async () => {
  const token = (await (await fetch(`${standinUrl}/api/v1/auth/login`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ email: 'giaovien@veyo.test', password: 'veyo1234' }),
  })).json()).data.access_token;
  const manifest = await (await fetch(`${standinUrl}/api/v1/lessons/bh-101/manifest`, {
    method: 'POST',
    headers: { authorization: `Bearer ${token}` },
  })).json();
  const processed = await invoke(driver, 'process_lesson_manifest', { manifestResponse: manifest, lessonId: 'bh-101' });
  assert.ok(processed.ok, String(processed.error));
  const downloaded = await invoke(driver, 'download_lesson_assets', { lessonId: 'bh-101' });
  assert.ok(downloaded.ok, String(downloaded.error));
  const status = await invoke(driver, 'get_lesson_offline_status', { lessonId: 'bh-101' });
  assert.equal(status.value.assetsReady, true);
  const payload = JSON.parse(Buffer.from(manifest.data.manifest.payload, 'base64').toString('utf8'));
  const media = payload.lesson_items.find((i) => i.assets?.media?.length);
  const stream = await invoke(driver, 'get_offline_video_stream_url', {
    lessonId: 'bh-101',
    assetId: `${media.id}_media_${media.assets.media[0].index}`,
    filename: null,
  });
  assert.ok(stream.ok, String(stream.error));
  assert.equal((await fetch(stream.value.url, { headers: { range: 'bytes=0-15' } })).status, 206);
  const lessonsDir = path.join(home.home, 'Documents/VEYO Lesson/lessons');
  assert.ok(fs.readdirSync(path.join(lessonsDir, 'bh-101/bin')).length > 0);

  await press('Cài đặt');
  await waitFor('section.settings', 'the settings panel');
  await pressText('Xóa dữ liệu');
  await waitFor('[data-testid="confirm-text"]');
  assert.equal(await textOf('[data-testid="confirm-text"]'), 'Bạn có muốn xóa toàn bộ bài học đã tải về không?');
  await press('Có');
  await until(
    async () => (await js('return document.body.innerText')).includes('Xóa dữ liệu thành công'),
    15000,
    'the success alert',
  );
  await save('settings-data-cleared.png');
  await pressText('Đóng');

  const after = await invoke(driver, 'get_lesson_offline_status', { lessonId: 'bh-101' });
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
  await press('Liên hệ');
  await until(async () => ((await textOf('[data-testid="contact-text"]')) ?? '').includes('Tổng đài hỗ trợ'), 20000, 'the contact text');
  await save('contact-panel.png');
  await driver.findElement(By.css('[data-testid="contact-text"] a[href^="tel:"]')).click();
  await until(() => openedUrls(home).includes('tel:19006868'), 10000, 'the opener to get the tel: link');
  assert.equal(await js('return location.origin'), 'veyo-app://localhost');

  await standin('POST', '/__test__/content', {
    contactInfo:
      '<p>An toàn<script>window.__pwned = 1</script></p><img src="x.png" onerror="window.__pwned = 2">' +
      '<a href="javascript:window.__pwned = 3" id="evil">bấm</a><iframe src="javascript:parent.__pwned = 4"></iframe>' +
      '<base href="https://evil.example/"><meta http-equiv="refresh" content="0;url=https://evil.example">',
  });
  await press('Bài học');
  await press('Liên hệ');
  await until(async () => ((await textOf('[data-testid="contact-text"]')) ?? '').includes('An toàn'), 20000, 'the hostile contact text');
  await driver.findElement(By.css('#evil')).click();
  await js('return new Promise((r) => setTimeout(r, 500))');
  assert.equal(await js('return window.__pwned ?? null'), null);
  assert.equal(await js("return document.querySelectorAll('[data-testid=\"contact-text\"] :is(script, base, meta, iframe[src^=\"javascript\"], [onerror])').length"), 0);
  assert.equal(await js('return location.href.startsWith("veyo-app://localhost/home")'), true);
  await standin('POST', '/__test__/content', { contactInfo: null });

  await press('Hồ sơ');
  await until(async () => (await textOf('[data-field="full_name"]')) === 'Nguyễn Thị Minh Anh', 20000, 'the profile');
  assert.equal(await textOf('[data-field="created_at"]'), await js("return new Date('2026-08-20T02:15:00.000Z').toLocaleDateString('vi-VN')"));
  await save('profile-panel.png');

  await press('Cài đặt');
  await pressText('Xóa tài khoản');
  await waitFor('[data-testid="delete-account-notice"]');
  await save('delete-account-notice.png');
  await press('Đóng', '[data-type="xoaTK"]');
  await until(async () => !(await has('[data-testid="delete-account-notice"]')), 5000, 'the notice to close');
});

test('the guides page by page, then offline from the cache with their pictures', async () => {
  await press('Hướng dẫn sử dụng');
  await until(async () => ((await textOf('[data-testid="guide-text"]')) ?? '').includes('Đăng nhập vào VEYO'), 30000, 'the first guide');
  await until(() => js("const img = document.querySelector('[data-testid=\"guide-text\"] img'); return !!img && img.src.startsWith('data:image/') && img.complete && img.naturalWidth > 0"), 20000, 'the first guide picture from the cache');
  assert.equal(await textOf('[data-testid="guide-page"]'), '1/4');
  await save('guides-panel.png');
  await press('Tiếp');
  await until(async () => ((await textOf('[data-testid="guide-text"]')) ?? '').includes('Tải bài học'), 10000, 'the second guide');

  // Offline: no route, and the stand-in answers nothing about guides or files.
  await standin('POST', '/__test__/faults', { path: '/api/v1/guides', drop: true });
  await standin('POST', '/__test__/faults', { path: '/cdn/files/*', drop: true });
  setNetwork(false);
  try {
    await until(() => js('return navigator.onLine === false'), 10000, 'the page to go offline');
    // The offline notice comes up over everything.
    await waitFor('.alert-btn--confirm', 'the offline notice');
    await driver.findElement(By.css('.alert-btn--confirm')).click();
    await press('Bài học');
    await press('Hướng dẫn sử dụng');
    await until(async () => ((await textOf('[data-testid="guide-text"]')) ?? '').includes('Đăng nhập vào VEYO'), 20000, 'the cached guide');
    await until(() => js("const img = document.querySelector('[data-testid=\"guide-text\"] img'); return !!img && img.src.startsWith('data:image/') && img.complete && img.naturalWidth > 0"), 20000, 'the cached picture');
    await press('Trước');
    await until(async () => ((await textOf('[data-testid="guide-text"]')) ?? '').includes('Cần giúp đỡ?') || (await textOf('[data-testid="guide-page"]')) === '4/4', 10000, 'the last guide');
    await save('guides-panel-offline.png');
  } finally {
    setNetwork(true);
    await standin('DELETE', '/__test__/faults');
  }
  await press('Bài học');
});

test('after a password login the notifications open; each press of "Đóng" shows the next, the last reports them read', async () => {
  await press('Cài đặt');
  await pressText('Đăng xuất');
  await press('Có');
  await until(async () => (await js('return location.pathname')) === '/login', 20000, 'the login screen');
  await waitFor('[data-screen="login"]');
  await splashGone();
  // The fields may come filled from a login remembered in the keyring.
  for (const [name, value] of [
    ['Email hoặc số điện thoại', 'giaovien@veyo.test'],
    ['Mật khẩu', 'veyo1234'],
  ]) {
    const field = await driver.findElement(By.css(`input[aria-label="${name}"]`));
    await field.clear();
    await js('arguments[0].value = ""; arguments[0].dispatchEvent(new Event("input", { bubbles: true }))', field);
    await field.sendKeys(value);
  }
  await press('Đăng nhập');
  await waitFor('[data-screen="home"]', 'the home screen after the login', 30000);
  await waitFor('[data-testid="notification-text"] .service-html', 'the notifications', 20000);
  await save('notifications-modal.png');
  const shown = [];
  for (let i = 0; i < 3; i += 1) {
    shown.push(await textOf('[data-testid="notification-text"]'));
    await press('Đóng', '[data-type="modau"]');
    await js('return new Promise((r) => setTimeout(r, 150))');
  }
  assert.match(shown[0], /Chào mừng/);
  assert.match(shown[2], /Bài học mới/);
  await until(async () => !(await has('[data-testid="notification-text"]')), 5000, 'the modal to close');
  const state = await standin('GET', '/__test__/state');
  assert.deepEqual(state.body.state.notificationsRead['giaovien@veyo.test'], ['tb-chao-mung', 'tb-tai-truoc', 'tb-bai-moi']);
});

test('registration steps in the window, ending with the status line', async () => {
  await standin('POST', '/__test__/config', { registerReturnsTokens: false });
  await press('Cài đặt');
  await pressText('Đăng xuất');
  await press('Có');
  await waitFor('[data-screen="login"]');
  await splashGone();
  await press('Đăng ký');
  await waitFor('[data-screen="register"]');
  await splashGone();
  await until(async () => ((await textOf('[data-field="khoiId"]')) ?? '').includes('Lớp 1'), 20000, 'the lists');
  const choose = async (field, index) => {
    await driver.findElement(By.css(`[data-field="${field}"] button[aria-haspopup="listbox"]`)).click();
    await waitFor('[role="option"]');
    await (await driver.findElements(By.css('[role="option"]')))[index].click();
  };
  await choose('xaPhuongId', 0);
  await until(async () => ((await driver.findElements(By.css('[data-field="truongId"] button'))).length > 0), 5000, 'schools');
  await js('return new Promise((r) => setTimeout(r, 300))');
  await choose('truongId', 0);
  const values = {
    tenLop: '3A',
    tenGiaoVien: 'Vũ Minh Châu',
    email: 'minh.chau@truong.vn',
    dienThoai: '0901234567',
    matKhau: 'matkhau9',
    nhapLaiMatKhau: 'matkhau9',
    siSo: '29',
  };
  for (const [field, value] of Object.entries(values)) {
    await driver.findElement(By.css(`input[data-field="${field}"]`)).sendKeys(value);
  }
  await save('registration-form.png');
  await press('Gửi đăng ký');
  await waitFor('[data-testid="registration-preview"]');
  await save('registration-preview.png');
  await press('Đăng ký');
  await until(async () => (await textOf('[data-testid="register-status"]')) === 'Đăng ký thành công. Vui lòng đăng nhập.', 20000, 'the status line');
  await save('registration-done.png');
  const log = await standin('GET', '/__test__/requests?path=/api/v1/auth/register&method=POST');
  assert.equal(log.body.requests.length, 1);
  assert.equal(log.body.requests[0].status, 201);
  assert.deepEqual(uncaughtErrors(), []);
});
