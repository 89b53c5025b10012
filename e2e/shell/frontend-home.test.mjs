// The home screen in the real program against the stand-in service: a teacher picks a
// grade, searches, downloads a lesson to 100 %, cancels another midway and downloads it
// again, finds both marked as downloaded after a restart, and browses the catalogue
// from its cache with the service unreachable.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { buildDir, freshHome, root, setNetwork, signInByApi, standin, startDriver, until } from './helpers.mjs';

const program = process.env.VEYO_PROGRAM || path.join(buildDir, 'src/app/veyo-desktop');
const screens = process.env.VEYO_UPDATE_SCREENS ? path.join(root, 'docs/screens') : buildDir;
const home = freshHome();

let session;
let driver;

const js = (script, ...args) => driver.executeScript(script, ...args);
const exists = (selector) => js('return !!document.querySelector(arguments[0])', selector);
const click = (selector) =>
  js(
    `const el = document.querySelector(arguments[0]);
     if (!el) throw new Error('nothing matches ' + arguments[0]);
     el.click();`,
    selector,
  );
const textOf = (selector) => js('return document.querySelector(arguments[0])?.textContent.trim() ?? null', selector);
const rowIds = () => js("return [...document.querySelectorAll('.lesson-table__row')].map((r) => r.dataset.rowId)");
const dialogText = () => js("const d = document.querySelector('.alert-backdrop'); return d ? d.innerText : null");

async function start() {
  session = await startDriver(home, program);
  driver = session.driver;
  await driver.get('veyo-app://localhost/');
}

// Past the splash, on the lesson list with its rows loaded.
async function onHomeList(what = 'the lesson list') {
  await until(
    async () => {
      await js('document.querySelector(\'button[aria-label="Mở ứng dụng"]\')?.click()');
      return (await exists('[data-screen="home"] .lesson-table__row')) && !(await exists('[data-testid="splash"]'));
    },
    40000,
    what,
  );
}

async function chooseOption(name) {
  await click('[data-testid="catalog-select"]');
  await until(() => exists('[role="option"]'), 5000, 'the drop-down list');
  await js(
    `const option = [...document.querySelectorAll('[role="option"]')].find((o) => o.innerText.trim() === arguments[0]);
     if (!option) throw new Error('no option ' + arguments[0]);
     option.click();`,
    name,
  );
}

// The modal's percents as the user saw them, one entry per change.
async function recordPercents() {
  await js(`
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
const percents = async () => (await js('return window.__percents')).map((t) => Number(t.replace('%', '')));

// Every progress event of the back end, through a listener of the test's own.
async function recordEvents() {
  await driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    window.__events = [];
    const handler = window.__veyoShell.transformCallback((message) => window.__events.push(message.payload));
    window.__veyoShell.invoke('plugin:event|listen', { event: 'lesson-download-progress', handler }).then(done, done);
  `);
}

// The stage takes clicks once it has faded in.
async function popupTakesClicks() {
  await until(
    () => js("return getComputedStyle(document.querySelector('.popup-stage')).pointerEvents === 'auto'"),
    5000,
    'the popup to take clicks',
  );
}

async function openPopup(lessonId) {
  await click(`.lesson-table__row[data-row-id="${lessonId}"]`);
  await until(() => exists('[data-testid="lesson-popup"] [data-testid="popup-main"]'), 5000, 'the popup');
  await popupTakesClicks();
}

async function downloadedMark(lessonId) {
  return js(
    'const row = document.querySelector(`.lesson-table__row[data-row-id="${arguments[0]}"]`); return row ? row.querySelector("[data-offline]").dataset.offline : null',
    lessonId,
  );
}

async function save(name) {
  const file = path.join(screens, name);
  fs.writeFileSync(file, Buffer.from(await driver.takeScreenshot(), 'base64'));
  process.stderr.write(`screenshot saved at ${file}\n`);
}

before(async () => {
  assert.ok(fs.existsSync(program), `build the program first: ${program}`);
  await standin('POST', '/__test__/reset');
  await start();
  await signInByApi(driver);
  await onHomeList('the home screen after signing in');
});

after(async () => {
  await standin('DELETE', '/__test__/faults');
  try {
    setNetwork(true);
  } catch {
    /* outside the tests' own network namespace */
  }
  await session?.stop();
});

