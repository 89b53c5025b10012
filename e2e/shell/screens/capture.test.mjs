// Every screen of the app and every dialog, list and notice a teacher can open, as
// pictures of the real window against the stand-in service, for a before/after
// comparison of a change (scripts/screens). Run by scripts/screens capture, never by
// scripts/test: it proves nothing by itself.
//
// The pictures of one build must come out the same on every run, so each is taken of a
// still page: transitions over and pictures painted, endless animations held at their
// first frame, videos paused at a fixed moment, the clocks that count the session's
// time showing a fixed time, no text caret and the pointer parked in one place. The
// stand-in's data is fixed; the one random thing, the counting game's apples, is dealt
// again from a fixed seed before its picture.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, beforeEach, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { buildDir, freshHome, invoke, setNetwork, standin, until } from '../helpers.mjs';
import { APP, accessToken, appWindow, networkBack, registrant, teacher } from '../pages.mjs';

const out = process.env.VEYO_SCREENS_OUT;
const app = appWindow(freshHome());
const { page } = app;
const taken = [];
let failures = 0;

// Texts that change with the time of day or the time spent, and what they show in a
// picture instead.
const PINNED = [
  ['[data-testid="home-clock"]', '00:00'],
  ['[data-testid="lesson-clock"]', '00:00'],
  ['.modal-tai__dots', '...'],
];
// Where the pointer rests for a picture: over no control, far from the top edge where
// the window header comes out.
const REST = { x: 1590, y: 890 };
// The moment a paused video shows.
const VIDEO_AT = 0.5;

// The page held still: finite animations ended, endless ones at their first frame,
// videos paused at VIDEO_AT (once seeked and painted), no caret.
async function hold() {
  await app.driver.executeAsyncScript(
    `const [videoAt, done] = arguments;
     if (!document.getElementById('veyo-screens-style')) {
       const style = document.createElement('style');
       style.id = 'veyo-screens-style';
       style.textContent = '*, *::before, *::after { caret-color: transparent !important; }';
       document.head.appendChild(style);
     }
     // What was running before, to run on after the picture.
     window.__veyoHeld ??= { animations: [], videos: [] };
     for (const a of document.getAnimations()) {
       if (a.playState !== 'running') continue;
       if (a.effect?.getTiming().iterations === Infinity) {
         a.pause();
         a.currentTime = 0;
         window.__veyoHeld.animations.push(a);
       } else {
         a.finish();
       }
     }
     const seeks = [...document.querySelectorAll('video')].map((v) => new Promise((resolve) => {
       if (!v.paused) window.__veyoHeld.videos.push(v);
       v.pause();
       const at = Math.min(videoAt, Number.isFinite(v.duration) ? v.duration / 2 : videoAt);
       if (v.readyState >= 2 && Math.abs(v.currentTime - at) < 0.001) return resolve();
       v.addEventListener('seeked', () => resolve(), { once: true });
       v.currentTime = at;
       setTimeout(resolve, 5000);
     }));
     Promise.all(seeks).then(() => requestAnimationFrame(() => requestAnimationFrame(() => done())));`,
    VIDEO_AT,
  );
}

// The endless animations and the videos run on after the picture.
const release = () =>
  app.driver.executeScript(`const held = window.__veyoHeld ?? { animations: [], videos: [] };
    held.animations.forEach((a) => a.play());
    held.videos.forEach((v) => v.play().catch(() => {}));
    window.__veyoHeld = null;`);

// The texts that tick shown fixed: each such element is hidden and a copy of it showing
// the fixed text takes its place, which the page's own updates never reach. Then two
// frames, as a picture shows the last frame painted.
const pin = () =>
  app.driver.executeAsyncScript(
    `const [pins, done] = arguments;
     for (const [selector, text] of pins) {
       const el = document.querySelector(selector + ':not([data-veyo-pin])');
       if (!el) continue;
       const copy = el.cloneNode(false);
       copy.textContent = text;
       copy.dataset.veyoPin = 'copy';
       el.dataset.veyoPin = el.style.display;
       el.style.display = 'none';
       el.after(copy);
     }
     requestAnimationFrame(() => requestAnimationFrame(() => done()));`,
    PINNED,
  );
