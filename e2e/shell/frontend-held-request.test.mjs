// A teacher on a slow network: the service leaves a lesson's usage record unanswered for
// longer than any timer of the web view's own, and the program goes on. The page's call
// waits in the shell all that time; its answer, and the quiet spells around it, once
// brought the whole program down on the next lesson.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { setNetwork, freshHome, signInByApi, standin, until } from './helpers.mjs';
import { appWindow, trackingLog, uncaughtErrors } from './pages.mjs';

const LESSON = 'bh-101';
// Under the program's own limit of 60 s on a request, so the held call is answered.
const HELD_MS = Number(process.env.VEYO_E2E_HELD_MS ?? 45000);
// The web view drops a script context it shares between messages after 10 to 20 s
// without one.
const QUIET_MS = 22000;

const home = freshHome();
const app = appWindow(home);
const { page } = app;
let signedIn;

before(async () => {
  setNetwork(true);
  assert.equal((await standin('POST', '/__test__/reset')).status, 200);
  await app.start();
  signedIn = await signInByApi(app.driver);
  await page.passSplash();
});

after(async () => {
  await app.stop();
});

const ends = async () => (await trackingLog()).filter((r) => r.path === 'lesson-opens/end');

test(`a lesson start held ${HELD_MS / 1000} s: home meanwhile, then the lesson again, and the teacher stays in it`, async () => {
  const downloaded = await page.downloadByCommands(LESSON, signedIn.access_token);
  assert.ok(downloaded.ok, String(downloaded.error));
  await page.onHomeList();
  await standin('DELETE', '/__test__/requests');

  const { body } = await standin('POST', '/__test__/faults', {
    path: '/api/v1/tracking/lesson-opens/start',
    method: 'POST',
    hold: true,
    times: 1,
  });
  const heldAt = Date.now();
  await page.startLesson(LESSON);
  await page.homeByTile(10000);
  await app.driver.sleep(Math.max(0, HELD_MS - (Date.now() - heldAt)));
  await standin('DELETE', `/__test__/faults/${body.fault.id}`);
  const [end] = await until(async () => ((await ends()).length === 1 ? ends() : null), 20000, 'the end of the first open');
  assert.deepEqual([end.status, end.body.end_reason], [204, 'go_home']);

  await page.onHomeList();
  await page.startLesson(LESSON);
  await until(async () => ((await page.textOf('[data-testid="lesson-name"]')) ?? '') !== '', 20000, 'the lesson item');
  await app.driver.sleep(QUIET_MS);
  assert.equal(await page.location(), `/menu-info/${LESSON}`);
  await page.homeByTile(10000);
  await until(async () => (await ends()).length === 2, 20000, 'the end of the second open');
  assert.doesNotMatch(app.session.output(), /the page's web process/);
  assert.deepEqual(uncaughtErrors(app.session), []);
});
