// The whole road of a teacher in the real window: sign in through the login screen
// with "remember" ticked, browse the catalogue, download a lesson, lose the network,
// play the lesson, complete and review it, see both reach the service once the network
// is back, quit through the exit flow; then start again in the same home and find the
// session, the downloaded lesson (still playable offline), the settings and, after a
// logout, the remembered login.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { buildDir, freshHome, invoke, setNetwork, standin, startDriver, until } from './helpers.mjs';

const program = process.env.VEYO_PROGRAM || path.join(buildDir, 'src/app/veyo-desktop');
const APP = 'veyo-app://localhost';
const LESSON = 'bh-101';
const login = { email: 'giaovien@veyo.test', password: 'veyo1234' };
const KEYS = {
  settings: 'veyo_desktop_settings_v1',
  completions: 'veyo_pending_lesson_completions_v1',
  reviews: 'veyo_pending_lesson_reviews_v1',
  pendingLogin: 'veyo_tracking_pending_login_v1',
  pendingLesson: 'veyo_tracking_pending_lesson_v1',
};
const FEEDBACK = 'Cả lớp hát theo và đếm táo rất vui';

const home = freshHome();
let session;
let driver;
// What the first run left for the second to find.
let changedSettings;

const js = (script, ...args) => driver.executeScript(script, ...args);
const exists = (selector) => js('return !!document.querySelector(arguments[0])', selector);
const textOf = (selector) => js('return document.querySelector(arguments[0])?.textContent.trim() ?? null', selector);
const click = (selector) =>
  js(
    `const el = document.querySelector(arguments[0]);
     if (!el) throw new Error('nothing matches ' + arguments[0]);
     el.click();`,
    selector,
  );
const dialogText = () => js("const d = document.querySelector('.alert-backdrop'); return d ? d.innerText : null");
const rowIds = () => js("return [...document.querySelectorAll('.lesson-table__row')].map((r) => r.dataset.rowId)");
const downloadedMark = (id) =>
  js(
    'const row = document.querySelector(`.lesson-table__row[data-row-id="${arguments[0]}"]`); return row ? row.querySelector("[data-offline]").dataset.offline : null',
    id,
  );

async function setting(key) {
  const reply = await invoke(driver, 'get_app_setting', { key });
  assert.ok(reply.ok, String(reply.error));
  return reply.value === null ? null : JSON.parse(reply.value);
}

async function startProgram() {
  session = await startDriver(home, program);
  driver = session.driver;
  await driver.get(`${APP}/`);
}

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

// A real click on a labelled button once nothing lies over it.
function press(label, within = '') {
  return clickFree(`${within} [aria-label="${label}"]`.trim(), `a click on "${label}"`);
}

// A real click, tried again while a fading cover still lies over the element.
async function clickFree(selector, what = `a click on ${selector}`) {
  await until(
    async () => {
      const found = await driver.findElements(By.css(selector));
      if (found.length === 0) return false;
      try {
        await found[0].click();
        return true;
      } catch (error) {
        if (['ElementClickInterceptedError', 'StaleElementReferenceError', 'ElementNotInteractableError'].includes(error.name))
          return false;
        throw error;
      }
    },
    15000,
    what,
  );
}

async function pressText(text) {
  const el = await until(
    () => driver.findElements(By.xpath(`//button[normalize-space(.)="${text}"]`)).then((found) => found[0]),
    10000,
    `the button "${text}"`,
  );
  await el.click();
}