const unpin = () =>
  page.js(`for (const el of document.querySelectorAll('[data-veyo-pin]')) {
      if (el.dataset.veyoPin === 'copy') el.remove();
      else {
        el.style.display = el.dataset.veyoPin;
        delete el.dataset.veyoPin;
      }
    }`);

const frames = () =>
  app.driver.executeAsyncScript('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));');

// WebKit's overlay scroll bars show for a while after the content under them changed,
// and then fade out slowly (2 s and 1 s in WebKitGTK), which nothing in the page can see
// or hold: a page with something to scroll must stay the same longer than that.
const SCROLL_BAR_QUIET = 3500;
const scrollable = () =>
  page.js(`const scrolls = (el) => {
      const style = getComputedStyle(el);
      return (el.scrollHeight > el.clientHeight + 1 && /auto|scroll/.test(style.overflowY))
        || (el.scrollWidth > el.clientWidth + 1 && /auto|scroll/.test(style.overflowX));
    };
    const root = document.scrollingElement;
    return (root && (root.scrollHeight > innerHeight || root.scrollWidth > innerWidth))
      || [...document.body.querySelectorAll('*')].some(scrolls);`);

// A picture is of the last frame painted, which may be older than the page: the page as
// it stands is the picture that stays the same, over two frames and `quiet` ms (by
// default: long enough for scroll bars to fade when there is something to scroll). Null
// when the window kept changing for 20 s; its last two frames are then left in the
// build folder.
async function stillPicture(name, { quiet = null } = {}) {
  const span = quiet ?? ((await scrollable()) ? SCROLL_BAR_QUIET : 0);
  const deadline = Date.now() + 20000 + span;
  let last = await page.screenshot();
  let since = Date.now();
  for (;;) {
    await frames();
    if (span) await app.driver.sleep(250);
    const picture = await page.screenshot();
    if (picture !== last) {
      if (Date.now() > deadline) {
        for (const [n, p] of [last, picture].entries()) {
          fs.writeFileSync(path.join(buildDir, `screens-moving-${name}-${n + 1}.png`), Buffer.from(p, 'base64'));
        }
        return null;
      }
      last = picture;
      since = Date.now();
    } else if (Date.now() - since >= span) {
      return picture;
    }
  }
}

async function parkPointer() {
  await app.driver.actions().move({ x: REST.x, y: REST.y }).perform();
  // The window header hides a while after the pointer leaves the top.
  await until(async () => !(await page.exists('.cc-app-header.is-visible')), 10000, 'the window header to hide');
}

// One picture of the window as it is, under `name`.png. `keep` names what the picture
// is of when that goes away by itself (a toast); `quiet` as for stillPicture.
async function shot(name, { pointer = true, keep = null, quiet = null } = {}) {
  assert.ok(!taken.includes(name), `${name} taken twice`);
  if (pointer) await parkPointer();
  // Something that came meanwhile (a row, a picture) brings animations of its own: then
  // the page is settled and held again.
  for (let round = 1; round <= 3; round += 1) {
    await page.settle();
    let picture;
    try {
      // Pinned first: the copies' own animations are held with the rest.
      await pin();
      await hold();
      picture = await stillPicture(name, { quiet });
      assert.ok(!keep || (await page.exists(keep)), `${name}: ${keep} went away before the picture`);
    } finally {
      await unpin();
      await release();
    }
    if (picture) {
      fs.writeFileSync(path.join(out, `${name}.png`), Buffer.from(picture, 'base64'));
      taken.push(name);
      return;
    }
  }
  throw new Error(`${name}: the window kept changing (its last frames are in ${buildDir})`);
}

const pressKey = (label) => page.click(`button[aria-label="${label}"]`);
const gone = (selector, what) => until(async () => !(await page.exists(selector)), 10000, what);

