// The lesson viewer in the real window: a downloaded lesson plays with the network
// gone (video with seeking, audio, pictures, a bundle page with its own scripts,
// styles and pictures), a hostile bundle page reaches neither the page interface nor
// the app's storage, nor a local service by the machine's name or address, nor frames
// the app; and the completion and the review made offline are queued, kept
// across a restart and sent when the network comes back. With the service holding a
// lesson's usage record or the review unanswered, the home tile and the review still go
// home at once, the records follow in order once the service answers, and an answer that
// comes late never acts on the lesson the teacher is in by then.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { By } from 'selenium-webdriver';
import {
  freshHome,
  invoke,
  reachScript,
  setNetwork,
  signInByApi,
  standin,
  startHelperServer,
  thisMachine,
  until,
} from './helpers.mjs';
import { APP, appWindow, queuedWorkDelivered, trackingLog } from './pages.mjs';

const LESSON = 'bh-101';
const PROBE = 'bh-990';
const FEEDBACK = 'Các em rất thích trò chơi đếm táo';
const QUEUES = {
  completions: 'veyo_pending_lesson_completions_v1',
  reviews: 'veyo_pending_lesson_reviews_v1',
};

const home = freshHome();
let signedIn;

const app = appWindow(home);
const { page } = app;

before(async () => {
  setNetwork(true);
  assert.equal((await standin('POST', '/__test__/reset')).status, 200);
  await app.start();
  signedIn = await signInByApi(app.driver);
  await page.passSplash();
});

after(async () => {
  setNetwork(true);
  await app.stop();
});

// For the pictures: every image of a part loaded, and its entrance over.
async function picturesShown(selector) {
  await until(
    () =>
      page.js(
        `const imgs = [...document.querySelectorAll(arguments[0] + ' img')];
         return imgs.length > 0 && imgs.every((i) => i.complete && i.naturalWidth > 0)`,
        selector,
      ),
    5000,
    `the pictures of ${selector}`,
  );
  // Loaded is not yet painted: pictures come out whole only a moment later.
  await app.driver.sleep(2000);
}

async function download(lessonId) {
  const downloaded = await page.downloadByCommands(lessonId, signedIn.access_token);
  assert.ok(downloaded.ok, String(downloaded.error));
}

const queue = async (key) => (await page.setting(key)) ?? [];

const lessonName = () => page.js('return document.querySelector(\'[data-testid="lesson-name"]\')?.textContent ?? ""');

test('two lessons are downloaded, then the network goes', async () => {
  await download(LESSON);
  await download(PROBE);
  for (const lessonId of [LESSON, PROBE]) {
    const status = await invoke(app.driver, 'get_lesson_offline_status', {
      lessonId,
    });
    assert.equal(status.value.assetsReady, true, lessonId);
  }
  setNetwork(false);
  await until(() => page.js('return navigator.onLine === false'), 10000, 'the page to go offline');
});

test('a hostile bundle page reaches neither the page interface nor the app origin', async () => {
  await app.driver.get(`${APP}/menu-info/${PROBE}`);
  await page.js(`window.__probe = null;
    window.addEventListener('message', (e) => { if (e.data && e.data.probe) window.__probe = e.data; });`);
  await page.passSplash();
  const report = await until(() => page.js('return window.__probe'), 30000, 'the probe page to report');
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
  assert.equal(await page.js('return location.origin + location.pathname'), `${APP}/menu-info/${PROBE}`);
  assert.equal(await page.js(`return localStorage.getItem('${QUEUES.reviews}')`), null);
  const status = await invoke(app.driver, 'get_lesson_offline_status', {
    lessonId: LESSON,
  });
  assert.equal(status.value.assetsReady, true);
});

