// Pictures, videos and sounds the service names at the teacher's own files (asset: and
// file: URLs into Documents): the home background, a guide's blocks and a lesson item
// shown online load none of them, the guide cache keeps no page and no old document,
// while normal guides and a downloaded lesson still show theirs.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { freshHome, invoke, root, signInByApi, standin, standinUrl, until } from './helpers.mjs';
import { APP, appWindow } from './pages.mjs';

const home = freshHome();
const app = appWindow(home);
const { page } = app;

// A picture of the teacher's, where the asset scheme would serve it.
const probe = path.join(home.home, 'Documents/bang-diem.svg');
const ASSET = `asset://localhost${probe}`;
const FILE = `file://${probe}`;
let signedIn;

// From now until the page is loaded again, every element that names a local file,
// however briefly (a cover video ends at once when its file fails), as "TAG url".
const watchLocal = () =>
  page.js(`window.__local = [];
    const seen = (el) => {
      for (const name of ['src', 'poster', 'data']) {
        const value = el.getAttribute?.(name);
        if (value && /^\\s*(asset|file):/i.test(value)) window.__local.push(el.tagName + ' ' + value);
      }
    };
    document.querySelectorAll('[src], [poster], [data]').forEach(seen);
    new MutationObserver((records) => records.forEach((r) => {
      if (r.type === 'attributes') seen(r.target);
      r.addedNodes.forEach((n) => n.nodeType === 1 && [n, ...n.querySelectorAll('[src], [poster], [data]')].forEach(seen));
    })).observe(document, { subtree: true, childList: true, attributes: true, attributeFilter: ['src', 'poster', 'data'] });`);
const localSeen = () => page.js('return window.__local');

// The service's reply at this path, faulted into one whose `data` the test chose.
async function serviceAnswers(urlPath, data) {
  await standin('POST', '/__test__/faults', { path: urlPath, method: 'GET', status: 200, body: { success: true, data } });
}

async function catalogEntry(name) {
  const reply = await invoke(app.driver, 'get_catalog_cache', { key: `veyo.catalog.v1.${name}` });
  assert.ok(reply.ok, String(reply.error));
  return reply.value === null ? null : JSON.parse(reply.value);
}

before(async () => {
  fs.mkdirSync(path.dirname(probe), { recursive: true });
  fs.copyFileSync(path.join(root, 'tools/stand-in-service/content/pictures/sun.svg'), probe);
  await standin('POST', '/__test__/reset');
  // From the start: the global settings and every grade's videos at the teacher's file.
  const grades = await (await fetch(`${standinUrl}/api/v1/grades`)).json();
  await serviceAnswers(
    '/api/v1/grades',
    grades.data.map((g) => ({ ...g, upload_files: { begin: FILE, intro: ASSET, outro: FILE } })),
  );
  await serviceAnswers('/api/v1/settings', {
    background_image_url: ASSET,
    background_music_url: FILE,
    sound_effect_url: ASSET,
    teacher_permission: true,
  });
  await app.start();
  signedIn = await signInByApi(app.driver);
  await page.onHomeList();
});

after(async () => {
  await standin('POST', '/__test__/reset');
  await app.stop();
});

