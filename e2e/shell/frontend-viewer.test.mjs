// The lesson viewer in the real window: a downloaded lesson plays with the network
// gone (video with seeking, audio, pictures, a bundle page with its own scripts,
// styles and pictures), a hostile bundle page reaches neither the page interface nor
// the app's storage, and the completion and the review made offline are queued, kept
// across a restart and sent when the network comes back.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { By } from 'selenium-webdriver';
import {
  buildDir,
  freshHome,
  invoke,
  root,
  setNetwork,
  signInByApi,
  standin,
  standinUrl,
  startDriver,
  until,
} from './helpers.mjs';

const program = process.env.VEYO_PROGRAM || path.join(buildDir, 'src/app/veyo-desktop');
const APP = 'veyo-app://localhost';
const LESSON = 'bh-101';
const PROBE = 'bh-990';
const QUEUES = {
  completions: 'veyo_pending_lesson_completions_v1',
  reviews: 'veyo_pending_lesson_reviews_v1',
};
// Pictures go to docs/screens only when asked to.
const screensDir = process.env.VEYO_UPDATE_SCREENS ? path.join(root, 'docs/screens') : buildDir;

const home = freshHome();
let session;
let driver;
let signedIn;

before(async () => {
  assert.ok(fs.existsSync(program), `build the program first: ${program}`);
  setNetwork(true);
  assert.equal((await standin('POST', '/__test__/reset')).status, 200);
  session = await startDriver(home, program);
  driver = session.driver;
  await driver.get(`${APP}/`);
  signedIn = await signInByApi(driver);
  await passSplash();
});

after(async () => {
  setNetwork(true);
  await session?.stop();
});

const js = (script, ...args) => driver.executeScript(script, ...args);
const exists = (selector) => js('return !!document.querySelector(arguments[0])', selector);

// Past the start-up splash (opened by its button, or by itself 5 s after launch)
// onto a built screen. Right after a load the app may not be mounted yet, so "no
// splash" alone says nothing; and the first screen is built while the splash still
// slides away, so "a screen" alone says nothing either.
async function passSplash() {
  await until(
    async () => {
      await js('document.querySelector(\'button[aria-label="Mở ứng dụng"]\')?.click()');
      return js('return !!document.querySelector("[data-screen]") && !document.querySelector(\'[data-testid="splash"]\')');
    },
    30000,
    'the splash to open',
  );
}

// Loads a route of the app afresh and waits for its screen.
async function openRoute(route, screen) {
  await driver.get(`${APP}${route}`);
  await passSplash();
  await until(() => exists(`[data-screen="${screen}"]`), 20000, `the ${screen} screen`);
  // Offline at start the page says so once, as the splash goes; it is in the way of
  // the clicks.
  if (await js('return navigator.onLine === false')) {
    await until(() => exists('.alert-btn--confirm'), 5000, 'the offline notice');
    await driver.findElement(By.css('.alert-btn--confirm')).click();
    await until(async () => !(await exists('.alert-backdrop')), 5000, 'the offline notice to close');
  }
}

// A real click; while something lies over the button (the navigation cover, a
// notice) the click is refused and tried again. A time-out names what lies on top.
async function press(label) {
  let refused = 'no such button';
  try {
    await until(
      async () => {
        const found = await driver.findElements(By.css(`[aria-label="${label}"]`));
        if (found.length === 0) return false;
        try {
          await found[0].click();
          return true;
        } catch (error) {
          if (error.name !== 'ElementClickInterceptedError' && error.name !== 'StaleElementReferenceError') throw error;
          refused = `${error.name}: ${error.message}`;
          return false;
        }
      },
      15000,
      `a click on ${label}`,
    );
  } catch (error) {
    const top = await js(
      `const b = document.querySelector('[aria-label="' + arguments[0] + '"]');
       if (!b) return 'gone';
       const r = b.getBoundingClientRect();
       const t = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
       return JSON.stringify(r) + ' top=' + (t ? t.outerHTML.slice(0, 200) : 'none');`,
      label,
    );
    throw new Error(`${error.message} (${refused}; ${top})`);
  }
}

