// The real program with the built front end in it: the page boots in the window, shows
// the splash and reaches the login screen, with no uncaught error on the way.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { buildDir, freshHome, until } from './helpers.mjs';
import { APP, appWindow, uncaughtErrors as errorsOf } from './pages.mjs';

// What the program loads at start (its start URL); under automation the test loads it.
const startUrl = `${APP}/`;

const app = appWindow(freshHome());
const { page } = app;
before(() => app.start(null));
after(async () => app.stop());
const uncaughtErrors = () => errorsOf(app.session);
// These pictures only ever go to the build folder.
const save = (name) => page.save(name, buildDir);

test('the built front end boots, shows the splash and reaches the login screen', async () => {
  await app.driver.get(startUrl);
  assert.equal(await page.js('return window.__VEYO_DESKTOP__'), true, 'the shell marks the page as the desktop one');
  // Only the built front end has the splash; the placeholder page does not.
  await until(() => page.js('return !!document.querySelector(\'[data-testid="splash"]\')'), 20000, 'the splash');
  await save('frontend-window-splash.png');

  await until(async () => (await page.location()) === '/login', 30000, 'the login route');
  await until(
    () => page.js('return !!document.querySelector(\'[data-screen="login"]\') && !document.querySelector(\'[data-testid="splash"]\')'),
    30000,
    'the login screen with the splash gone',
  );
  assert.equal(await page.js('return location.origin + location.pathname'), 'veyo-app://localhost/login');
  await save('frontend-window-login.png');

  assert.deepEqual(uncaughtErrors(), [], 'no uncaught error in the page');
  // The check above sees errors at all: a thrown probe shows up.
  await page.js('setTimeout(() => { throw new Error("veyo-e2e-probe") })');
  await until(() => uncaughtErrors().some((line) => line.includes('veyo-e2e-probe')), 10000, 'the probe error');
});
