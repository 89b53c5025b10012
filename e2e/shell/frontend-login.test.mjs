// Signing in through the login screen of the real program: a refused password, a
// sign-in with "remember" ticked, leaving the program by its close button, and the next start restoring the
// session and refilling the form from the desktop's keyring. The stand-in's request
// log shows the tracking calls of both runs.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { buildDir, freshHome, invoke, root, standin, startDriver, until } from './helpers.mjs';

const program = process.env.VEYO_PROGRAM || path.join(buildDir, 'src/app/veyo-desktop');
const startUrl = 'veyo-app://localhost/';
const login = { email: 'giaovien@veyo.test', password: 'veyo1234' };
const SESSION_KEY = 'veyo_desktop_auth_v1';
const REMEMBERED_KEY = 'com.veyo.desktop-app/login/remembered-login.v1';
// The committed pictures are refreshed only when asked to.
const screensDir = process.env.VEYO_UPDATE_SCREENS ? path.join(root, 'docs/screens') : buildDir;

const home = freshHome();
let session;
after(async () => session?.stop());

const js = (script, ...args) => session.driver.executeScript(script, ...args);
const present = (selector) => js('return !!document.querySelector(arguments[0])', selector);
const find = (selector) => session.driver.findElement(By.css(selector));

async function save(name) {
  const file = path.join(screensDir, name);
  fs.writeFileSync(file, Buffer.from(await session.driver.takeScreenshot(), 'base64'));
  process.stderr.write(`screenshot saved at ${file}\n`);
}

// Starts the program on the app's root and waits until the splash has opened on
// the route the start-up chose.
async function startProgram() {
  session = await startDriver(home, program);
  await session.driver.get(startUrl);
  await until(() => present('[data-testid="splash"]'), 20000, 'the splash');
  await until(() => present('button[aria-label="Mở ứng dụng"]'), 20000, 'the open button');
  await find('button[aria-label="Mở ứng dụng"]').click().catch(() => {});
  await until(
    () => js('return !document.querySelector(\'[data-testid="splash"]\') && !!document.querySelector("[data-screen]")'),
    20000,
    'a screen with the splash gone',
  );
}

async function trackingLog() {
  const { body } = await standin('GET', '/__test__/requests?path=/api/v1/tracking/*');
  return body.requests.map((r) => ({ path: r.path.replace('/api/v1/tracking/', ''), status: r.status, body: r.body }));
}

async function waitForToast(text) {
  await until(
    async () => (await js('return document.querySelector(".notification-panel")?.innerText?.trim() || ""')) === text,
    10000,
    `the toast "${text}"`,
  );
}

test('sign in with remember ticked, leave, start again: session restored, form refilled from the keyring', async () => {
  await standin('POST', '/__test__/reset');
  session = await startDriver(home, program);
  await session.driver.get(startUrl);
  // The keyring outlives program starts; begin with nothing remembered there.
  assert.equal((await invoke(session.driver, 'clear_login_remember', {})).ok, true);
  await session.stop();

  // --- first run: the screen, a refused password, then the real sign-in -----------
  await startProgram();
  assert.equal(await js('return location.pathname'), '/login');
  await until(() => present('.version-label'), 10000, 'the version label');
  await save('login.png');

  await find('input[name="identifier"]').sendKeys(login.email);
  await find('input[name="password"]').sendKeys('sai-mat-khau');
  await find('[data-testid="login-button"]').click();
  await waitForToast('Email, số điện thoại hoặc mật khẩu không đúng');
  // The toast lives 4 s: its entrance is watched from inside the page, where no slow
  // round trip of the driver can miss it.
  const shown = await session.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const check = () => {
      const panel = document.querySelector('.notification-panel');
      if (!panel) return done(false);
      if (getComputedStyle(panel).opacity === '1') return done(true);
      setTimeout(check, 20);
    };
    check();`);
  assert.ok(shown, 'the toast fully shown');
  await save('login-error.png');
  await js('document.querySelector(".notification-root").click()');

  await find('input[name="password"]').clear();
  await find('input[name="password"]').sendKeys(login.password);
  await find('[data-testid="remember-me"]').click();
  assert.equal(await find('[data-testid="remember-me"]').getAttribute('aria-pressed'), 'true');
  await find('input[name="password"]').sendKeys('\uE007'); // Enter
  await until(async () => (await js('return location.pathname')) === '/home', 20000, 'the home route');
  await until(() => present('[data-screen="home"]'), 20000, 'the home screen');

  const remembered = await invoke(session.driver, 'load_login_remember', {});
  assert.deepEqual(remembered, { ok: true, value: login }, 'the keyring holds the login');
  const first = await trackingLog();
  assert.deepEqual(first.map((r) => [r.path, r.status]), [['login-sessions/start', 201]]);
  assert.equal(first[0].body.device_platform, 'desktop_linux');

  // Leave through the window header's close button (it hides above the window
  // until the pointer comes near, so it is pressed from the page).
  await js('document.querySelector(\'[aria-label="Đóng ứng dụng"]\').click()');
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
      const stored = await invoke(session.driver, 'get_app_setting', { key: 'veyo_tracking_pending_login_v1' }).catch(
        () => null,
      );
      return stored === null || (stored.ok && stored.value === null);
    },
    10000,
    'the recovery record forgotten',
  );
  await session.stop();

  // --- second run: the session comes back by itself ----------------------------------
  await startProgram();
  assert.equal(await js('return location.pathname'), '/home', 'the stored session was restored');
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
    assert.equal((await invoke(session.driver, 'delete_app_setting', { key })).ok, true);
  }
  await session.driver.get(`${startUrl}login`);
  await find('button[aria-label="Mở ứng dụng"]').click().catch(() => {});
  await until(
    async () => (await js('return document.querySelector(\'input[name="identifier"]\')?.value || ""')) === login.email,
    20000,
    'the identifier refilled from the keyring',
  );
  assert.equal(await js('return document.querySelector(\'input[name="password"]\').value'), login.password);
  assert.equal(await js('return document.querySelector(\'input[name="password"]\').type'), 'password');
  assert.equal(await find('[data-testid="remember-me"]').getAttribute('aria-pressed'), 'true');
  await until(() => js('return !document.querySelector(\'[data-testid="splash"]\')'), 20000, 'the splash gone');
  await find('[data-testid="password-eye"]').click();
  assert.equal(await js('return document.querySelector(\'input[name="password"]\').type'), 'password');
  const copy = await invoke(session.driver, 'get_app_setting', { key: REMEMBERED_KEY });
  assert.deepEqual(JSON.parse(copy.value), login);
  await save('login-remembered.png');
});