async function onHomeList(what) {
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

async function openPopup(lessonId) {
  await click(`.lesson-table__row[data-row-id="${lessonId}"]`);
  await until(() => exists('[data-testid="lesson-popup"] [data-testid="popup-main"]'), 5000, 'the popup');
  await until(
    () => js("return getComputedStyle(document.querySelector('.popup-stage')).pointerEvents === 'auto'"),
    5000,
    'the popup to take clicks',
  );
}

// The service unreachable as well as the route gone: loopback still reaches the stand-in.
async function goOffline() {
  assert.equal((await standin('POST', '/__test__/faults', { path: '/*', drop: true })).status, 201);
  setNetwork(false);
  await until(() => js('return navigator.onLine === false'), 10000, 'the page to go offline');
  await until(async () => /Chế độ Offline/.test((await dialogText()) || ''), 10000, 'the offline notice');
  await click('.alert-btn--confirm');
}

async function goOnline() {
  await standin('DELETE', '/__test__/faults');
  setNetwork(true);
  await until(() => js('return navigator.onLine === true'), 10000, 'the page to come online');
}

async function playing() {
  return until(
    () =>
      js(`const v = document.querySelector('[data-testid="stage-video"]');
          return v && v.readyState >= 2 && v.currentTime > 0.2 ? v.src : null`),
    30000,
    'the lesson video to play',
  );
}

async function trackingLog() {
  const { body } = await standin('GET', '/__test__/requests?path=/api/v1/tracking/*');
  return body.requests.map((r) => ({ path: r.path.replace('/api/v1/tracking/', ''), status: r.status, body: r.body }));
}

const lessonsDir = path.join(home.home, 'Documents/VEYO Lesson/lessons');
const storedFiles = () => fs.readdirSync(path.join(lessonsDir, LESSON, 'bin')).sort();

before(async () => {
  assert.ok(fs.existsSync(program), `build the program first: ${program}`);
  setNetwork(true);
  assert.equal((await standin('POST', '/__test__/reset')).status, 200);
  await startProgram();
  // The keyring outlives program starts; begin with nothing remembered there.
  assert.equal((await invoke(driver, 'clear_login_remember', {})).ok, true);
});

after(async () => {
  try {
    setNetwork(true);
  } catch {
    /* outside the tests' own network namespace */
  }
  await standin('POST', '/__test__/reset');
  await session?.stop();
});

test('first run: sign in, browse, download, play offline, complete and review, back online, quit', async () => {
  // --- sign in through the login screen, "remember" ticked -------------------------
  await driver.get(`${APP}/`);
  await splashGone();
  await until(() => exists('[data-screen="login"]'), 20000, 'the login screen');
  await driver.findElement(By.css('input[name="identifier"]')).sendKeys(login.email);
  await driver.findElement(By.css('input[name="password"]')).sendKeys(login.password);
  await clickFree('[data-testid="remember-me"]');
  assert.equal(await driver.findElement(By.css('[data-testid="remember-me"]')).getAttribute('aria-pressed'), 'true');
  await clickFree('[data-testid="login-button"]');
  await until(() => exists('[data-screen="home"]'), 30000, 'the home screen');
  const signInSession = await until(
    async () => (await trackingLog()).find((r) => r.path === 'login-sessions/start'),
    10000,
    'the start of the login session',
  );
  assert.deepEqual(await invoke(driver, 'load_login_remember', {}), { ok: true, value: login });
  // A password login opens the notifications: read them all.
  await until(() => exists('[data-testid="notification-text"]'), 20000, 'the notifications');
  while (await exists('[data-testid="notification-text"]')) {
    await press('Đóng', '[data-type="modau"]');
    await driver.sleep(200);
  }

  // --- browse the catalogue ----------------------------------------------------------
  await onHomeList('the lesson list');
  assert.equal(await textOf('[data-testid="catalog-select"]'), 'Lớp 1');
  await chooseOption('Lớp 2');
  await until(async () => (await rowIds()).join() === 'bh-201,bh-202', 10000, 'the lessons of Lớp 2');
  await chooseOption('Lớp 1');
  await until(async () => (await rowIds()).length === 32, 10000, 'the lessons of Lớp 1 again');
  await driver.findElement(By.css('[data-testid="catalog-search"]')).sendKeys('đếm từ 1');
  await until(async () => (await rowIds()).includes(LESSON), 5000, 'the search to find the lesson');

  // --- download it for offline use, through the progress modal ------------------------
  await openPopup(LESSON);
  await click('[data-testid="popup-main"]');
  await until(() => exists('[data-testid="download-modal"]'), 5000, 'the progress modal');
  await until(
    async () => !(await exists('[data-testid="download-modal"]')) && (await exists('[data-testid="popup-main"]')),
    60000,
    'the download to finish',
  );
  assert.equal(await dialogText(), null, 'no failure was shown');
  assert.equal(await textOf('[data-testid="popup-main"]'), 'Bắt đầu');
  await click('[data-testid="popup-close"]');
  await until(async () => (await downloadedMark(LESSON)) === 'true', 10000, 'the downloaded mark');
  const status = await invoke(driver, 'get_lesson_offline_status', { lessonId: LESSON });
  assert.equal(status.value.assetsReady, true);
  assert.ok(storedFiles().length === status.value.totalAssets && storedFiles().every((f) => f.endsWith('.bin')));

  // --- settings changed along the way ------------------------------------------------
  await press('Cài đặt');
  await until(() => exists('section.settings [role="slider"]'), 10000, 'the settings panel');
  const slider = await driver.findElement(By.css('section.settings [role="slider"]'));
  // The panel slides in: press only once the slider stands still.
  let rect = await slider.getRect();
  await until(
    async () => {
      await driver.sleep(200);
      const now = await slider.getRect();
      const still = now.x === rect.x && now.y === rect.y && now.width === rect.width;
      rect = now;
      return still;
    },
    10000,
    'the slider to stand still',
  );
  await driver.actions().move({ origin: slider, x: Math.round(-rect.width / 4), y: 0 }).press().release().perform();
  const volume = Number(await slider.getAttribute('aria-valuenow'));
  assert.ok(volume > 5 && volume < 45, `volume ${volume}`);
  await press('Tắt tiếng động');
  await until(async () => (await setting(KEYS.settings))?.soundEnabled === false, 5000, 'the stored sound switch');
  changedSettings = await setting(KEYS.settings);
  assert.deepEqual(changedSettings, { musicVolume: volume, soundEnabled: false, displayRatio: 'Mặc định' });
  await press('Bài học');

  // --- the network goes: the downloaded lesson plays -----------------------------------
  await goOffline();
  await standin('DELETE', '/__test__/requests');
  await openPopup(LESSON);
  await click('[data-testid="popup-start"]');
  await until(async () => (await js('return location.pathname')) === `/menu-info/${LESSON}`, 15000, 'the viewer');
  assert.match(await playing(), /^http:\/\/127\.0\.0\.1:\d+\/t\/[0-9a-f]{64}$/);
  let picture = '';
  for (const label of ['Quan sát: những quả táo', 'Quan sát: những quả táo', 'Trò chơi: đếm táo']) {
    await press('next');
    await until(async () => (await textOf('[data-testid="lesson-name"]')) === label, 15000, `the item "${label}"`);
    if (label.startsWith('Quan sát'))
      picture = await until(
        () =>
          js(
            `const i = document.querySelector('[data-testid="stage-picture"]');
             return i && i.src !== arguments[0] && i.complete && i.naturalWidth > 0 ? i.src : null`,
            picture,
          ),
        10000,
        'a picture of the lesson',
      );
  }
  const frame = await until(
    () => driver.findElements(By.css('[data-testid="bundle-frame"]')).then((f) => f[0]),
    10000,
    'the bundle frame',
  );
  assert.match(await frame.getAttribute('src'), /^http:\/\/127\.0\.0\.1:\d+\/b\/[0-9a-f]{64}\/index\.html$/);

  // --- completed and reviewed offline: both queued -------------------------------------
  await press('next');
  await until(() => exists('[data-screen="danhgia"]'), 30000, 'the review screen');
  await press('Chọn 5 sao');
  await driver.findElement(By.css('textarea')).sendKeys(FEEDBACK);
  await press('Đồng ý');
  await until(async () => (await js('return location.pathname')) === '/home', 20000, 'the way home');
  assert.deepEqual(await setting(KEYS.completions), [LESSON]);
  assert.deepEqual(
    (await setting(KEYS.reviews)).map((e) => e.review),
    [{ lesson_id: LESSON, star_rating: 5, feedback: FEEDBACK }],
  );
  const offlineState = (await standin('GET', '/__test__/state')).body.state;
  assert.deepEqual([offlineState.completionRequests.length, offlineState.reviews.length], [0, 0]);
  // Nothing the page sent while offline reached the service.
  assert.deepEqual(
    (await standin('GET', '/__test__/requests')).body.requests.filter((r) => r.outcome === 'completed'),
    [],
  );

  // --- the network comes back: both reach the service ----------------------------------
  await goOnline();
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
    [[LESSON, 5, FEEDBACK]],
  );
  assert.deepEqual(
    state.completionRequests.map((c) => [c.lesson_ids, c.batch]),
    [[[LESSON], true]],
  );
  const sent = (await standin('GET', '/__test__/requests?method=POST')).body.requests
    .filter((r) => /lesson-(completions|reviews)/.test(r.path))
    .map((r) => [r.path, r.status]);
  assert.deepEqual(sent.sort(), [
    ['/api/v1/lesson-completions/batch', 200],
    ['/api/v1/lesson-reviews', 201],
  ]);
  await until(async () => (await setting(KEYS.completions)).length === 0, 10000, 'the completion queue to empty');
  assert.deepEqual(await setting(KEYS.reviews), []);

  // --- quit through the exit flow: the usage records close first -----------------------
  await js('document.querySelector(\'[aria-label="Đóng ứng dụng"]\').click()');
  const end = await until(
    async () => (await trackingLog()).find((r) => r.path === 'login-sessions/end'),
    10000,
    'the end of the login session',
  );
  assert.deepEqual(
    [end.status, end.body.session_key, end.body.end_reason],
    [204, signInSession.body.session_key, 'close_x'],
  );
  await until(
    async () => {
      const records = await Promise.all(
        [KEYS.pendingLogin, KEYS.pendingLesson].map((key) =>
          invoke(driver, 'get_app_setting', { key }).catch(() => null),
        ),
      );
      return records.every((r) => r === null || (r.ok && r.value === null));
    },
    10000,
    'the recovery records forgotten',
  );
  await session.stop();
});

