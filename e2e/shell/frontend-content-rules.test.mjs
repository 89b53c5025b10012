// The lesson viewer in the real window when the content rules, which must hold before any
// frame may load, cannot be compiled in their usual place: the program compiles them
// elsewhere and the bundle lesson opens; with no place at all, the teacher reads why
// where the lesson would show.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { freshHome, setNetwork, signInByApi, standin, until } from './helpers.mjs';
import { APP, appWindow } from './pages.mjs';

const BUNDLE_ITEM = '/menu-info/bh-101?item=bh-101-tro-choi';

let app;

before(async () => {
  setNetwork(true);
  assert.equal((await standin('POST', '/__test__/reset')).status, 200);
});

after(async () => {
  await app?.stop();
});

// A home whose data folder has a file where the compiled rules go.
function homeWithRulesPlaceTaken() {
  const h = freshHome();
  fs.mkdirSync(h.appDir, { recursive: true });
  fs.writeFileSync(path.join(h.appDir, 'content-rules'), 'in the way');
  return h;
}

// Signed in, on the lesson's bundle item, past the splash and the grade's opening videos.
async function openBundleItem(h) {
  app = appWindow(h);
  await app.start();
  await signInByApi(app.driver);
  await app.driver.get(`${APP}${BUNDLE_ITEM}`);
  await app.page.passSplash();
  await until(
    async () =>
      (await app.page.js(`const v = document.querySelector('video.cover-video');
        if (v && v.duration > 1 && v.currentTime < v.duration - 0.5) v.currentTime = v.duration - 0.3;
        return !document.querySelector('[data-testid="opening-cover"]')`)),
    40000,
    'the opening videos to end',
  );
  await until(
    async () => (await app.page.textOf('[data-testid="lesson-name"]')) === 'Trò chơi: đếm táo',
    20000,
    'the bundle item',
  );
}

test('with the data folder unusable for the rules, the bundle lesson still opens', async () => {
  await openBundleItem(homeWithRulesPlaceTaken());
  const frame = await until(
    () => app.driver.findElements(By.css('[data-testid="bundle-frame"]')).then((f) => f[0]),
    10000,
    'the frame',
  );
  assert.equal(await app.page.exists('[data-testid="frames-blocked"]'), false);
  await app.driver.switchTo().frame(frame);
  try {
    await until(
      () =>
        app.page.js(`const imgs = [...document.querySelectorAll('#apples img')];
          return imgs.length > 0 && imgs.every((i) => i.complete && i.naturalWidth > 0)`),
      10000,
      'the bundle page with its pictures',
    );
  } finally {
    await app.driver.switchTo().defaultContent();
  }
  await app.stop();
});

test('with no place for the rules, the teacher is told where the lesson would show', async () => {
  const h = homeWithRulesPlaceTaken();
  // The runtime folder and the temporary folder under a plain file: nothing can be made.
  const blocker = path.join(h.home, 'not-a-folder');
  fs.writeFileSync(blocker, 'in the way');
  h.runtime = path.join(blocker, 'run');
  h.env = { TMPDIR: path.join(blocker, 'tmp') };
  await openBundleItem(h);
  await app.page.waitFor('[data-testid="frames-blocked"]', 'the message in the frame area', 10000);
  assert.deepEqual(
    await app.page.js(
      'return [...document.querySelectorAll(\'[data-testid="frames-blocked"] p\')].map((p) => p.textContent.trim())',
    ),
    [
      'Không hiển thị được bài học',
      'Ứng dụng chưa chuẩn bị được chế độ bảo vệ cho nội dung bài học. Vui lòng kiểm tra dung lượng ổ đĩa, rồi đóng và mở lại ứng dụng.',
    ],
  );
  assert.equal(await app.page.exists('[data-testid="bundle-frame"]'), false);
  // The message lies over the frame area, where the lesson page would be.
  const [area, shown] = await app.page.js(`return ['media-area', 'frames-blocked'].map((id) => {
      const r = document.querySelector('[data-testid="' + id + '"]').getBoundingClientRect();
      return [r.x, r.y, r.width, r.height].map(Math.round);
    })`);
  assert.deepEqual(shown, area);
  await app.page.save('viewer-frames-blocked.png');
  await app.stop();
});