test("the hostile bundle page reaches no other program by this machine's name or address, nor frames the app", async () => {
  // A local service that listens on every address, as many do.
  const other = await startHelperServer({ host: '::' });
  try {
    const machine = thisMachine();
    const address = machine.addresses.find((a) => !a.includes(':'));
    assert.ok(address, "an address besides loopback (the tests' network namespace gives one)");
    const hosts = [machine.hostName, address];
    for (const host of hosts) {
      assert.equal((await fetch(`http://${host}:${other.port}/control`)).status, 404, `${host} reaches the service`);
    }
    other.connections.length = 0;
    const bundle = await app.driver.findElement(By.css('[data-testid="bundle-frame"]'));
    await app.driver.switchTo().frame(bundle);
    let outcomes;
    try {
      // Its first frame at the app's page: with the bundle frame's sandbox admitting its
      // own origin, that frame would share the window's.
      await page.js(`const f = document.createElement('iframe');
        f.src = 'veyo-app://localhost/home';
        document.body.appendChild(f);`);
      outcomes = await app.driver.executeAsyncScript(reachScript, hosts, other.port);
    } finally {
      await app.driver.switchTo().defaultContent();
    }
    for (const host of hosts) assert.doesNotMatch(outcomes[host], /load|answered|open/, host);
    await app.driver.sleep(1500);
    assert.deepEqual(other.connections, [], 'nothing reached the other service');
    const appFrame = await page.js(`const lesson = document.querySelector('[data-testid="bundle-frame"]').contentWindow;
      try { return lesson.frames[0].location.href; } catch (e) { return 'not the app: ' + e.name; }`);
    assert.match(appFrame, /^not the app: SecurityError$/);
    assert.equal(await page.js('return location.origin + location.pathname'), `${APP}/menu-info/${PROBE}`);
  } finally {
    other.server.close();
    other.server.closeAllConnections();
  }
});