// A toast, taken in the few seconds it shows: the page is held still, and seen to stay
// unchanged until scroll bars have faded, before `bringUp` brings the toast up, which
// is then taken without that wait; then dismissed.
async function toastShot(name, bringUp, what) {
  await parkPointer();
  await page.settle();
  try {
    await pin();
    await hold();
    assert.ok(await stillPicture(`${name} (before)`, { quiet: SCROLL_BAR_QUIET }), 'the window kept changing');
    await unpin();
    await bringUp();
    await page.waitFor('.notification-panel.is-entered', what);
    await shot(name, { keep: '.notification-panel', quiet: 0 });
  } finally {
    await unpin();
    await release();
  }
  await page.click('.notification-root');
  await gone('.notification-panel', `${what} to go`);
}

// A list opened by its toggle, taken, and closed by the toggle again.
async function listShot(name, toggle, list) {
  await page.click(toggle);
  await page.waitFor(list, `the list of ${name}`);
  await shot(name);
  await page.click(toggle);
  await gone(list, `the list of ${name} to close`);
}

async function confirmDialog(openIt, name) {
  await openIt();
  await page.waitFor('[data-testid="confirm-text"]', `the dialog of ${name}`);
  await shot(name);
}

async function dismissAlert() {
  await page.click('.alert-btn--confirm');
  await gone('.alert-backdrop', 'the notice to close');
}

// The counting game deals its apples at random: deal again from a fixed seed by
// answering it right, as a teacher would.
async function dealFixedRound(frame) {
  await app.driver.switchTo().frame(frame);
  try {
    await until(() => page.js("return document.querySelectorAll('#choices button').length === 3"), 10000, 'the game');
    await page.js(`let seed = 7;
      Math.random = () => ((seed = (seed * 16807) % 2147483647) - 1) / 2147483646;
      const apples = [...document.querySelectorAll('#apples img')];
      apples.forEach((img) => (img.dataset.dealt = 'before'));
      [...document.querySelectorAll('#choices button')].find((b) => b.textContent === String(apples.length)).click();`);
    await until(
      () =>
        page.js(`const imgs = [...document.querySelectorAll('#apples img')];
          return imgs.length > 0 && imgs.every((i) => !i.dataset.dealt && i.complete && i.naturalWidth > 0)`),
      10000,
      'the new round',
    );
    await page.settle();
  } finally {
    await app.driver.switchTo().defaultContent();
  }
}

before(async () => {
  assert.ok(out && path.isAbsolute(out), 'VEYO_SCREENS_OUT names the folder for the pictures');
  fs.mkdirSync(out, { recursive: true });
  setNetwork(true);
  assert.equal((await standin('POST', '/__test__/reset')).status, 200);
  await app.start();
  assert.equal((await invoke(app.driver, 'clear_login_remember', {})).ok, true);
  await app.stop();
});

// A case, with a picture of the window as it was when it failed (in the build folder).
function scene(title, body) {
  test(title, async () => {
    try {
      await body();
    } catch (error) {
      failures += 1;
      process.stderr.write(`"${title}" failed; the window then:\n`);
      if (app.driver) await page.save(`screens-failed-${failures}.png`, buildDir).catch(() => {});
      throw error;
    }
  });
}

// Whatever a failed case left: the network back, no faults.
beforeEach(async () => {
  networkBack();
  await standin('DELETE', '/__test__/faults');
  if (app.driver) await until(() => page.js('return navigator.onLine === true'), 10000, 'the page to come online');
});

after(async () => {
  networkBack();
  process.stderr.write(`${taken.length} pictures in ${out}\n`);
  await standin('POST', '/__test__/reset');
  await app.stop();
});