test('pick a grade, search, and browse the projects by theme', async () => {
  assert.equal(await textOf('[data-testid="catalog-select"]'), 'Lớp 1');
  assert.equal((await rowIds()).length, 32);
  // Let the pictures settle for the screenshot.
  await new Promise((r) => setTimeout(r, 800));
  await save('home-lessons.png');

  await chooseOption('Lớp 2');
  await until(async () => (await rowIds()).join() === 'bh-201,bh-202', 10000, 'the lessons of Lớp 2');
  await chooseOption('Lớp 1');
  await until(async () => (await rowIds()).length === 32, 10000, 'the lessons of Lớp 1 again');

  // Typing into the field filters as the user types (the page's own input event).
  await driver.findElement({ css: '[data-testid="catalog-search"]' }).sendKeys('phep cong');
  await until(async () => (await rowIds()).join() === 'bh-119', 5000, 'the search result');
  assert.equal(await textOf('.lesson-table__badge'), 'BÀI 13');

  await click('[data-testid="button-projects"]');
  await until(
    async () =>
      (await textOf('[data-testid="catalog-select"]')) ===
        'Khám phá thiên nhiên' && (await exists('.lesson-table__row')),
    10000,
    'the projects of the first theme',
  );
  assert.equal(await js('return document.querySelector(\'[data-testid="catalog-search"]\').value'), '');
  await new Promise((r) => setTimeout(r, 800));
  await save('home-projects.png');
  await click('[data-testid="button-lessons"]');
  await until(async () => (await rowIds()).length === 32, 10000, 'back to the lessons of Lớp 1');
});

test('download a lesson: the modal counts up to 100 and the popup offers "Bắt đầu"', async () => {
  await openPopup('bh-119');
  assert.equal(await textOf('[data-testid="popup-title"]'), 'BÀI 13');
  await new Promise((r) => setTimeout(r, 300));
  await save('lesson-popup.png');
  await recordPercents();
  await click('[data-testid="popup-main"]');
  await until(() => exists('[data-testid="download-modal"]'), 5000, 'the progress modal');
  await until(
    async () => !(await exists('[data-testid="download-modal"]')) && (await exists('[data-testid="lesson-popup"]')),
    30000,
    'the modal to close and the popup to return',
  );
  const seen = await percents();
  assert.equal(seen[0], 0, `percents ${seen}`);
  assert.equal(seen.at(-1), 100, `percents ${seen}`);
  assert.ok(seen.includes(5), `percents ${seen}`);
  assert.equal(await exists('[data-testid="popup-start"]'), false);
  assert.equal(await textOf('[data-testid="popup-main"]'), 'Bắt đầu');
  assert.equal(await dialogText(), null);
  await click('[data-testid="popup-close"]');
  await until(async () => (await downloadedMark('bh-119')) === 'true', 10000, 'the downloaded mark');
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
  await openPopup('bh-101');
  await recordPercents();
  await click('[data-testid="popup-main"]');
  await until(async () => (await percents()).some((p) => p > 5), 20000, 'progress past the manifest');
  await new Promise((r) => setTimeout(r, 300));
  await save('download-progress.png');
  const cancelledAt = (await percents()).at(-1);
  assert.ok(cancelledAt > 5 && cancelledAt < 100, `cancelled at ${cancelledAt}`);
  await click('[data-testid="download-close"]');
  await until(async () => !(await exists('[data-testid="download-modal"]')), 5000, 'the modal to close');
  assert.equal(await dialogText(), null);

  await standin('POST', '/__test__/faults', { path: '/api/v1/lessons/bh-101/manifest', delayMs: 8000, times: 1 });
  await recordEvents();
  await openPopup('bh-101');
  await recordPercents();
  await click('[data-testid="popup-main"]');
  await until(() => exists('[data-testid="download-modal"]'), 5000, 'the progress modal');
  await until(
    async () => !(await exists('[data-testid="download-modal"]')) && (await exists('[data-testid="popup-main"]')),
    60000,
    'the second download to finish',
  );
  const seen = await percents();
  assert.deepEqual(seen.slice(0, 2), [0, 5], `percents ${seen}`);
  assert.equal(seen.at(-1), 100, `percents ${seen}`);
  for (let i = 1; i < seen.length; i += 1) {
    assert.ok(seen[i] >= seen[i - 1], `the new modal went back from ${seen[i - 1]} to ${seen[i]}: ${seen}`);
  }
  // The old run did report meanwhile: the new modal kept out of it.
  const events = await js('return window.__events');
  const firstManifest = events.findIndex((e) => e.phase === 'manifest');
  assert.ok(firstManifest > 0 && events.slice(0, firstManifest).some((e) => e.progress > cancelledAt), JSON.stringify(events));
  assert.equal(await dialogText(), null);
  assert.equal(await textOf('[data-testid="popup-main"]'), 'Bắt đầu');
  const { body } = await standin('GET', '/__test__/requests?path=/cdn/files/apple.png');
  assert.equal(body.requests.length, 2, 'each run fetched the slow file');
  // Only the run that was followed to its end is reported.
  const state = (await standin('GET', '/__test__/state')).body.state;
  assert.deepEqual(
    state.downloads.map((d) => d.lesson_id),
    ['bh-119', 'bh-101'],
  );
  await click('[data-testid="popup-close"]');
  await until(async () => (await downloadedMark('bh-101')) === 'true', 10000, 'the downloaded mark');
});