// For the pictures: every image of a part loaded, and its entrance over.
async function picturesShown(selector) {
  await until(
    () =>
      js(
        `const imgs = [...document.querySelectorAll(arguments[0] + ' img')];
         return imgs.length > 0 && imgs.every((i) => i.complete && i.naturalWidth > 0)`,
        selector,
      ),
    5000,
    `the pictures of ${selector}`,
  );
  // Loaded is not yet painted: pictures come out whole only a moment later.
  await driver.sleep(2000);
}

async function save(name) {
  fs.mkdirSync(screensDir, { recursive: true });
  fs.writeFileSync(path.join(screensDir, name), Buffer.from(await driver.takeScreenshot(), 'base64'));
}

async function download(lessonId) {
  const res = await fetch(`${standinUrl}/api/v1/lessons/${lessonId}/manifest`, {
    method: 'POST',
    headers: {
      authorization: `Bearer ${signedIn.access_token}`,
      'content-type': 'application/json',
    },
    body: '{}',
  });
  const manifestResponse = await res.json();
  const processed = await invoke(driver, 'process_lesson_manifest', {
    manifestResponse,
    lessonId,
  });
  assert.ok(processed.ok, String(processed.error));
  const downloaded = await invoke(driver, 'download_lesson_assets', {
    lessonId,
  });
  assert.ok(downloaded.ok, String(downloaded.error));
}

async function queue(key) {
  const reply = await invoke(driver, 'get_app_setting', { key });
  assert.ok(reply.ok, String(reply.error));
  return reply.value === null ? [] : JSON.parse(reply.value);
}

const lessonName = () => js('return document.querySelector(\'[data-testid="lesson-name"]\')?.textContent ?? ""');

test('two lessons are downloaded, then the network goes', async () => {
  await download(LESSON);
  await download(PROBE);
  for (const lessonId of [LESSON, PROBE]) {
    const status = await invoke(driver, 'get_lesson_offline_status', {
      lessonId,
    });
    assert.equal(status.value.assetsReady, true, lessonId);
  }
  setNetwork(false);
  await until(() => js('return navigator.onLine === false'), 10000, 'the page to go offline');
});

test('a hostile bundle page reaches neither the page interface nor the app origin', async () => {
  await driver.get(`${APP}/menu-info/${PROBE}`);
  await js(`window.__probe = null;
    window.addEventListener('message', (e) => { if (e.data && e.data.probe) window.__probe = e.data; });`);
  await passSplash();
  const report = await until(() => js('return window.__probe'), 30000, 'the probe page to report');
  assert.match(report.origin, /^http:\/\/127\.0\.0\.1:\d+$/, 'the page runs on the loopback server');
  assert.equal(report.script, 'ran');
  assert.equal(report.style, 'rgb(230, 57, 70)');
  assert.equal(report.picture, 'loaded');
  assert.equal(report.ownShell, 'undefined');
  assert.equal(report.ownFlag, 'undefined');
  for (const key of ['parentShell', 'parentStorage', 'parentDocument']) {
    assert.match(report[key], /^blocked:/, key);
  }
  assert.match(report.appFetch, /^blocked:/);
  if (report.channel === 'present') assert.match(report.command, /^rejected:.*not allowed by ACL/);
  // Nothing reached the app: still on its own page, its storage untouched, the
  // downloaded lessons still there.
  assert.equal(await js('return location.origin + location.pathname'), `${APP}/menu-info/${PROBE}`);
  assert.equal(await js(`return localStorage.getItem('${QUEUES.reviews}')`), null);
  const status = await invoke(driver, 'get_lesson_offline_status', {
    lessonId: LESSON,
  });
  assert.equal(status.value.assetsReady, true);
});