test('second run in the same home: session, lesson, settings, then the remembered login after logout', async () => {
  assert.ok(changedSettings, 'the first run got as far as the settings');
  await standin('DELETE', '/__test__/requests');
  await startProgram();
  await onHomeList('the home screen of the restored session');
  assert.equal(await js('return location.pathname'), '/home', 'the session was restored');
  // No login: the restored session went straight to the home screen.
  assert.deepEqual(
    (await standin('GET', '/__test__/requests?path=/api/v1/auth/*')).body.requests.map((r) => r.path),
    [],
  );
  await until(async () => (await downloadedMark(LESSON)) === 'true', 15000, 'the downloaded mark');
  assert.deepEqual(await setting(KEYS.settings), changedSettings);
  await press('Cài đặt');
  await until(() => exists('section.settings [role="slider"]'), 10000, 'the settings panel');
  assert.equal(
    Number(await driver.findElement(By.css('section.settings [role="slider"]')).getAttribute('aria-valuenow')),
    changedSettings.musicVolume,
  );
  assert.equal(await exists('[aria-label="Bật tiếng động"]'), true, 'the click sound is still off');
  await press('Bài học');

  // Still playable with the network and the service gone.
  await goOffline();
  await openPopup(LESSON);
  await click('[data-testid="popup-start"]');
  await until(async () => (await js('return location.pathname')) === `/menu-info/${LESSON}`, 15000, 'the viewer');
  await playing();
  await goOnline();

  // Logged out: the login screen comes back filled from the remembered login.
  await driver.get(`${APP}/home`);
  await onHomeList('the home screen again');
  await press('Cài đặt');
  await pressText('Đăng xuất');
  await press('Có');
  await until(() => exists('[data-screen="login"]'), 20000, 'the login screen');
  await splashGone();
  await until(
    async () => (await js('return document.querySelector(\'input[name="identifier"]\')?.value || ""')) === login.email,
    20000,
    'the identifier refilled',
  );
  assert.equal(await js('return document.querySelector(\'input[name="password"]\').value'), login.password);
  assert.equal(await js('return document.querySelector(\'input[name="password"]\').type'), 'password');
  assert.equal(await driver.findElement(By.css('[data-testid="remember-me"]')).getAttribute('aria-pressed'), 'true');
  const logout = (await standin('GET', '/__test__/requests?path=/api/v1/auth/logout')).body.requests;
  assert.deepEqual(logout.map((r) => r.status), [200]);
  // The lesson stays downloaded after the logout.
  const status = await invoke(driver, 'get_lesson_offline_status', { lessonId: LESSON });
  assert.equal(status.value.assetsReady, true);
});
