// The real program with the built front end in it: the page boots in the window, shows
// the splash and reaches the login screen, with no uncaught error on the way.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { buildDir, freshHome, startDriver, until } from './helpers.mjs';

const program = process.env.VEYO_PROGRAM || path.join(buildDir, 'src/app/veyo-desktop');
// What the program loads at start (its start URL); under automation the test loads it.
const startUrl = 'veyo-app://localhost/';

let session;
let driver;
before(async () => {
  assert.ok(fs.existsSync(program), `build the program first: ${program}`);
  session = await startDriver(freshHome(), program);
  driver = session.driver;
});
after(async () => session?.stop());

const js = (script) => driver.executeScript(script);

// WebKit writes the page's console to the program's stdout; an uncaught exception or
// an unhandled rejection shows there as a JS error.
function uncaughtErrors() {
  return session
    .output()
    .split('\n')
    .filter((line) => /CONSOLE JS ERROR /.test(line));
}

test('the built front end boots, shows the splash and reaches the login screen', async () => {
  await driver.get(startUrl);
  assert.equal(await js('return window.__VEYO_DESKTOP__'), true, 'the shell marks the page as the desktop one');
  // Only the built front end has the splash; the placeholder page does not.
  await until(() => js('return !!document.querySelector(\'[data-testid="splash"]\')'), 20000, 'the splash');
  await save('frontend-window-splash.png');

  await until(async () => (await js('return location.pathname')) === '/login', 30000, 'the login route');
  await until(
    () => js('return !!document.querySelector(\'[data-screen="login"]\') && !document.querySelector(\'[data-testid="splash"]\')'),
    30000,
    'the login screen with the splash gone',
  );
  assert.equal(await js('return location.origin + location.pathname'), 'veyo-app://localhost/login');
  await save('frontend-window-login.png');

  assert.deepEqual(uncaughtErrors(), [], 'no uncaught error in the page');
  // The check above sees errors at all: a thrown probe shows up.
  await js('setTimeout(() => { throw new Error("veyo-e2e-probe") })');
  await until(() => uncaughtErrors().some((line) => line.includes('veyo-e2e-probe')), 10000, 'the probe error');
});

async function save(name) {
  const file = path.join(buildDir, name);
  fs.writeFileSync(file, Buffer.from(await driver.takeScreenshot(), 'base64'));
  process.stderr.write(`screenshot saved at ${file}\n`);
}