test('offline, the stored lesson plays: a video that seeks, its audio, pictures and a bundle page', async () => {
  await openRoute(`/menu-info/${LESSON}`, 'menu_info');
  await until(async () => (await lessonName()) === 'Khởi động: bài hát đếm số', 20000, 'the first item');

  const video = await until(
    () =>
      js(`const v = document.querySelector('[data-testid="stage-video"]');
          return v && v.readyState >= 2 && v.currentTime > 0.2 ? { src: v.src, duration: v.duration } : null`),
    20000,
    'the video to play',
  );
  assert.match(video.src, /^http:\/\/127\.0\.0\.1:\d+\/t\/[0-9a-f]{64}$/);
  const seeked = await driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
    const v = document.querySelector('[data-testid="stage-video"]');
    v.addEventListener('seeked', () => done({ at: v.currentTime, ready: v.readyState }), { once: true });
    v.currentTime = arguments[0];`,
    video.duration / 2,
  );
  assert.ok(Math.abs(seeked.at - video.duration / 2) < 0.3, `seeked to ${seeked.at}`);
  assert.ok(seeked.ready >= 2);
  const audio = await until(
    () =>
      js(`const a = document.querySelector('[data-testid="item-audio"]');
          return a && !a.paused && a.currentTime > 0 ? a.src : null`),
    20000,
    'the item audio to play',
  );
  assert.match(audio, /^http:\/\/127\.0\.0\.1:\d+\/t\/[0-9a-f]{64}$/);
  // The picture shows the video playing, with the loading overlay gone: from half a
  // second in, so that it still plays when the picture is taken.
  await js(`const v = document.querySelector('[data-testid="stage-video"]');
    v.currentTime = 0.5;
    v.play();`);
  await until(
    () =>
      js(`const v = document.querySelector('[data-testid="stage-video"]');
          return !document.querySelector('[data-testid="media-overlay"]') &&
            !v.paused && !v.seeking && v.readyState >= 2 && v.currentTime > 0.6`),
    5000,
    `the video to play without the loading overlay (${await js('return document.querySelector(\'[data-testid="media-overlay"]\')?.outerHTML')})`,
  );
  await save('viewer-video.png');

  await press('Show right panel');
  await until(() => exists('[data-testid="lesson-menu"]'), 5000, 'the menu');
  await picturesShown('[data-testid="right-panel"]');
  await save('viewer-menu.png');
  await press('settings');
  await until(() => exists('[data-testid="mini-settings"]'), 5000, 'the settings dialog');
  await picturesShown('[data-testid="mini-settings"]');
  await save('viewer-settings.png');
  await js('document.querySelector(\'[data-testid="mini-settings"]\').click()');
  await until(async () => !(await exists('[data-testid="mini-settings"]')), 5000, 'the dialog to close');
  await press('Close panel');

  await press('next');
  await until(async () => (await lessonName()) === 'Quan sát: những quả táo', 10000, 'the second item');
  // Both pictures of the item, each from a stream URL of its own.
  const pictures = [];
  for (const n of [1, 2]) {
    const picture = await until(
      () =>
        js(
          `const i = document.querySelector('[data-testid="stage-picture"]');
           return i && i.src !== arguments[0] && i.complete && i.naturalWidth > 0 ? i.src : null`,
          pictures[0] ?? '',
        ),
      10000,
      `picture ${n}`,
    );
    assert.match(picture, /\/t\/[0-9a-f]{64}$/);
    pictures.push(picture);
    if (n === 1) await press('next');
  }

  await press('next');
  await until(async () => (await lessonName()) === 'Trò chơi: đếm táo', 10000, 'the bundle item');
  const frame = await until(
    () => driver.findElements(By.css('[data-testid="bundle-frame"]')).then((f) => f[0]),
    10000,
    'the frame',
  );
  assert.match(await frame.getAttribute('src'), /^http:\/\/127\.0\.0\.1:\d+\/b\/[0-9a-f]{64}\/index\.html$/);
  assert.equal(await frame.getAttribute('sandbox'), 'allow-scripts allow-same-origin');
  await driver.switchTo().frame(frame);
  try {
    const inside = await until(
      () =>
        js(`const imgs = [...document.querySelectorAll('#apples img')];
            const ok = imgs.length > 0 && imgs.every((i) => i.complete && i.naturalWidth > 0);
            return ok ? { apples: imgs.length, buttons: document.querySelectorAll('#choices button').length,
              colour: getComputedStyle(document.querySelector('h1')).color } : null`),
      10000,
      'the bundle page with its script, style and pictures',
    );
    assert.equal(inside.buttons, 3);
    assert.equal(inside.colour, 'rgb(230, 57, 70)');
  } finally {
    await driver.switchTo().defaultContent();
  }
  await save('viewer-bundle.png');

  // One step back lands on the last picture of the item before, and forward again.
  await press('prev');
  await until(async () => (await lessonName()) === 'Quan sát: những quả táo', 10000, 'the pictures again');
  await until(
    () =>
      js(`const dots = [...document.querySelectorAll('[data-testid="media-dots"] li')];
          const img = document.querySelector('[data-testid="stage-picture"]');
          return dots.length === 2 && dots[1].dataset.state === 'current' && img && img.complete && img.naturalWidth > 0`),
    10000,
    'the second picture again',
  );
  await press('next');
  await until(async () => (await lessonName()) === 'Trò chơi: đếm táo', 10000, 'the bundle item again');
  await until(() => exists('[data-testid="bundle-frame"]'), 10000, 'the frame again');
});

test('offline, the completion and the review are queued', async () => {
  await press('next');
  await until(() => exists('[data-screen="danhgia"]'), 30000, 'the review screen');
  await press('Chọn 4 sao');
  await driver.findElement(By.css('textarea')).sendKeys('Các em rất thích trò chơi đếm táo');
  await driver.sleep(400);
  await save('review.png');
  await press('Đồng ý');
  await until(async () => (await js('return location.pathname')) === '/home', 20000, 'the way home');

  assert.deepEqual(await queue(QUEUES.completions), [LESSON]);
  const reviews = await queue(QUEUES.reviews);
  assert.deepEqual(
    reviews.map((entry) => entry.review),
    [
      {
        lesson_id: LESSON,
        star_rating: 4,
        feedback: 'Các em rất thích trò chơi đếm táo',
      },
    ],
  );
  const state = (await standin('GET', '/__test__/state')).body.state;
  assert.equal(state.completionRequests.length, 0);
  assert.equal(state.reviews.length, 0);
});

test('the queues survive a restart made offline and go out when the network is back', async () => {
  await session.stop();
  session = await startDriver(home, program);
  driver = session.driver;
  await openRoute('/home', 'home');
  assert.deepEqual(await queue(QUEUES.completions), [LESSON]);
  assert.equal((await queue(QUEUES.reviews)).length, 1);

  setNetwork(true);
  const state = await until(
    async () => {
      const s = (await standin('GET', '/__test__/state')).body.state;
      return s.reviews.length > 0 && s.completionRequests.length > 0 ? s : null;
    },
    20000,
    'the queued work to reach the service',
  );
  assert.deepEqual(
    state.reviews.map((r) => [r.lesson_id, r.star_rating, r.feedback]),
    [[LESSON, 4, 'Các em rất thích trò chơi đếm táo']],
  );
  assert.deepEqual(
    state.completionRequests.map((c) => [c.lesson_ids, c.batch]),
    [[[LESSON], true]],
  );
  assert.ok(state.completions['giaovien@veyo.test'].includes(LESSON));
  await until(
    () => js('return document.querySelector(".notification-message")?.textContent ?? ""'),
    10000,
    'the toast',
  ).then((text) => assert.equal(text.trim(), 'Đã gửi thành công 1 đánh giá tích lũy offline.'));
  await until(async () => (await queue(QUEUES.completions)).length === 0, 10000, 'the completion queue to empty');
  assert.deepEqual(await queue(QUEUES.reviews), []);
});