test('the home background is the built-in picture, not the file of the teacher the service names', async () => {
  const background = await page.js('return document.querySelector(\'[data-testid="home-stage"] > img\')?.src ?? null');
  assert.match(background, /^veyo-app:\/\/localhost\//);
});

test('the guides show no file of the teacher; the cache keeps only pictures, and no old document', async () => {
  await watchLocal();

  const picture = `${standinUrl}/cdn/files/guide-login.png`;
  const framedPage = `${standinUrl}/cdn/bundles/dem-tao/index.html`;
  const blocks = {
    id: 'hd-tep',
    title: 'Tệp trong máy',
    updated_at: '2026-11-10T08:00:00.000Z',
    content: [
      'Ảnh trong máy',
      { type: 'image', url: ASSET },
      { type: 'image', url: FILE },
      { type: 'video', video_url: ASSET },
      { type: 'video', video_url: FILE },
      { type: 'image', url: '{file:guide-viewer.png}' },
    ],
  };
  const html = {
    id: 'hd-trang',
    title: 'Trang trong khung',
    updated_at: '2026-11-11T08:00:00.000Z',
    content: `<p>Trang trong khung</p><p><img src="${picture}"></p><iframe src="${framedPage}"></iframe><object data="${framedPage}"></object>`,
  };
  await standin('POST', '/__test__/content', { guides: [blocks, html] });
  // What an earlier version left in the cache: the guide's picture as a document.
  await invoke(app.driver, 'set_catalog_cache', {
    key: `veyo.catalog.v1.guide_media.${encodeURIComponent(picture)}`,
    value: JSON.stringify({
      cachedAt: '2026-11-11T09:00:00.000Z',
      updatedAt: html.updated_at,
      contentType: 'text/html',
      size: 29,
      dataUrl: `data:text/html;base64,${Buffer.from('<p>trang cũ</p><script></script>').toString('base64')}`,
      url: picture,
    }),
  });
  await invoke(app.driver, 'set_catalog_cache', {
    key: 'veyo.catalog.v1.guides',
    value: JSON.stringify({
      fetchedAt: '2026-11-11T09:00:00.000Z',
      guides: [html],
      media: {
        [picture]: {
          cachedAt: '2026-11-11T09:00:00.000Z',
          updatedAt: html.updated_at,
          status: 'cached',
          cacheKey: `veyo.catalog.v1.guide_media.${encodeURIComponent(picture)}`,
          contentType: 'text/html',
          size: 29,
        },
      },
    }),
  });

  await page.press('Hướng dẫn sử dụng');
  const shown = (what) =>
    until(
      () =>
        page.js(`const imgs = [...document.querySelectorAll('[data-testid="guide-text"] img')];
          return imgs.length > 0 && imgs.every((i) => i.complete && i.naturalWidth > 0) ? imgs.map((i) => i.src.slice(0, 11)) : null`),
      20000,
      what,
    );
  await until(async () => ((await page.textOf('[data-testid="guide-text"]')) ?? '').includes('Ảnh trong máy'), 30000, 'the first guide');
  assert.deepEqual(await shown('the guide picture of the service'), ['data:image/']);
  assert.deepEqual(await localSeen(), []);
  assert.equal(await page.js('return document.querySelectorAll(\'[data-testid="guide-text"] video\').length'), 0);

  await page.press('Tiếp');
  await until(async () => ((await page.textOf('[data-testid="guide-text"]')) ?? '').includes('Trang trong khung'), 10000, 'the second guide');
  // Downloaded again, as a picture: the old document is never shown.
  assert.deepEqual(await shown('the picture instead of the old document'), ['data:image/']);
  assert.equal(await page.js('return document.querySelectorAll(\'[data-testid="guide-text"] :is(iframe, object, embed)[src^="data:"], [data-testid="guide-text"] object[data^="data:"]\').length'), 0);

  const { media } = await catalogEntry('guides');
  assert.deepEqual(Object.keys(media).sort(), [`${standinUrl}/cdn/files/guide-viewer.png`, picture].sort());
  assert.deepEqual(Object.values(media).map((m) => [m.status, m.contentType.split('/')[0]]), [['cached', 'image'], ['cached', 'image']]);
  assert.equal(await catalogEntry(`guide_media.${encodeURIComponent(framedPage)}`), null);
  const fetched = await standin('GET', '/__test__/requests?path=/cdn/bundles/*');
  assert.deepEqual(fetched.body.requests.map((r) => r.url), []);
});

test('a lesson item online shows no file of the teacher, nor the grade videos; a downloaded lesson shows its picture', async () => {
  await serviceAnswers('/api/v1/lesson-items/items/bh-111-bai', [
    {
      item_id: 'bh-111-bai',
      content: ['<p>Ảnh trong máy</p>'],
      media: [ASSET, { url: FILE, type: 'image/svg+xml', name: 'bang-diem.svg' }, { url: ASSET, type: 'video/mp4' }, `${standinUrl}/cdn/files/apple.svg`],
      audio: [{ url: FILE }],
      bundle: null,
    },
  ]);
  await page.press('Bài học');
  await page.onHomeList();
  await watchLocal();
  await page.openPopup('bh-111');
  await page.click('[data-testid="popup-start"]');
  await page.waitFor('[data-testid="media-area"]', 'the item');
  for (let entry = 0; entry < 3; entry += 1) {
    assert.equal(await page.exists('[data-testid="media-area"] :is(img, video)'), false, `entry ${entry}`);
    await page.click('[aria-label="next"]');
  }
  assert.match(await page.newPicture('', 'the service picture of the item'), /\/cdn\/files\/apple\.svg$/);
  // Neither the grade videos (every one names the teacher's file) nor the item's sound.
  assert.deepEqual(await localSeen(), []);

  // A downloaded lesson plays from the program's own loopback server.
  const downloaded = await page.downloadByCommands('bh-112', signedIn.access_token);
  assert.ok(downloaded.ok, String(downloaded.error));
  await page.openRoute('/menu-info/bh-112', 'menu_info');
  const offline = await page.newPicture('', 'the downloaded picture');
  assert.match(offline, /^http:\/\/127\.0\.0\.1:\d+\/t\/[0-9a-f]{64}$/);
  assert.ok(!offline.startsWith(`${standinUrl}/`));
});

// URLs whose scheme holds a blank or a control character: a copy without them would read
// https, but the URL parser reads a path of the app's own. Each names a probe.
const appOwn = (name) => `https ://x/../../../x-probe-${name}`;
const appOwnByControl = (name) => `ht\u0001tps://x/../../x-probe-${name}`;

// From now until the page is loaded again, every URL naming a probe that the page hands
// to an element or a media player (the music and the click sound play from players
// outside the document), as "TAG url".
const watchProbes = () =>
  page.js(`window.__probes = [];
    const seen = (el) => {
      for (const name of ['src', 'poster', 'data', 'srcset']) {
        const value = el.getAttribute?.(name);
        if (value && value.includes('x-probe')) window.__probes.push(el.tagName + ' ' + value);
      }
    };
    document.querySelectorAll('*').forEach(seen);
    new MutationObserver((records) => records.forEach((r) => {
      if (r.type === 'attributes') seen(r.target);
      r.addedNodes.forEach((n) => n.nodeType === 1 && [n, ...n.querySelectorAll('*')].forEach(seen));
    })).observe(document, { subtree: true, childList: true, attributes: true, attributeFilter: ['src', 'poster', 'data', 'srcset'] });
    const own = Object.getOwnPropertyDescriptor(HTMLMediaElement.prototype, 'src');
    Object.defineProperty(HTMLMediaElement.prototype, 'src', {
      ...own,
      set(value) {
        if (String(value).includes('x-probe')) window.__probes.push('player ' + value);
        own.set.call(this, value);
      },
    });`);

test('URLs with a blank or a control character inside load nothing of the app: background, music, click sound, grade videos, lesson media', async () => {
  await standin('DELETE', '/__test__/faults');
  const grades = await (await fetch(`${standinUrl}/api/v1/grades`)).json();
  await serviceAnswers(
    '/api/v1/grades',
    grades.data.map((g) => ({ ...g, upload_files: { begin: appOwn('begin.mp4'), intro: appOwnByControl('intro.mp4'), outro: appOwn('outro.mp4') } })),
  );
  await serviceAnswers('/api/v1/lesson-items/items/bh-111-bai', [
    {
      item_id: 'bh-111-bai',
      content: ['<p>Tệp của ứng dụng</p>'],
      media: [appOwn('m1.png'), { url: appOwnByControl('m2.mp4'), type: 'video/mp4' }, { url: appOwn('m3.svg'), type: 'image/svg+xml' }, `${standinUrl}/cdn/files/apple.svg`],
      audio: [{ url: appOwnByControl('a.m4a') }],
      bundle: null,
    },
  ]);
  // The settings come late, so that the watch is on when the page hands their URLs over.
  await standin('POST', '/__test__/faults', {
    path: '/api/v1/settings',
    method: 'GET',
    delayMs: 15000,
    status: 200,
    body: {
      success: true,
      data: {
        background_image_url: appOwn('bg.png'),
        background_music_url: appOwnByControl('music.m4a'),
        sound_effect_url: 'https\u001f://x/../x-probe-click.wav',
        teacher_permission: true,
      },
    },
  });
  await standin('DELETE', '/__test__/requests');
  await app.driver.get(`${APP}/home`);
  await watchProbes();
  const settingsAnswered = async () =>
    (await standin('GET', '/__test__/requests?path=/api/v1/settings')).body.requests.some((r) => r.outcome === 'completed');
  assert.equal(await settingsAnswered(), false, 'the watch came after the settings');
  await page.onHomeList();
  await until(settingsAnswered, 30000, 'the settings');
  await until(() => page.js('return document.querySelector(\'[data-testid="home-stage"] > img\')?.complete'), 10000, 'the home background');

  await page.openPopup('bh-111');
  await page.click('[data-testid="popup-start"]');
  await page.waitFor('[data-testid="media-area"]', 'the item');
  const entriesShown = [];
  for (let entry = 0; entry < 3; entry += 1) {
    entriesShown.push(await page.exists('[data-testid="media-area"] :is(img, video)'));
    await page.click('[aria-label="next"]');
  }
  assert.match(await page.newPicture('', 'the service picture of the item'), /\/cdn\/files\/apple\.svg$/);
  assert.deepEqual({ entriesShown, probes: await page.js('return window.__probes') }, { entriesShown: [false, false, false], probes: [] });
});
