// The home screen in the real program against the stand-in service: a teacher picks a
// grade, searches, downloads a lesson to 100 %, cancels another midway and downloads it
// again, finds both marked as downloaded after a restart, and browses the catalogue
// from its cache with the service unreachable.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { freshHome, setNetwork, signInByApi, standin, until } from './helpers.mjs';
import { APP, appWindow, networkBack } from './pages.mjs';

const home = freshHome();


const app = appWindow(home);
const { page } = app;

async function start() {
  await app.start();
}

// The modal's percents as the user saw them, one entry per change.
async function recordPercents() {
  await page.js(`
    window.__percents = [];
    const seen = () => {
      const el = document.querySelector('[data-testid="download-percent"]');
      const text = el ? el.textContent.trim() : null;
      if (text !== null && window.__percents[window.__percents.length - 1] !== text) window.__percents.push(text);
    };
    window.__percentWatch?.disconnect();
    window.__percentWatch = new MutationObserver(seen);
    window.__percentWatch.observe(document.body, { subtree: true, childList: true, characterData: true });
  `);
}
const percents = async () => (await page.js('return window.__percents')).map((t) => Number(t.replace('%', '')));

// Every progress event of the back end, through a listener of the test's own.
async function recordEvents() {
  await app.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    window.__events = [];
    const handler = window.__veyoShell.transformCallback((message) => window.__events.push(message.payload));
    window.__veyoShell.invoke('plugin:event|listen', { event: 'lesson-download-progress', handler }).then(done, done);
  `);
}

// Pictures with a moment to settle first.
async function save(name, ms) {
  await new Promise((r) => setTimeout(r, ms));
  await page.save(name);
}

before(async () => {
  await standin('POST', '/__test__/reset');
  await start();
  await signInByApi(app.driver);
  await page.onHomeList('the home screen after signing in');
});

after(async () => {
  await standin('DELETE', '/__test__/faults');
  networkBack();
  await app.stop();
});

test('pick a grade, search, and browse the projects by theme', async () => {
  assert.equal(await page.textOf('[data-testid="catalog-select"]'), 'Lớp 1');
  assert.equal((await page.rowIds()).length, 32);
  // Let the pictures settle for the screenshot.
  await save('home-lessons.png', 800);

  await page.chooseOption('Lớp 2');
  await until(async () => (await page.rowIds()).join() === 'bh-201,bh-202', 10000, 'the lessons of Lớp 2');
  await page.chooseOption('Lớp 1');
  await until(async () => (await page.rowIds()).length === 32, 10000, 'the lessons of Lớp 1 again');

  // Typing into the field filters as the user types (the page's own input event).
  await app.driver.findElement({ css: '[data-testid="catalog-search"]' }).sendKeys('phep cong');
  await until(async () => (await page.rowIds()).join() === 'bh-119', 5000, 'the search result');
  assert.equal(await page.textOf('.lesson-table__badge'), 'BÀI 13');

  await page.click('[data-testid="button-projects"]');
  await until(
    async () =>
      (await page.textOf('[data-testid="catalog-select"]')) ===
        'Khám phá thiên nhiên' && (await page.exists('.lesson-table__row')),
    10000,
    'the projects of the first theme',
  );
  assert.equal(await page.js('return document.querySelector(\'[data-testid="catalog-search"]\').value'), '');
  await save('home-projects.png', 800);
  await page.click('[data-testid="button-lessons"]');
  await until(async () => (await page.rowIds()).length === 32, 10000, 'back to the lessons of Lớp 1');
});

test('download a lesson: the modal counts up to 100 and the popup offers "Bắt đầu"', async () => {
  await page.openPopup('bh-119');
  assert.equal(await page.textOf('[data-testid="popup-title"]'), 'BÀI 13');
  await save('lesson-popup.png', 300);
  await recordPercents();
  await page.startDownload();
  await page.downloadDone('the modal to close and the popup to return', 30000);
  const seen = await percents();
  assert.equal(seen[0], 0, `percents ${seen}`);
  assert.equal(seen.at(-1), 100, `percents ${seen}`);
  assert.ok(seen.includes(5), `percents ${seen}`);
  assert.equal(await page.exists('[data-testid="popup-start"]'), false);
  assert.equal(await page.textOf('[data-testid="popup-main"]'), 'Bắt đầu');
  assert.equal(await page.dialogText(), null);
  await page.click('[data-testid="popup-close"]');
  await until(async () => (await page.downloadedMark('bh-119')) === 'true', 10000, 'the downloaded mark');
  // The finished download was reported once.
  const { body } = await standin('GET', '/__test__/state');
  assert.deepEqual(
    body.state.downloads.map((d) => d.lesson_id),
    ['bh-119'],
  );
});

test('cancel a download midway, then download it again without the old run showing', async () => {
  // The third file of bh-101 is slow once, so the first run stalls there and is cancelled;
  // it then goes on in the back end while the second run waits for a slow manifest.
  await standin('POST', '/__test__/faults', { path: '/cdn/files/apple.png', delayMs: 6000, times: 1 });
  await page.openPopup('bh-101');
  await recordPercents();
  await page.click('[data-testid="popup-main"]');
  await until(async () => (await percents()).some((p) => p > 5), 20000, 'progress past the manifest');
  await save('download-progress.png', 300);
  const cancelledAt = (await percents()).at(-1);
  assert.ok(cancelledAt > 5 && cancelledAt < 100, `cancelled at ${cancelledAt}`);
  await page.click('[data-testid="download-close"]');
  await until(async () => !(await page.exists('[data-testid="download-modal"]')), 5000, 'the modal to close');
  assert.equal(await page.dialogText(), null);

  await standin('POST', '/__test__/faults', { path: '/api/v1/lessons/bh-101/manifest', delayMs: 8000, times: 1 });
  await recordEvents();
  await page.openPopup('bh-101');
  await recordPercents();
  await page.startDownload();
  await page.downloadDone('the second download to finish');
  const seen = await percents();
  assert.deepEqual(seen.slice(0, 2), [0, 5], `percents ${seen}`);
  assert.equal(seen.at(-1), 100, `percents ${seen}`);
  for (let i = 1; i < seen.length; i += 1) {
    assert.ok(seen[i] >= seen[i - 1], `the new modal went back from ${seen[i - 1]} to ${seen[i]}: ${seen}`);
  }
  // The old run did report meanwhile: the new modal kept out of it.
  const events = await page.js('return window.__events');
  const firstManifest = events.findIndex((e) => e.phase === 'manifest');
  assert.ok(firstManifest > 0 && events.slice(0, firstManifest).some((e) => e.progress > cancelledAt), JSON.stringify(events));
  assert.equal(await page.dialogText(), null);
  assert.equal(await page.textOf('[data-testid="popup-main"]'), 'Bắt đầu');
  const { body } = await standin('GET', '/__test__/requests?path=/cdn/files/apple.png');
  assert.equal(body.requests.length, 2, 'each run fetched the slow file');
  // Only the run that was followed to its end is reported.
  const state = (await standin('GET', '/__test__/state')).body.state;
  assert.deepEqual(
    state.downloads.map((d) => d.lesson_id),
    ['bh-119', 'bh-101'],
  );
  await page.click('[data-testid="popup-close"]');
  await until(async () => (await page.downloadedMark('bh-101')) === 'true', 10000, 'the downloaded mark');
});

test('the network comes back during a download: the popup that returns still starts the lesson', async () => {
  // One slow file keeps the download running while the network goes and comes back.
  await standin('POST', '/__test__/faults', { path: '/cdn/files/letters.svg', delayMs: 10000, times: 1 });
  await page.openPopup('bh-103');
  assert.equal(await page.textOf('[data-testid="popup-title"]'), 'BÀI 3');
  await page.startDownload();
  // The network goes, the service stays reachable over loopback.
  await page.goOffline([]);
  await standin('DELETE', '/__test__/requests');
  setNetwork(true);
  // The catalogue reloads on the way back, under the still open modal.
  await until(
    async () => (await standin('GET', '/__test__/requests?path=/api/v1/grades')).body.requests.length > 0,
    10000,
    'the catalogue to reload',
  );
  assert.equal(await page.exists('[data-testid="download-modal"]'), true, 'the download outlasted the network change');
  await page.downloadDone('the download to finish and the popup to return');
  assert.equal(await page.dialogText(), null);
  assert.equal(await page.textOf('[data-testid="popup-title"]'), 'BÀI 3');
  assert.equal(await page.textOf('[data-testid="popup-main"]'), 'Bắt đầu');
  await page.popupTakesClicks();
  await page.click('[data-testid="popup-main"]');
  await until(async () => (await page.location()) === '/menu-info/bh-103', 10000, 'the viewer route');
  await app.driver.get('veyo-app://localhost/home');
  await page.onHomeList('the lesson list again');
});

test('after a restart both lessons are marked downloaded', async () => {
  await app.stop();
  await start();
  await page.onHomeList('the home screen after the restart');
  await until(
    async () => (await page.downloadedMark('bh-119')) === 'true' && (await page.downloadedMark('bh-101')) === 'true',
    15000,
    'the downloaded marks after the restart',
  );
  assert.equal(await page.downloadedMark('bh-102'), 'false');
});

test('with the service unreachable the catalogue comes from its cache', async () => {
  await page.goOffline();
  await standin('DELETE', '/__test__/requests');
  await app.driver.get(`${APP}/home`);
  await page.onHomeList('the cached lesson list');
  assert.equal((await page.rowIds()).length, 32);
  assert.equal(await page.js('return navigator.onLine'), false);
  await until(async () => (await page.dialogText()) !== null, 10000, 'the offline notice at start');
  await page.click('.alert-btn--confirm');

  await page.chooseOption('Lớp 2');
  await until(async () => (await page.rowIds()).join() === 'bh-201,bh-202', 10000, 'Lớp 2 from the cache');
  await page.click('[data-testid="button-projects"]');
  await until(
    async () =>
      (await page.textOf('[data-testid="catalog-select"]')) ===
        'Khám phá thiên nhiên' && (await page.rowIds()).length === 4,
    10000,
    'the projects from the cache',
  );
  await page.click('[data-testid="button-lessons"]');
  await until(async () => (await page.rowIds()).length === 32, 10000, 'Lớp 1 from the cache');

  // A stored lesson opens offline; one that is not stored says so.
  await page.openPopup('bh-102');
  await page.click('[data-testid="popup-start"]');
  await until(async () => /chưa tải về bài học/.test((await page.dialogText()) || ''), 10000, 'the not-stored notice');
  await page.click('.alert-btn--confirm');
  await page.click('[data-testid="popup-close"]');
  await until(async () => !(await page.exists('[data-testid="lesson-popup"]')), 5000, 'the popup to close');
  await page.openPopup('bh-119');
  await page.click('[data-testid="popup-start"]');
  await until(async () => (await page.location()) === '/menu-info/bh-119', 10000, 'the viewer route');

  // Offline the page does not even ask the service for the catalogue.
  const { body } = await standin('GET', '/__test__/requests');
  assert.deepEqual(
    body.requests.filter((r) => /^\/api\/v1\/(grades|thematics|lessons)/.test(r.path)).map((r) => r.path),
    [],
  );
});
