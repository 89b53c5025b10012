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
import { freshHome, invoke, setNetwork, standin, until } from './helpers.mjs';
import { APP, appWindow, networkBack, queuedWorkDelivered, teacher as login, trackingLog } from './pages.mjs';

const LESSON = 'bh-101';
const KEYS = {
  settings: 'veyo_desktop_settings_v1',
  completions: 'veyo_pending_lesson_completions_v1',
  reviews: 'veyo_pending_lesson_reviews_v1',
  pendingLogin: 'veyo_tracking_pending_login_v1',
  pendingLesson: 'veyo_tracking_pending_lesson_v1',
};
const FEEDBACK = 'Cả lớp hát theo và đếm táo rất vui';

const home = freshHome();
// What the first run left for the second to find.
let changedSettings;

const app = appWindow(home);
const { page } = app;

const lessonsDir = path.join(home.home, 'Documents/VEYO Lesson/lessons');
const storedFiles = () => fs.readdirSync(path.join(lessonsDir, LESSON, 'bin')).sort();

before(async () => {
  setNetwork(true);
  assert.equal((await standin('POST', '/__test__/reset')).status, 200);
  await app.start();
  // The keyring outlives program starts; begin with nothing remembered there.
  assert.equal((await invoke(app.driver, 'clear_login_remember', {})).ok, true);
});

after(async () => {
  networkBack();
  await standin('POST', '/__test__/reset');
  await app.stop();
});

test('first run: sign in, browse, download, play offline, complete and review, back online, quit', async () => {
  // --- sign in through the login screen, "remember" ticked -------------------------
  await app.driver.get(`${APP}/`);
  await page.splashGone();
  await page.waitFor('[data-screen="login"]', 'the login screen', 20000);
  await app.driver.findElement(By.css('input[name="identifier"]')).sendKeys(login.email);
  await app.driver.findElement(By.css('input[name="password"]')).sendKeys(login.password);
  await page.clickFree('[data-testid="remember-me"]');
  assert.equal(await app.driver.findElement(By.css('[data-testid="remember-me"]')).getAttribute('aria-pressed'), 'true');
  await page.clickFree('[data-testid="login-button"]');
  await page.waitFor('[data-screen="home"]', 'the home screen', 30000);
  const signInSession = await until(
    async () => (await trackingLog()).find((r) => r.path === 'login-sessions/start'),
    10000,
    'the start of the login session',
  );
  assert.deepEqual(await invoke(app.driver, 'load_login_remember', {}), { ok: true, value: login });
  // A password login opens the notifications: read them all.
  await page.readNotifications();

  // --- browse the catalogue ----------------------------------------------------------
  await page.onHomeList('the lesson list');
  assert.equal(await page.textOf('[data-testid="catalog-select"]'), 'Lớp 1');
  await page.chooseOption('Lớp 2');
  await until(async () => (await page.rowIds()).join() === 'bh-201,bh-202', 10000, 'the lessons of Lớp 2');
  await page.chooseOption('Lớp 1');
  await until(async () => (await page.rowIds()).length === 32, 10000, 'the lessons of Lớp 1 again');
  await app.driver.findElement(By.css('[data-testid="catalog-search"]')).sendKeys('đếm từ 1');
  await until(async () => (await page.rowIds()).includes(LESSON), 5000, 'the search to find the lesson');

  // --- download it for offline use, through the progress modal ------------------------
  await page.openPopup(LESSON);
  await page.startDownload();
  await page.downloadDone();
  assert.equal(await page.dialogText(), null, 'no failure was shown');
  assert.equal(await page.textOf('[data-testid="popup-main"]'), 'Bắt đầu');
  await page.click('[data-testid="popup-close"]');
  await until(async () => (await page.downloadedMark(LESSON)) === 'true', 10000, 'the downloaded mark');
  const status = await invoke(app.driver, 'get_lesson_offline_status', { lessonId: LESSON });
  assert.equal(status.value.assetsReady, true);
  assert.ok(storedFiles().length === status.value.totalAssets && storedFiles().every((f) => f.endsWith('.bin')));

  // --- settings changed along the way ------------------------------------------------
  await page.press('Cài đặt');
  const volume = await page.pressVolume();
  assert.ok(volume > 5 && volume < 45, `volume ${volume}`);
  await page.press('Tắt tiếng động');
  await until(async () => (await page.setting(KEYS.settings))?.soundEnabled === false, 5000, 'the stored sound switch');
  changedSettings = await page.setting(KEYS.settings);
  assert.deepEqual(changedSettings, { musicVolume: volume, soundEnabled: false, displayRatio: 'Mặc định' });
  await page.press('Bài học');

  // --- the network goes: the downloaded lesson plays -----------------------------------
  await page.goOffline();
  await standin('DELETE', '/__test__/requests');
  await page.openPopup(LESSON);
  await page.click('[data-testid="popup-start"]');
  await until(async () => (await page.location()) === `/menu-info/${LESSON}`, 15000, 'the viewer');
  assert.match((await page.videoPlaying()).src, /^http:\/\/127\.0\.0\.1:\d+\/t\/[0-9a-f]{64}$/);
  let picture = '';
  for (const label of ['Quan sát: những quả táo', 'Quan sát: những quả táo', 'Trò chơi: đếm táo']) {
    await page.press('next');
    await until(async () => (await page.textOf('[data-testid="lesson-name"]')) === label, 15000, `the item "${label}"`);
    if (label.startsWith('Quan sát')) picture = await page.newPicture(picture);
  }
  const frame = await until(
    () => app.driver.findElements(By.css('[data-testid="bundle-frame"]')).then((f) => f[0]),
    10000,
    'the bundle frame',
  );
  assert.match(await frame.getAttribute('src'), /^http:\/\/127\.0\.0\.1:\d+\/b\/[0-9a-f]{64}\/index\.html$/);

  // --- completed and reviewed offline: both queued -------------------------------------
  await page.press('next');
  await page.waitFor('[data-screen="danhgia"]', 'the review screen', 30000);
  await page.rate(5, FEEDBACK);
  await page.sendReview();
  assert.deepEqual(await page.setting(KEYS.completions), [LESSON]);
  assert.deepEqual(
    (await page.setting(KEYS.reviews)).map((e) => e.review),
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
  await page.goOnline();
  const state = await queuedWorkDelivered();
  assert.deepEqual(state.reviews.map((r) => [r.lesson_id, r.star_rating, r.feedback]), [[LESSON, 5, FEEDBACK]]);
  assert.deepEqual(state.completionRequests.map((c) => [c.lesson_ids, c.batch]), [[[LESSON], true]]);
  const sent = (await standin('GET', '/__test__/requests?method=POST')).body.requests
    .filter((r) => /lesson-(completions|reviews)/.test(r.path))
    .map((r) => [r.path, r.status]);
  assert.deepEqual(sent.sort(), [
    ['/api/v1/lesson-completions/batch', 200],
    ['/api/v1/lesson-reviews', 201],
  ]);
  await until(async () => (await page.setting(KEYS.completions)).length === 0, 10000, 'the completion queue to empty');
  assert.deepEqual(await page.setting(KEYS.reviews), []);

  // --- quit through the exit flow: the usage records close first -----------------------
  await page.js('document.querySelector(\'[aria-label="Đóng ứng dụng"]\').click()');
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
          invoke(app.driver, 'get_app_setting', { key }).catch(() => null),
        ),
      );
      return records.every((r) => r === null || (r.ok && r.value === null));
    },
    10000,
    'the recovery records forgotten',
  );
  await app.stop();
});

