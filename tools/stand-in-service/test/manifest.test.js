'use strict';
const { test, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const { startService, publicKey, sha256, manifestAssets } = require('./helpers');

let svc;
let token;
before(async () => {
  svc = await startService();
});
after(() => svc.close());
beforeEach(async () => {
  await svc.reset();
  token = (await svc.login()).access_token;
});

const manifestOf = (id, t = token) => svc.call('POST', `/api/v1/lessons/${id}/manifest`, { token: t, body: {} });

function verified(reply) {
  const m = reply.json.data.manifest;
  const payloadBytes = Buffer.from(m.payload, 'base64');
  const signature = Buffer.from(m.signature, 'base64');
  return { ok: signature.length === 64 && crypto.verify(null, payloadBytes, publicKey(), signature), payloadBytes };
}

test('a manifest verifies with the development public key and lists every file of the lesson', async () => {
  const r = await manifestOf('bh-102');
  assert.equal(r.status, 200);
  assert.equal(r.json.success, true);
  assert.ok(r.json.request_id);
  const { ok, payloadBytes } = verified(r);
  assert.ok(ok, 'signature verifies');
  const payload = JSON.parse(payloadBytes.toString('utf8'));
  assert.equal(payload.lesson_id, 'bh-102');
  assert.equal(payload.lesson_title, 'Màu sắc quanh em');
  assert.equal(r.json.data.expires_at, payload.expires_at);
  assert.ok(Date.parse(payload.expires_at) > Date.now());
  assert.ok(Number.isInteger(payload.version));
  const section = payload.lesson_items.find((i) => i.id === 'bh-102-tro-choi');
  assert.deepEqual(section.items.map((c) => c.id), ['bh-102-tro-choi-ghep-mau', 'bh-102-tro-choi-dem-tao']);
  assert.equal(section.items[0].assets, null, 'the first child falls back to the section bundle');
  const bundle = section.assets.bundle;
  assert.equal(bundle.entry_point, 'index.html');
  assert.deepEqual(bundle.files.filter((f) => f.is_entry).map((f) => f.path), ['index.html']);
});

test('every asset of every lesson downloads with the listed size and SHA-256', async () => {
  const lessons = (await svc.call('GET', '/api/v1/lessons', { token })).json.data;
  assert.ok(lessons.length >= 12);
  for (const lesson of lessons) {
    const r = await manifestOf(lesson.id);
    assert.ok(verified(r).ok, lesson.id);
    const assets = manifestAssets(JSON.parse(verified(r).payloadBytes));
    assert.equal(new Set(assets.map((a) => a.id)).size, assets.length, `asset ids of ${lesson.id} are unique`);
    for (const a of assets) {
      assert.match(a.ciphertext_sha256, /^[0-9a-f]{64}$/);
      assert.ok(a.download_url.startsWith(`${svc.url}/cdn/`), a.download_url);
      const got = await svc.bytes(a.download_url);
      assert.equal(got.status, 200, a.download_url);
      assert.equal(got.body.length, a.size_bytes, a.id);
      assert.equal(sha256(got.body), a.ciphertext_sha256, a.id);
      assert.equal(got.headers.get('content-type').split(';')[0], a.content_type);
    }
  }
});

test('a lesson with only texts lists no file', async () => {
  const payload = JSON.parse(verified(await manifestOf('bh-104')).payloadBytes);
  assert.equal(manifestAssets(payload).length, 0);
  assert.equal(payload.lesson_items[0].assets.content.length, 2);
});

test('manifest failures: no token, unknown lesson, and the spoilt modes for tests', async () => {
  const noToken = await svc.call('POST', '/api/v1/lessons/bh-101/manifest', { body: {} });
  assert.equal(noToken.status, 401);
  const unknown = await manifestOf('bh-000');
  assert.equal(unknown.status, 404);
  assert.equal(unknown.json.message, 'Không tìm thấy bài học.');

  for (const mode of ['bad-signature', 'wrong-key', 'tampered-payload']) {
    await svc.call('POST', '/__test__/config', { body: { manifestMode: mode } });
    const r = await manifestOf('bh-101');
    assert.equal(r.status, 200);
    assert.equal(verified(r).ok, false, mode);
  }
  await svc.call('POST', '/__test__/config', { body: { manifestMode: 'bad-payload-json' } });
  const badJson = await manifestOf('bh-101');
  assert.ok(verified(badJson).ok);
  assert.equal(JSON.parse(verified(badJson).payloadBytes).expires_at, undefined);
  await svc.call('POST', '/__test__/config', { body: { manifestMode: 'success-false' } });
  assert.equal((await manifestOf('bh-101')).json.success, false);
});

test('the online item contents mirror the manifest tree', async () => {
  const list = await svc.call('GET', '/api/v1/lesson-items/list/bh-201', { token });
  assert.equal(list.status, 200);
  assert.deepEqual(list.json.data.map((i) => i.folder_name), ['Bài mới', 'Luyện tập', 'Bài mới']);
  const section = await svc.call('GET', '/api/v1/lesson-items/items/bh-201-quan-sat', { token });
  assert.equal(section.json.data.length, 2, 'one record per child');
  assert.deepEqual(section.json.data[1].media.map((m) => m.type), ['image/svg+xml', 'image/png']);
  const plain = await svc.call('GET', '/api/v1/lesson-items/items/bh-303-cham-soc', { token });
  assert.equal(typeof plain.json.data[0].media[0], 'string');
  assert.equal((await svc.call('GET', '/api/v1/lesson-items/items/nope', { token })).status, 404);
});

test('the probe lesson with a hostile page exists in test mode only', async () => {
  const payload = JSON.parse(verified(await manifestOf('bh-990')).payloadBytes);
  const files = payload.lesson_items[0].assets.bundle.files.map((f) => f.path).sort();
  assert.deepEqual(files, ['css/tham-do.css', 'img/cham.svg', 'index.html', 'js/tham-do.js']);
  const plain = await startService({ testMode: false });
  try {
    const t = (await plain.login()).access_token;
    const r = await plain.call('GET', '/api/v1/lessons/bh-990', { token: t });
    assert.equal(r.status, 404);
  } finally {
    await plain.close();
  }
});