test('offline, the stored lesson plays: a video that seeks, its audio, pictures and a bundle page', async () => {
  await page.openRoute(`/menu-info/${LESSON}`, 'menu_info');
  await until(async () => (await lessonName()) === 'Khởi động: bài hát đếm số', 20000, 'the first item');

  const video = await page.videoPlaying(20000);
  assert.match(video.src, /^http:\/\/127\.0\.0\.1:\d+\/t\/[0-9a-f]{64}$/);
  // Paused first: a busy machine may run the handler well after the seek ended, and a
  // playing video would have moved on by then.
  const seeked = await app.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
    const v = document.querySelector('[data-testid="stage-video"]');
    v.pause();
    v.addEventListener('seeked', () => done({ at: v.currentTime, ready: v.readyState }), { once: true });
    v.currentTime = arguments[0];`,
    video.duration / 2,
  );
  assert.ok(Math.abs(seeked.at - video.duration / 2) < 0.3, `seeked to ${seeked.at}`);
  assert.ok(seeked.ready >= 2);
  const audio = await until(
    () =>
      page.js(`const a = document.querySelector('[data-testid="item-audio"]');
          return a && !a.paused && a.currentTime > 0 ? a.src : null`),
    20000,
    'the item audio to play',
  );
  assert.match(audio, /^http:\/\/127\.0\.0\.1:\d+\/t\/[0-9a-f]{64}$/);
  // The picture shows the video playing, with the loading overlay gone: from half a
  // second in, so that it still plays when the picture is taken.
  await page.js(`const v = document.querySelector('[data-testid="stage-video"]');
    v.currentTime = 0.5;
    v.play();`);
  await until(
    () =>
      page.js(`const v = document.querySelector('[data-testid="stage-video"]');
          return !document.querySelector('[data-testid="media-overlay"]') &&
            !v.paused && !v.seeking && v.readyState >= 2 && v.currentTime > 0.6`),
    5000,
    `the video to play without the loading overlay (${await page.js('return document.querySelector(\'[data-testid="media-overlay"]\')?.outerHTML')})`,
  );
  await page.save('viewer-video.png');

  await page.press('Show right panel');
  await page.waitFor('[data-testid="lesson-menu"]', 'the menu', 5000);
  await picturesShown('[data-testid="right-panel"]');
  await page.save('viewer-menu.png');
  await page.press('settings');
  await page.waitFor('[data-testid="mini-settings"]', 'the settings dialog', 5000);
  await picturesShown('[data-testid="mini-settings"]');
  await page.save('viewer-settings.png');
  await page.js('document.querySelector(\'[data-testid="mini-settings"]\').click()');
  await until(async () => !(await page.exists('[data-testid="mini-settings"]')), 5000, 'the dialog to close');
  await page.press('Close panel');

  await page.press('next');
  await until(async () => (await lessonName()) === 'Quan sát: những quả táo', 10000, 'the second item');
  // Both pictures of the item, each from a stream URL of its own.
  const pictures = [];
  for (const n of [1, 2]) {
    const picture = await page.newPicture(pictures[0] ?? '', `picture ${n}`);
    assert.match(picture, /\/t\/[0-9a-f]{64}$/);
    pictures.push(picture);
    if (n === 1) await page.press('next');
  }

  await page.press('next');
  await until(async () => (await lessonName()) === 'Trò chơi: đếm táo', 10000, 'the bundle item');
  const frame = await until(
    () => app.driver.findElements(By.css('[data-testid="bundle-frame"]')).then((f) => f[0]),
    10000,
    'the frame',
  );
  assert.match(await frame.getAttribute('src'), /^http:\/\/127\.0\.0\.1:\d+\/b\/[0-9a-f]{64}\/index\.html$/);
  assert.equal(await frame.getAttribute('sandbox'), 'allow-scripts allow-same-origin');
  await app.driver.switchTo().frame(frame);
  try {
    const inside = await until(
      () =>
        page.js(`const imgs = [...document.querySelectorAll('#apples img')];
            const ok = imgs.length > 0 && imgs.every((i) => i.complete && i.naturalWidth > 0);
            return ok ? { apples: imgs.length, buttons: document.querySelectorAll('#choices button').length,
              colour: getComputedStyle(document.querySelector('h1')).color } : null`),
      10000,
      'the bundle page with its script, style and pictures',
    );
    assert.equal(inside.buttons, 3);
    assert.equal(inside.colour, 'rgb(230, 57, 70)');
  } finally {
    await app.driver.switchTo().defaultContent();
  }
  await page.save('viewer-bundle.png');

  // One step back lands on the last picture of the item before, and forward again.
  await page.press('prev');
  await until(async () => (await lessonName()) === 'Quan sát: những quả táo', 10000, 'the pictures again');
  await until(
    () =>
      page.js(`const dots = [...document.querySelectorAll('[data-testid="media-dots"] li')];
          const img = document.querySelector('[data-testid="stage-picture"]');
          return dots.length === 2 && dots[1].dataset.state === 'current' && img && img.complete && img.naturalWidth > 0`),
    10000,
    'the second picture again',
  );
  await page.press('next');
  await until(async () => (await lessonName()) === 'Trò chơi: đếm táo', 10000, 'the bundle item again');
  await page.waitFor('[data-testid="bundle-frame"]', 'the frame again', 10000);
});

test('offline, the completion and the review are queued', async () => {
  await page.press('next');
  await page.waitFor('[data-screen="danhgia"]', 'the review screen', 30000);
  await page.rate(4, FEEDBACK);
  await app.driver.sleep(400);
  await page.save('review.png');
  await page.sendReview();

  assert.deepEqual(await queue(QUEUES.completions), [LESSON]);
  const reviews = await queue(QUEUES.reviews);
  assert.deepEqual(
    reviews.map((entry) => entry.review),
    [
      {
        lesson_id: LESSON,
        star_rating: 4,
        feedback: FEEDBACK,
      },
    ],
  );
  const state = (await standin('GET', '/__test__/state')).body.state;
  assert.equal(state.completionRequests.length, 0);
  assert.equal(state.reviews.length, 0);
});

test('the queues survive a restart made offline and go out when the network is back', async () => {
  await app.stop();
  await app.start('/home');
  await page.openRoute('/home', 'home');
  assert.deepEqual(await queue(QUEUES.completions), [LESSON]);
  assert.equal((await queue(QUEUES.reviews)).length, 1);

  setNetwork(true);
  const state = await queuedWorkDelivered();
  assert.deepEqual(state.reviews.map((r) => [r.lesson_id, r.star_rating, r.feedback]), [[LESSON, 4, FEEDBACK]]);
  assert.deepEqual(state.completionRequests.map((c) => [c.lesson_ids, c.batch]), [[[LESSON], true]]);
  assert.ok(state.completions['giaovien@veyo.test'].includes(LESSON));
  await until(
    () => page.js('return document.querySelector(".notification-message")?.textContent ?? ""'),
    10000,
    'the toast',
  ).then((text) => assert.equal(text.trim(), 'Đã gửi thành công 1 đánh giá tích lũy offline.'));
  await until(async () => (await queue(QUEUES.completions)).length === 0, 10000, 'the completion queue to empty');
  assert.deepEqual(await queue(QUEUES.reviews), []);
});

// The page's wait for a lesson's usage end before it goes on anyway; home must come
// within it and the change of screen, with room for a loaded machine.
const END_WAIT_MS = 1500;
const HOME_WITHIN_MS = END_WAIT_MS + 8500;

// The next POST to a path of the service left unanswered until the returned function
// lifts it (a usage route when the path is relative).
async function hold(route) {
  const { body } = await standin('POST', '/__test__/faults', {
    path: route.startsWith('/') ? route : `/api/v1/tracking/${route}`,
    method: 'POST',
    hold: true,
    times: 1,
  });
  return () => standin('DELETE', `/__test__/faults/${body.fault.id}`);
}

// The lesson records the service got: [route, lesson or end reason, answer, open key].
async function lessonRecords() {
  return (await trackingLog())
    .filter((r) => r.path.startsWith('lesson-opens/'))
    .map((r) => [r.path, r.body?.lesson_id ?? r.body?.end_reason ?? null, r.status, r.body?.open_key ?? null]);
}

test('a lesson record left unanswered: home at once, and the records follow in order', async () => {
  await page.onHomeList();
  await standin('DELETE', '/__test__/requests');

  // The start held: the tile goes home; the end waits for the start's answer.
  let lift = await hold('lesson-opens/start');
  await page.startLesson('bh-111');
  await page.homeByTile(HOME_WITHIN_MS);
  assert.deepEqual(await lessonRecords(), [['lesson-opens/start', null, null, null]]);
  await lift();
  let records = await until(async () => ((await lessonRecords()).length === 2 ? lessonRecords() : null), 10000, 'the end');
  const [a] = records;
  assert.deepEqual(records, [
    ['lesson-opens/start', 'bh-111', 201, a[3]],
    ['lesson-opens/end', 'go_home', 204, a[3]],
  ]);

  // The end held: the tile goes home; the next lesson is opened, finished and reviewed
  // meanwhile, and its start and its end with the review follow once the end is answered.
  await standin('DELETE', '/__test__/requests');
  await page.onHomeList();
  lift = await hold('lesson-opens/end');
  await page.startLesson('bh-112');
  await until(async () => (await lessonRecords())[0]?.[2] === 201, 10000, 'the start of the first lesson');
  await page.homeByTile(HOME_WITHIN_MS);
  await page.onHomeList();
  await page.startLesson('bh-113');
  await page.finishLesson();
  await page.rate(4, 'Ôn lại khi mạng chậm');
  await page.sendReview(HOME_WITHIN_MS);
  // Nothing of the second lesson went out ahead of the first one's end.
  assert.deepEqual(
    (await lessonRecords()).map(([route, what, status]) => [route, what, status]),
    [
      ['lesson-opens/start', 'bh-112', 201],
      ['lesson-opens/end', null, null],
    ],
  );
  await lift();
  records = await until(async () => ((await lessonRecords()).length === 4 ? lessonRecords() : null), 10000, 'the records');
  const [first, , second] = records;
  assert.deepEqual(records, [
    ['lesson-opens/start', 'bh-112', 201, first[3]],
    ['lesson-opens/end', 'go_home', 204, first[3]],
    ['lesson-opens/start', 'bh-113', 201, second[3]],
    ['lesson-opens/end', 'submit_review', 204, second[3]],
  ]);
});

// The lesson records of the log, each with its lesson: [lesson, route, end reason, answer].
async function opensAndEnds() {
  const records = await lessonRecords();
  const lessonOf = new Map(records.filter(([route]) => route.endsWith('/start')).map((r) => [r[3], r[1]]));
  return records.map(([route, what, status, key]) => [lessonOf.get(key) ?? null, route, route.endsWith('/end') ? what : null, status]);
}

const startAnswered = (lessonId) =>
  until(
    async () => (await opensAndEnds()).some(([id, route, , status]) => id === lessonId && route.endsWith('/start') && status === 201),
    10000,
    `the start of ${lessonId}`,
  );

test('a review answered late: the lesson opened meanwhile stays, and each open ends as its own', async () => {
  await page.onHomeList();
  await standin('DELETE', '/__test__/requests');
  const lift = await hold('/api/v1/lesson-reviews');
  await page.startLesson('bh-114');
  await page.finishLesson();
  await page.rate(5, 'Bài học vui dù mạng chậm');
  await page.press('Đồng ý');
  // Nothing seems to happen while the post waits, so the teacher closes the card.
  await page.js('document.querySelector(\'[data-screen="danhgia"] button[aria-label="Đóng"]\')?.click()');
  await until(async () => (await page.location()) === '/home', HOME_WITHIN_MS, 'home after the review');

  await page.onHomeList();
  await page.startLesson('bh-115');
  await startAnswered('bh-115');
  await lift();
  await until(
    async () => (await standin('GET', '/__test__/state')).body.state.reviews.some((r) => r.lesson_id === 'bh-114'),
    10000,
    'the review to reach the service',
  );
  // What the late answer would do has had its time: the teacher is still in the lesson.
  await app.driver.sleep(END_WAIT_MS + 2500);
  assert.equal(await page.location(), '/menu-info/bh-115');
  assert.equal(await lessonName(), 'Các bộ phận cơ thể');

  await page.homeByTile(HOME_WITHIN_MS);
  const records = await until(async () => ((await opensAndEnds()).length === 4 ? opensAndEnds() : null), 10000, 'the ends');
  assert.deepEqual(records, [
    ['bh-114', 'lesson-opens/start', null, 201],
    ['bh-114', 'lesson-opens/end', 'submit_review', 204],
    ['bh-115', 'lesson-opens/start', null, 201],
    ['bh-115', 'lesson-opens/end', 'go_home', 204],
  ]);
  const { reviews } = (await standin('GET', '/__test__/state')).body.state;
  assert.deepEqual(
    reviews.filter((r) => r.lesson_id === 'bh-114').map((r) => [r.star_rating, r.feedback]),
    [[5, 'Bài học vui dù mạng chậm']],
  );
  assert.deepEqual(await queue(QUEUES.reviews), []);
});

test('the home tile while the end is held, then the lesson finished: the review opens and stays', async () => {
  await page.onHomeList();
  await standin('DELETE', '/__test__/requests');
  await page.startLesson('bh-116');
  await startAnswered('bh-116');
  const lift = await hold('lesson-opens/end');
  await page.press('Show right panel');
  await page.waitFor('[data-testid="right-panel"]', 'the right panel', 5000);
  await page.press('home', '[data-testid="right-panel"]');
  // Nothing seems to happen while the end waits, so the teacher goes on in the lesson.
  await page.finishLesson();
  await app.driver.sleep(END_WAIT_MS + 2500);
  assert.equal(await page.location(), '/danhgia');

  await lift();
  await page.rate(3, 'Xem lại phần cuối');
  await page.sendReview(HOME_WITHIN_MS);
  const records = await until(async () => ((await opensAndEnds()).length === 2 ? opensAndEnds() : null), 10000, 'the end');
  await app.driver.sleep(1000);
  assert.deepEqual(await opensAndEnds(), records);
  assert.deepEqual(records, [
    ['bh-116', 'lesson-opens/start', null, 201],
    ['bh-116', 'lesson-opens/end', 'go_home', 204],
  ]);
  const { reviews } = (await standin('GET', '/__test__/state')).body.state;
  assert.equal(reviews.filter((r) => r.lesson_id === 'bh-116').length, 1);
});