scene('the splash, the login screen and its messages, signing in', async () => {
  // A fresh start: the splash waits for its button until 5 s after the launch.
  await app.start();
  await page.waitFor('button[aria-label="Mở ứng dụng"]', 'the splash');
  await until(() => page.js('return [...document.images].every((i) => i.complete)'), 5000, 'the splash pictures');
  await shot('splash');
  assert.equal(await page.exists('[data-screen]'), false, 'the splash opened by itself before its picture');
  await page.splashGone();
  await page.waitFor('[data-screen="login"]');
  await page.waitFor('.version-label');
  await shot('login');

  await toastShot('login-empty-field', () => page.click('[data-testid="login-button"]'), 'the empty-field message');

  await page.typeInto('input[name="identifier"]', teacher.email);
  await page.typeInto('input[name="password"]', 'sai-mat-khau');
  await toastShot('login-error', () => page.click('[data-testid="login-button"]'), 'the refused-login message');

  await page.retype('input[name="password"]', teacher.password);
  await page.clickFree('[data-testid="remember-me"]');
  await page.clickFree('[data-testid="login-button"]');
  await page.waitFor('[data-screen="home"]', 'the home screen', 30000);
  await page.onHomeList();
  await page.waitFor('[data-testid="notification-text"] .service-html', 'the notifications', 20000);
  await shot('notifications-modal');
  await page.readNotifications();
});

scene('home: lessons, projects, their lists, the popup, downloads and their notices', async () => {
  await page.onHomeList();
  await shot('home-lessons');
  await listShot('home-grade-list', '[data-testid="catalog-select"]', '[role="option"]');

  await page.click('[data-testid="button-projects"]');
  await until(async () => (await page.textOf('[data-testid="catalog-select"]')) === 'Khám phá thiên nhiên', 10000, 'the projects');
  await page.waitFor('.lesson-table__row');
  await shot('home-projects');
  await listShot('home-theme-list', '[data-testid="catalog-select"]', '[role="option"]');
  await page.click('[data-testid="button-lessons"]');
  await until(async () => (await page.rowIds()).length === 32, 10000, 'the lessons again');

  await page.openPopup('bh-119');
  await shot('lesson-popup');

  // A manifest the service refuses.
  await standin('POST', '/__test__/faults', { path: '/api/v1/lessons/bh-119/manifest', status: 500, times: 1 });
  await page.click('[data-testid="popup-main"]');
  await until(page.alertShown, 20000, 'the download failure');
  await page.waitFor('.alert-panel.is-entered');
  await shot('download-failed');
  await dismissAlert();
  await gone('[data-testid="download-modal"]', 'the progress modal to close');

  // Downloaded whole: the popup offers "Bắt đầu".
  await page.openPopup('bh-119');
  await page.startDownload();
  await page.downloadDone();
  await until(async () => (await page.textOf('[data-testid="popup-main"]')) === 'Bắt đầu', 10000, 'the start button');
  await shot('lesson-popup-downloaded');
  await page.click('[data-testid="popup-close"]');
  await gone('[data-testid="lesson-popup"]', 'the popup to close');

  // Progress held where the third file of bh-102 waits.
  await standin('POST', '/__test__/faults', { path: '/cdn/files/audio-tieng-chim.m4a', delayMs: 30000, times: 1 });
  await page.openPopup('bh-102');
  await page.startDownload();
  // The file is asked for once the files before it count in the progress.
  await until(
    async () => (await standin('GET', '/__test__/requests?path=/cdn/files/audio-tieng-chim.m4a')).body.requests.length > 0,
    20000,
    'the held file to be asked for',
  );
  let seen = null;
  await until(
    async () => {
      const now = await page.textOf('[data-testid="download-percent"]');
      const held = now === seen && !['0%', '5%'].includes(now);
      seen = now;
      if (!held) await app.driver.sleep(300);
      return held;
    },
    10000,
    'the progress to hold',
  );
  await shot('download-progress');
  await page.click('[data-testid="download-close"]');
  await gone('[data-testid="download-modal"]', 'the progress modal to close');
  await standin('DELETE', '/__test__/faults');
  await page.js('document.querySelector(\'[data-testid="popup-close"]\')?.click()');
  await gone('[data-testid="lesson-popup"]', 'the popup to close');

  await confirmDialog(() => page.clickFree('[data-screen="home"] button[aria-label="Close"]'), 'exit-confirmation');
  await page.press('Không');
  await gone('[data-testid="confirm-text"]', 'the dialog to close');

  // The window header comes out while the pointer is near the top.
  await app.driver.actions().move({ x: 800, y: 10 }).perform();
  await page.waitFor('.cc-app-header.is-visible', 'the window header');
  await shot('window-header', { pointer: false });
  await parkPointer();
});

