// A downloaded lesson's video through the custom scheme in the real window: the body the
// web view reads piece by piece from the stored file is the file, whole and by range.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import { after, before, test } from 'node:test';
import { freshHome, invoke, standin, until } from './helpers.mjs';
import { appWindow, accessToken, fetchManifest, manifestPayload } from './pages.mjs';

const app = appWindow(freshHome());

before(async () => {
  await standin('POST', '/__test__/reset');
  await app.start();
  await until(async () => (await app.driver.executeScript('return location.pathname')) === '/login', 30000, 'the login route');
});
after(async () => app.stop());

// Fetches a URL in the page and answers its status, length header and SHA-256.
function fetchInPage(url, range) {
  return app.driver.executeAsyncScript(
    `const [url, range, done] = arguments;
     fetch(url, range ? { headers: { Range: range } } : {})
       .then(async (r) => {
         const bytes = await r.arrayBuffer();
         const digest = await crypto.subtle.digest('SHA-256', bytes);
         done({
           status: r.status,
           length: r.headers.get('content-length'),
           size: bytes.byteLength,
           sha256: [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join(''),
         });
       }, (e) => done({ error: String(e) }));`,
    url,
    range,
  );
}

test('a stored video streams through the custom scheme, whole and by range', async () => {
  const lessonId = 'bh-101';
  const manifestResponse = await fetchManifest(lessonId, await accessToken());
  const payload = manifestPayload(manifestResponse);
  const item = payload.lesson_items.find((i) => i.assets?.media?.length);
  const media = item.assets.media[0];
  const file = Buffer.from(await (await fetch(media.download_url)).arrayBuffer());
  const sha = (b) => crypto.createHash('sha256').update(b).digest('hex');

  const stored = await invoke(app.driver, 'process_lesson_manifest', { manifestResponse, lessonId });
  assert.equal(stored.ok, true, JSON.stringify(stored));
  const downloaded = await invoke(app.driver, 'download_lesson_assets', { lessonId });
  assert.equal(downloaded.ok, true, JSON.stringify(downloaded));
  const minted = await invoke(app.driver, 'get_offline_video_stream_url', {
    lessonId,
    assetId: `${item.id}_media_${media.index}`,
    filename: null,
  });
  assert.equal(minted.ok, true, JSON.stringify(minted));
  // The loopback server is up, so the URL names it; the same token opens the scheme.
  const token = new URL(minted.value.url).pathname;
  assert.match(token, /^\/t\/[0-9a-f]{64}$/);
  const url = `veyo-offline://localhost${token}`;

  assert.deepEqual(await fetchInPage(url), {
    status: 200,
    length: String(file.length),
    size: file.length,
    sha256: sha(file),
  });
  const from = Math.floor(file.length / 3);
  assert.deepEqual(await fetchInPage(url, `bytes=${from}-`), {
    status: 206,
    length: String(file.length - from),
    size: file.length - from,
    sha256: sha(file.subarray(from)),
  });
});
