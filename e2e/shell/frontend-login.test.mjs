// Signing in through the login screen of the real program: a refused password, a
// sign-in with "remember" ticked, leaving the program by its close button, and the next start restoring the
// session and refilling the form from the desktop's keyring. The stand-in's request
// log shows the tracking calls of both runs.
import assert from 'node:assert/strict';
import { after, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { freshHome, invoke, standin, until } from './helpers.mjs';
import { APP, appWindow, teacher as login, trackingLog } from './pages.mjs';

const startUrl = `${APP}/`;
const SESSION_KEY = 'veyo_desktop_auth_v1';
const REMEMBERED_KEY = 'com.veyo.desktop-app/login/remembered-login.v1';

const app = appWindow(freshHome());
const { page } = app;
after(async () => app.stop());
const find = (selector) => app.driver.findElement(By.css(selector));

// Starts the program on the app's root and waits until the splash has opened on
// the route the start-up chose.
async function startProgram() {
  await app.start();
  await page.waitFor('[data-testid="splash"]', 'the splash', 20000);
  await page.waitFor('button[aria-label="Mở ứng dụng"]', 'the open button', 20000);
  await find('button[aria-label="Mở ứng dụng"]').click().catch(() => {});
  await until(
    () => page.js('return !document.querySelector(\'[data-testid="splash"]\') && !!document.querySelector("[data-screen]")'),
    20000,
    'a screen with the splash gone',
  );
}

async function waitForToast(text) {
  await until(
    async () => (await page.js('return document.querySelector(".notification-panel")?.innerText?.trim() || ""')) === text,
    10000,
    `the toast "${text}"`,
  );
}

test('sign in with remember ticked, leave, start again: session restored, form refilled from the keyring', async () => {
  await standin('POST', '/__test__/reset');
  await app.start();
  // The keyring outlives program starts; begin with nothing remembered there.
  assert.equal((await invoke(app.driver, 'clear_login_remember', {})).ok, true);
  await app.stop();

  // --- first run: the screen, a refused password, then the real sign-in -----------
  await startProgram();
  assert.equal(await page.location(), '/login');
  await page.waitFor('.version-label', 'the version label', 10000);
  await page.save('login.png');

  await find('input[name="identifier"]').sendKeys(login.email);
  await find('input[name="password"]').sendKeys('sai-mat-khau');
  await find('[data-testid="login-button"]').click();
  await waitForToast('Email, số điện thoại hoặc mật khẩu không đúng');
  // The toast lives 4 s: its entrance is watched from inside the page, where no slow
  // round trip of the driver can miss it.
  const shown = await app.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const check = () => {
      const panel = document.querySelector('.notification-panel');
      if (!panel) return done(false);
      if (getComputedStyle(panel).opacity === '1') return done(true);
      setTimeout(check, 20);
    };
    check();`);
  assert.ok(shown, 'the toast fully shown');
  await page.save('login-error.png');
  // Closed by a press, unless its 4 s ran out while the picture was taken.
  await page.js('document.querySelector(".notification-root")?.click()');

  await find('input[name="password"]').clear();
  await find('input[name="password"]').sendKeys(login.password);
  await find('[data-testid="remember-me"]').click();
  assert.equal(await find('[data-testid="remember-me"]').getAttribute('aria-pressed'), 'true');
  await find('input[name="password"]').sendKeys('\uE007'); // Enter
  await until(async () => (await page.location()) === '/home', 20000, 'the home route');
  await page.waitFor('[data-screen="home"]', 'the home screen', 20000);

  const remembered = await invoke(app.driver, 'load_login_remember', {});
  assert.deepEqual(remembered, { ok: true, value: login }, 'the keyring holds the login');
  const first = await trackingLog();
  assert.deepEqual(first.map((r) => [r.path, r.status]), [['login-sessions/start', 201]]);
  assert.equal(first[0].body.device_platform, 'desktop_linux');

  // Leave through the window header's close button (it hides above the window
  // until the pointer comes near, so it is pressed from the page).
  await page.js('document.querySelector(\'[aria-label="Đóng ứng dụng"]\').click()');
  await until(
    async () => (await trackingLog()).some((r) => r.path === 'login-sessions/end'),
    10000,
    'the tracking end of the session',
  );
  const end = (await trackingLog()).find((r) => r.path === 'login-sessions/end');
  assert.deepEqual(
    [end.status, end.body.session_key, end.body.end_reason],
    [204, first[0].body.session_key, 'close_x'],
  );
  // The page forgets the session's recovery record before the program exits; stopping
  // it sooner would leave the record for the next start to end a second time.
  await until(
    async () => {
      const stored = await invoke(app.driver, 'get_app_setting', { key: 'veyo_tracking_pending_login_v1' }).catch(
        () => null,
      );
      return stored === null || (stored.ok && stored.value === null);
    },
    10000,
    'the recovery record forgotten',
  );
  await app.stop();

  // --- second run: the session comes back by itself ----------------------------------
  await startProgram();
  assert.equal(await page.location(), '/home', 'the stored session was restored');
  // When the exit flow stopped waiting before the answer came, this start repeats the
  // very same end; never a second one as a timeout.
  const second = await trackingLog();
  const starts = second.filter((r) => r.path === 'login-sessions/start');
  assert.equal(starts.length, 2);
  assert.notEqual(starts[1].body.session_key, starts[0].body.session_key);
  for (const again of second.filter((r) => r.path === 'login-sessions/end')) {
    assert.deepEqual(again.body, end.body);
  }
  assert.equal(second.at(-1).path, 'login-sessions/start');

  // Signed out with only the keyring remembering the login: the form is refilled
  // from it, the password kept hidden, and the app-setting copy written again.
  for (const key of [SESSION_KEY, REMEMBERED_KEY]) {
    assert.equal((await invoke(app.driver, 'delete_app_setting', { key })).ok, true);
  }
  await app.driver.get(`${startUrl}login`);
  await find('button[aria-label="Mở ứng dụng"]').click().catch(() => {});
  await page.refilledWith(login, 'the identifier refilled from the keyring');
  await until(() => page.js('return !document.querySelector(\'[data-testid="splash"]\')'), 20000, 'the splash gone');
  await find('[data-testid="password-eye"]').click();
  assert.equal(await page.js('return document.querySelector(\'input[name="password"]\').type'), 'password');
  const copy = await invoke(app.driver, 'get_app_setting', { key: REMEMBERED_KEY });
  assert.deepEqual(JSON.parse(copy.value), login);
  await page.save('login-remembered.png');
});