scene('the panels: settings and its dialogs, class information, profile, contact, guides', async () => {
  await page.press('Cài đặt');
  await page.waitFor('section.settings [role="slider"]', 'the settings panel');
  await shot('settings-panel');
  await listShot('settings-panel-ratio-list', '[data-testid="ratio-button"]', 'section.settings [role="option"]');

  await confirmDialog(() => page.pressText('Đăng xuất'), 'confirm-logout');
  await page.press('Không');
  await gone('[data-testid="confirm-text"]', 'the dialog to close');
  await confirmDialog(() => page.pressText('Xóa dữ liệu'), 'confirm-delete-data');
  await page.press('Có');
  await until(page.alertShown, 15000, 'the data-cleared notice');
  await page.waitFor('.alert-panel.is-entered');
  await shot('settings-data-cleared');
  await page.pressText('Đóng');
  await gone('.alert-backdrop', 'the notice to close');

  await page.pressText('Đổi thông tin');
  await page.waitFor('[data-testid="class-info-form"]', 'the class information');
  await shot('class-info-form');
  if (await page.exists('[data-testid="grade-button"]:not(.is-locked)')) {
    await listShot('class-info-grade-list', '[data-testid="grade-button"]', '.settings__list--grades');
  }
  await confirmDialog(() => page.pressText('Lưu'), 'confirm-change-info');
  await page.press('Không');
  await gone('[data-testid="confirm-text"]', 'the dialog to close');
  await page.pressText('Huỷ');
  await gone('[data-testid="class-info-form"]', 'the form to close');

  await page.pressText('Xóa tài khoản');
  await page.waitFor('[data-testid="delete-account-notice"]');
  await shot('delete-account-notice');
  await page.press('Đóng', '[data-type="xoaTK"]');
  await gone('[data-testid="delete-account-notice"]', 'the notice to close');

  await page.press('Hồ sơ');
  await until(async () => (await page.textOf('[data-field="full_name"]')) === 'Nguyễn Thị Minh Anh', 20000, 'the profile');
  await shot('profile-panel');

  await page.press('Liên hệ');
  await until(async () => ((await page.textOf('[data-testid="contact-text"]')) ?? '').includes('Tổng đài hỗ trợ'), 20000, 'the contact');
  await shot('contact-panel');

  await page.press('Hướng dẫn sử dụng');
  await until(async () => (await page.textOf('[data-testid="guide-page"]')) === '1/4', 30000, 'the first guide');
  await waitGuidePicture(true);
  await shot('guides-panel');
  await page.press('Tiếp');
  await until(async () => (await page.textOf('[data-testid="guide-page"]')) === '2/4', 10000, 'the second guide');
  await waitGuidePicture();
  await shot('guides-panel-page-2');
  await page.press('Bài học');
});

// The guide's pictures painted from the guides' own cache (data: URLs, which it writes
// once it has fetched them); `some`: it has at least one.
async function waitGuidePicture(some = false) {
  await until(
    () =>
      page.js(
        `const imgs = [...document.querySelectorAll('[data-testid="guide-text"] img')];
         return (imgs.length > 0 || !arguments[0])
           && imgs.every((img) => img.src.startsWith('data:') && img.complete && img.naturalWidth > 0)`,
        some,
      ),
    20000,
    'the guide pictures',
  );
}