test('the network comes back during a download: the popup that returns still starts the lesson', async () => {
  // One slow file keeps the download running while the network goes and comes back.
  await standin('POST', '/__test__/faults', { path: '/cdn/files/letters.svg', delayMs: 10000, times: 1 });
  await openPopup('bh-103');
  assert.equal(await textOf('[data-testid="popup-title"]'), 'BÀI 3');
  await click('[data-testid="popup-main"]');
  await until(() => exists('[data-testid="download-modal"]'), 5000, 'the progress modal');
  setNetwork(false);
  await until(async () => /Chế độ Offline/.test((await dialogText()) || ''), 10000, 'the offline notice');
  await click('.alert-btn--confirm');
  await standin('DELETE', '/__test__/requests');
  setNetwork(true);
  // The catalogue reloads on the way back, under the still open modal.
  await until(
    async () => (await standin('GET', '/__test__/requests?path=/api/v1/grades')).body.requests.length > 0,
    10000,
    'the catalogue to reload',
  );
  assert.equal(await exists('[data-testid="download-modal"]'), true, 'the download outlasted the network change');
  await until(
    async () => !(await exists('[data-testid="download-modal"]')) && (await exists('[data-testid="popup-main"]')),
    60000,
    'the download to finish and the popup to return',
  );
  assert.equal(await dialogText(), null);
  assert.equal(await textOf('[data-testid="popup-title"]'), 'BÀI 3');
  assert.equal(await textOf('[data-testid="popup-main"]'), 'Bắt đầu');
  await popupTakesClicks();
  await click('[data-testid="popup-main"]');
  await until(async () => (await js('return location.pathname')) === '/menu-info/bh-103', 10000, 'the viewer route');
  await driver.get('veyo-app://localhost/home');
  await onHomeList('the lesson list again');
});

test('after a restart both lessons are marked downloaded', async () => {
  await session.stop();
  await start();
  await onHomeList('the home screen after the restart');
  await until(
    async () => (await downloadedMark('bh-119')) === 'true' && (await downloadedMark('bh-101')) === 'true',
    15000,
    'the downloaded marks after the restart',
  );
  assert.equal(await downloadedMark('bh-102'), 'false');
});

test('with the service unreachable the catalogue comes from its cache', async () => {
  await standin('POST', '/__test__/faults', { path: '/*', drop: true });
  setNetwork(false);
  await until(async () => /Chế độ Offline/.test((await dialogText()) || ''), 10000, 'the offline notice');
  await click('.alert-btn--confirm');
  await standin('DELETE', '/__test__/requests');
  await driver.get('veyo-app://localhost/home');
  await onHomeList('the cached lesson list');
  assert.equal((await rowIds()).length, 32);
  assert.equal(await js('return navigator.onLine'), false);
  await until(async () => (await dialogText()) !== null, 10000, 'the offline notice at start');
  await click('.alert-btn--confirm');

  await chooseOption('Lớp 2');
  await until(async () => (await rowIds()).join() === 'bh-201,bh-202', 10000, 'Lớp 2 from the cache');
  await click('[data-testid="button-projects"]');
  await until(
    async () =>
      (await textOf('[data-testid="catalog-select"]')) ===
        'Khám phá thiên nhiên' && (await rowIds()).length === 4,
    10000,
    'the projects from the cache',
  );
  await click('[data-testid="button-lessons"]');
  await until(async () => (await rowIds()).length === 32, 10000, 'Lớp 1 from the cache');

  // A stored lesson opens offline; one that is not stored says so.
  await openPopup('bh-102');
  await click('[data-testid="popup-start"]');
  await until(async () => /chưa tải về bài học/.test((await dialogText()) || ''), 10000, 'the not-stored notice');
  await click('.alert-btn--confirm');
  await click('[data-testid="popup-close"]');
  await until(async () => !(await exists('[data-testid="lesson-popup"]')), 5000, 'the popup to close');
  await openPopup('bh-119');
  await click('[data-testid="popup-start"]');
  await until(async () => (await js('return location.pathname')) === '/menu-info/bh-119', 10000, 'the viewer route');

  // Offline the page does not even ask the service for the catalogue.
  const { body } = await standin('GET', '/__test__/requests');
  assert.deepEqual(
    body.requests.filter((r) => /^\/api\/v1\/(grades|thematics|lessons)/.test(r.path)).map((r) => r.path),
    [],
  );
});