test('second run in the same home: session, lesson, settings, then the remembered login after logout', async () => {
  assert.ok(changedSettings, 'the first run got as far as the settings');
  await standin('DELETE', '/__test__/requests');
  await app.start();
  await page.onHomeList('the home screen of the restored session');
  assert.equal(await page.location(), '/home', 'the session was restored');
  // No login: the restored session went straight to the home screen.
  assert.deepEqual(
    (await standin('GET', '/__test__/requests?path=/api/v1/auth/*')).body.requests.map((r) => r.path),
    [],
  );
  await until(async () => (await page.downloadedMark(LESSON)) === 'true', 15000, 'the downloaded mark');
  assert.deepEqual(await page.setting(KEYS.settings), changedSettings);
  await page.press('Cài đặt');
  await page.waitFor('section.settings [role="slider"]', 'the settings panel', 10000);
  assert.equal(await page.volumeShown(), changedSettings.musicVolume);
  assert.equal(await page.exists('[aria-label="Bật tiếng động"]'), true, 'the click sound is still off');
  await page.press('Bài học');

  // Still playable with the network and the service gone.
  await page.goOffline();
  await page.openPopup(LESSON);
  await page.click('[data-testid="popup-start"]');
  await until(async () => (await page.location()) === `/menu-info/${LESSON}`, 15000, 'the viewer');
  await page.videoPlaying();
  await page.goOnline();

  // Logged out: the login screen comes back filled from the remembered login.
  await app.driver.get(`${APP}/home`);
  await page.onHomeList('the home screen again');
  await page.logout();
  await page.refilledWith(login);
  const logout = (await standin('GET', '/__test__/requests?path=/api/v1/auth/logout')).body.requests;
  assert.deepEqual(logout.map((r) => r.status), [200]);
  // The lesson stays downloaded after the logout.
  const status = await invoke(app.driver, 'get_lesson_offline_status', { lessonId: LESSON });
  assert.equal(status.value.assetsReady, true);
});