scene('offline: its notice, the guides from the cache, a lesson not stored', async () => {
  await page.onHomeList();
  await standin('POST', '/__test__/faults', { path: '/*', drop: true });
  setNetwork(false);
  await until(() => page.js('return navigator.onLine === false'), 10000, 'the page to go offline');
  await until(async () => /Chế độ Offline/.test((await page.dialogText()) || ''), 10000, 'the offline notice');
  await page.waitFor('.alert-panel.is-entered');
  await shot('offline-notice');
  await dismissAlert();
  await page.press('Hướng dẫn sử dụng');
  // The first guide, whose picture the cache holds (the last one's it never keeps, and
  // whether WebKit still has it in memory is chance).
  await until(async () => (await page.textOf('[data-testid="guide-page"]')) === '1/4', 20000, 'the cached guide');
  await waitGuidePicture(true);
  await shot('guides-panel-offline');
  await page.press('Bài học');

  await page.onHomeList();
  await page.openPopup('bh-103');
  await page.click('[data-testid="popup-start"]');
  await until(async () => /chưa tải về bài học/.test((await page.dialogText()) || ''), 10000, 'the not-stored notice');
  await page.waitFor('.alert-panel.is-entered');
  await shot('offline-lesson-not-stored');
  await dismissAlert();
  await page.click('[data-testid="popup-close"]');
  await gone('[data-testid="lesson-popup"]', 'the popup to close');
  await page.goOnline();
});

scene('the viewer: opening video, the lesson, its panels and dialogs, closing video, review', async () => {
  const token = await accessToken();
  // Back online, the home list checks every row's offline status, and a check between
  // the manifest stored and its download started purges that manifest as incomplete:
  // tried again until the checks are over.
  for (let tries = 1; ; tries += 1) {
    const downloaded = await page.downloadByCommands('bh-101', token);
    if (downloaded.ok) break;
    assert.ok(tries < 10, String(downloaded.error));
    await app.driver.sleep(1000);
  }
  await app.driver.get(`${APP}/menu-info/bh-101`);
  // The grade's opening videos last a few seconds: held from their first frame.
  await catchVideos('[data-testid="opening-video"]');
  await page.passSplash();
  await page.waitFor('[data-testid="opening-video"]', 'the opening video');
  await shot('viewer-opening');
  await windOn('[data-testid="opening-video"]', 'the opening videos');

  await until(async () => (await page.textOf('[data-testid="lesson-name"]')) === 'Khởi động: bài hát đếm số', 20000, 'the first item');
  await page.videoPlaying(20000);
  await gone('[data-testid="media-overlay"]', 'the loading overlay to go');
  await shot('viewer-video');

  await pressKey('Toggle bar');
  await shot('viewer-bar-hidden');
  await pressKey('Toggle bar');

  await page.press('Show left panel');
  await page.waitFor('[data-testid="left-panel"]', 'the lesson text');
  await shot('viewer-info');
  await page.press('Close panel', '[data-testid="left-panel"]');
  await gone('[data-testid="left-panel"]', 'the lesson text to close');

  await page.press('Show right panel');
  await page.waitFor('[data-testid="lesson-menu"]', 'the menu');
  await shot('viewer-menu');
  await page.press('settings');
  await page.waitFor('[data-testid="mini-settings"]', 'the settings dialog');
  await shot('viewer-settings');
  await listShot('viewer-settings-ratio-list', '[data-testid="ratio-select"]', '[data-testid="mini-settings"] [role="option"]');
  await page.js('document.querySelector(\'[data-testid="mini-settings"]\').click()');
  await gone('[data-testid="mini-settings"]', 'the dialog to close');
  await page.press('Close panel', '[data-testid="right-panel"]');
  await gone('[data-testid="right-panel"]', 'the menu to close');

  await page.press('next');
  await until(async () => (await page.textOf('[data-testid="lesson-name"]')) === 'Quan sát: những quả táo', 10000, 'the pictures');
  const picture = await page.newPicture('');
  await shot('viewer-picture');
  await page.press('next');
  await page.newPicture(picture, 'the second picture');
  await page.press('next');
  await until(async () => (await page.textOf('[data-testid="lesson-name"]')) === 'Trò chơi: đếm táo', 10000, 'the game');
  const frame = await until(
    () => app.driver.findElements(By.css('[data-testid="bundle-frame"]')).then((f) => f[0]),
    10000,
    'the game frame',
  );
  await dealFixedRound(frame);
  await shot('viewer-bundle');

  await catchVideos('[data-testid="closing-video"]');
  await page.press('next');
  await page.waitFor('[data-testid="closing-video"]', 'the closing video');
  await shot('viewer-closing');
  await windOn('[data-testid="closing-video"]', 'the closing video');

  await page.waitFor('[data-screen="danhgia"]', 'the review screen', 30000);
  await shot('review');
  await toastShot('review-need-stars', () => page.click('button[aria-label="Đồng ý"]'), 'the missing-stars message');
  await page.rate(4, 'Các em rất thích trò chơi đếm táo');
  await shot('review-written');

  // Sent offline, it waits; back online it goes, and a toast says so. The home screen
  // built offline has no background picture: the toast is taken over the stored lesson.
  await page.goOffline();
  await page.sendReview();
  await page.openRoute('/menu-info/bh-101', 'menu_info');
  await until(async () => (await page.textOf('[data-testid="lesson-name"]')) === 'Khởi động: bài hát đếm số', 20000, 'the lesson');
  await page.videoPlaying(20000);
  await toastShot('review-sent-toast', () => page.goOnline(), 'the sent-reviews toast');
  await page.openRoute('/home', 'home');
});

// Videos under `selector` paused as they come, until windOn lets them run.
async function catchVideos(selector) {
  await page.js(
    `const selector = arguments[0];
     window.__veyoCatching = true;
     const stop = (v) => {
       if (v.dataset.veyoCaught) return;
       v.dataset.veyoCaught = '1';
       v.autoplay = false;
       v.pause();
       v.addEventListener('play', () => window.__veyoCatching && v.pause());
     };
     document.querySelectorAll(selector).forEach(stop);
     window.__veyoCatch?.disconnect();
     window.__veyoCatch = new MutationObserver(() => document.querySelectorAll(selector).forEach(stop));
     window.__veyoCatch.observe(document.body, { childList: true, subtree: true });`,
    selector,
  );
}

// Winds the videos under `selector` on to their end, one after the other, until none is
// left.
async function windOn(selector, what) {
  await page.js('window.__veyoCatching = false; window.__veyoCatch?.disconnect();');
  await until(
    () =>
      page.js(
        `const v = document.querySelector(arguments[0]);
         if (!v) return true;
         if (v.duration > 0.5 && v.currentTime < v.duration - 0.4) v.currentTime = v.duration - 0.3;
         if (v.paused) v.play().catch(() => {});
         return false;`,
        selector,
      ),
    40000,
    what,
  );
}

scene('logged out: the remembered login, then the registration, its lists, preview and status', async () => {
  await page.logout();
  await page.refilledWith(teacher);
  await shot('login-remembered');

  await standin('POST', '/__test__/config', { registerReturnsTokens: false });
  await page.openRegistration();
  await until(async () => ((await page.textOf('[data-field="khoiId"]')) ?? '').includes('Lớp 1'), 20000, 'the lists');
  await shot('registration-empty');
  const registrationList = (field) =>
    listShot(`registration-list-${field}`, `[data-field="${field}"] button[aria-haspopup="listbox"]`, '.select-modal__list');
  for (const field of ['tinhId', 'xaPhuongId', 'capHocId', 'khoiId']) await registrationList(field);
  // The schools are those of the ward chosen.
  await page.fillRegistration(registrant);
  await registrationList('truongId');
  await shot('registration-form');
  await page.press('Gửi đăng ký');
  await page.waitFor('[data-testid="registration-preview"]');
  await shot('registration-preview');
  await page.press('Đăng ký', '[data-testid="registration-preview"]');
  await until(async () => (await page.textOf('[data-testid="register-status"]')) === 'Đăng ký thành công. Vui lòng đăng nhập.', 20000, 'the status line');
  await shot('registration-done');
});
