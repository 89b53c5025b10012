'use strict';
const { test, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { startService, sha256 } = require('./helpers');
const { start } = require('../server');
const { parseRange } = require('../lib/ranges');

let svc;
before(async () => {
  svc = await startService();
});
after(() => svc.close());
beforeEach(() => svc.reset());

const VIDEO = '/cdn/files/video-dem-so.mp4';

test('byte ranges: closed, open-ended, suffix, unsatisfiable and HEAD', async () => {
  const whole = await svc.bytes(svc.url + VIDEO);
  assert.equal(whole.status, 200);
  assert.equal(whole.headers.get('accept-ranges'), 'bytes');
  const size = whole.body.length;

  const cases = [
    ['bytes=10-19', 10, 19],
    [`bytes=${size - 100}-`, size - 100, size - 1],
    ['bytes=-64', size - 64, size - 1],
    [`bytes=5-${size + 1000}`, 5, size - 1],
  ];
  for (const [range, first, last] of cases) {
    const r = await svc.bytes(svc.url + VIDEO, { Range: range });
    assert.equal(r.status, 206, range);
    assert.equal(r.headers.get('content-range'), `bytes ${first}-${last}/${size}`);
    assert.deepEqual(r.body, whole.body.subarray(first, last + 1), range);
  }
  const beyond = await svc.bytes(svc.url + VIDEO, { Range: `bytes=${size}-` });
  assert.equal(beyond.status, 416);
  assert.equal(beyond.headers.get('content-range'), `bytes */${size}`);

  const head = await fetch(svc.url + VIDEO, { method: 'HEAD' });
  assert.equal(head.headers.get('content-length'), String(size));
  assert.equal((await fetch(`${svc.url}/cdn/files/nope.mp4`)).status, 404);
});

test('range headers that cannot be served as one range give the whole file', () => {
  for (const header of [undefined, 'bytes=0-1,5-6', 'items=0-5', 'bytes=9-3', 'bytes=-']) {
    assert.equal(parseRange(header, 100), null, String(header));
  }
  assert.equal(parseRange('bytes=-0', 100), 'unsatisfiable');
});

test('bundle files are served under their relative paths', async () => {
  const page = await svc.bytes(`${svc.url}/cdn/bundles/dem-tao/index.html`);
  assert.equal(page.status, 200);
  const html = page.body.toString('utf8');
  for (const rel of html.match(/(?:href|src)="([^"]+)"/g).map((m) => m.split('"')[1])) {
    assert.equal((await svc.bytes(`${svc.url}/cdn/bundles/dem-tao/${rel}`)).status, 200, rel);
  }
  assert.equal((await svc.bytes(`${svc.url}/cdn/bundles/dem-tao/%2E%2E%2Fghep-mau%2Findex.html`)).status, 404);
});

test('status and delay faults apply to their route as often as asked, then stop', async () => {
  const add = await svc.call('POST', '/__test__/faults', { body: { method: 'GET', path: '/api/v1/settings', status: 503, times: 2, delayMs: 20 } });
  assert.equal(add.status, 201);
  const first = await svc.call('GET', '/api/v1/settings');
  assert.equal(first.status, 503);
  assert.equal(first.json.error.code, 'INTERNAL_SERVER_ERROR');
  assert.equal((await svc.call('GET', '/api/v1/settings')).status, 503);
  assert.equal((await svc.call('GET', '/api/v1/settings')).status, 200);
  assert.equal((await svc.call('GET', '/api/v1/versions/latest')).status, 200, 'other routes are untouched');

  await svc.call('POST', '/__test__/faults', { body: { path: '/api/v1/contact-info', status: 200, rawBody: 'not json' } });
  const raw = await svc.call('GET', '/api/v1/contact-info');
  assert.equal(raw.status, 200);
  assert.equal(raw.text, 'not json');
});

test('a held request waits until its fault is removed, then goes on to the service', async () => {
  // The fault is used up (`times`), yet removing it by its id still lets its request go.
  const cases = [
    ['its own fault removed', (id) => svc.call('DELETE', `/__test__/faults/${id}`)],
    ['all faults removed', () => svc.call('DELETE', '/__test__/faults')],
    ['a reset', () => svc.call('POST', '/__test__/reset')],
  ];
  for (const [name, lift] of cases) {
    const add = await svc.call('POST', '/__test__/faults', { body: { path: '/api/v1/settings', hold: true, times: 1 } });
    assert.equal(add.status, 201, name);
    const answer = svc.call('GET', '/api/v1/settings');
    const log = async () => (await svc.call('GET', '/__test__/requests?path=/api/v1/settings')).json.requests;
    while ((await log()).length === 0) await new Promise((r) => setTimeout(r, 10));
    assert.equal((await svc.call('GET', '/api/v1/settings')).status, 200, `${name}: only as often as asked`);
    // The later request was answered while the held one still waits.
    assert.deepEqual((await log()).map((e) => e.outcome), ['pending', 'completed'], name);
    assert.equal((await lift(add.json.fault.id)).status, 200, name);
    assert.equal((await answer).status, 200, name);
    await svc.call('DELETE', '/__test__/requests');
  }
});

test('a dropped connection, a body cut short and corrupted bytes', async () => {
  await svc.call('POST', '/__test__/faults', { body: { path: '/api/v1/grades', drop: true, times: 1 } });
  await assert.rejects(fetch(`${svc.url}/api/v1/grades`));
  assert.equal((await svc.call('GET', '/api/v1/grades')).status, 200);

  const whole = await svc.bytes(svc.url + VIDEO);
  await svc.call('POST', '/__test__/faults', { body: { path: '/cdn/files/*', corrupt: true, times: 1 } });
  const corrupt = await svc.bytes(svc.url + VIDEO);
  assert.equal(corrupt.status, 200);
  assert.equal(corrupt.body.length, whole.body.length);
  assert.notEqual(sha256(corrupt.body), sha256(whole.body));

  await svc.call('POST', '/__test__/faults', { body: { path: VIDEO, dropAfterBytes: 1000 } });
  await assert.rejects(async () => {
    const res = await fetch(svc.url + VIDEO);
    await res.arrayBuffer();
  });
  await svc.call('DELETE', '/__test__/faults');
  assert.equal(sha256((await svc.bytes(svc.url + VIDEO)).body), sha256(whole.body));
});

test('a file served under another content type, with its own bytes', async () => {
  const whole = await svc.bytes(svc.url + VIDEO);
  assert.equal(whole.headers.get('content-type'), 'video/mp4');
  await svc.call('POST', '/__test__/faults', { body: { path: VIDEO, contentType: 'application/octet-stream', times: 1 } });
  const other = await svc.bytes(svc.url + VIDEO);
  assert.equal(other.status, 200);
  assert.equal(other.headers.get('content-type'), 'application/octet-stream');
  assert.equal(sha256(other.body), sha256(whole.body));
  assert.equal((await svc.bytes(svc.url + VIDEO)).headers.get('content-type'), 'video/mp4');
});

test('a stalled body: the head and the first bytes, then nothing until the client goes', async () => {
  assert.equal((await svc.call('POST', '/__test__/faults', { body: { path: VIDEO, stallAfterBytes: -1 } })).status, 400);
  const whole = await svc.bytes(svc.url + VIDEO);
  await svc.call('POST', '/__test__/faults', { body: { path: VIDEO, stallAfterBytes: 1000, times: 1 } });
  const socket = net.connect(svc.port, '127.0.0.1');
  let received = Buffer.alloc(0);
  let closed = false;
  socket.on('data', (d) => {
    received = Buffer.concat([received, d]);
  });
  socket.on('close', () => {
    closed = true;
  });
  socket.write(`GET ${VIDEO} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n`);
  const bodyLength = () => {
    const end = received.indexOf('\r\n\r\n');
    return end < 0 ? -1 : received.length - end - 4;
  };
  for (let i = 0; i < 100 && bodyLength() < 1000; i += 1) await new Promise((r) => setTimeout(r, 20));
  const head = received.subarray(0, received.indexOf('\r\n\r\n')).toString();
  assert.match(head, /^HTTP\/1\.1 200/);
  assert.match(head, new RegExp(`content-length: ${whole.body.length}`, 'i'));
  // It stays at those bytes, the connection open.
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(bodyLength(), 1000);
  assert.equal(closed, false);
  assert.deepEqual(received.subarray(received.length - 1000), whole.body.subarray(0, 1000));
  socket.destroy();
  // Used once: the next request gets the whole file.
  assert.equal(sha256((await svc.bytes(svc.url + VIDEO)).body), sha256(whole.body));
});

test('the request log records requests with their bodies and outcome, and can be cleared', async () => {
  const { access_token: token } = await svc.login();
  await svc.call('POST', '/api/v1/lesson-completions', { token, body: { lesson_id: 'bh-101' } });
  await svc.call('POST', '/__test__/faults', { body: { path: '/api/v1/notifications', drop: true } });
  await fetch(`${svc.url}/api/v1/notifications`).catch(() => {});

  const log = (await svc.call('GET', '/__test__/requests')).json.requests;
  assert.deepEqual(log.map((e) => `${e.method} ${e.path}`), ['POST /api/v1/auth/login', 'POST /api/v1/lesson-completions', 'GET /api/v1/notifications']);
  assert.deepEqual(log[1].body, { lesson_id: 'bh-101' });
  assert.equal(log[1].status, 200);
  assert.match(log[1].headers.authorization, /^Bearer /);
  assert.equal(log[2].outcome, 'dropped');

  const filtered = (await svc.call('GET', '/__test__/requests?path=/api/v1/lesson-*')).json.requests;
  assert.equal(filtered.length, 1);
  await svc.call('DELETE', '/__test__/requests');
  assert.deepEqual((await svc.call('GET', '/__test__/requests')).json.requests, []);
});

test('bad control requests are refused', async () => {
  for (const body of [{ path: 'no-slash' }, { path: '/x', status: 42 }, { path: '/x', times: 0 }]) {
    assert.equal((await svc.call('POST', '/__test__/faults', { body })).status, 400, JSON.stringify(body));
  }
  assert.equal((await svc.call('POST', '/__test__/config', { body: { manifestMode: 'odd' } })).status, 400);
});

test('without test mode there are no controls; CORS and the front end with its fallback', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'standin-static-'));
  fs.writeFileSync(path.join(dir, 'index.html'), '<!doctype html><title>app</title>');
  fs.mkdirSync(path.join(dir, 'assets'));
  fs.writeFileSync(path.join(dir, 'assets', 'app.js'), 'console.log(1)');
  const plain = await start({ port: 0, staticDir: dir });
  try {
    assert.equal((await fetch(`${plain.url}/__test__/requests`)).status, 404);
    for (const p of ['/', '/login', '/menu-info/bh-101?item=x']) {
      const r = await fetch(plain.url + p);
      assert.equal(r.status, 200, p);
      assert.match(await r.text(), /<title>app<\/title>/);
    }
    assert.equal(await (await fetch(`${plain.url}/assets/app.js`)).text(), 'console.log(1)');
    assert.equal((await fetch(`${plain.url}/assets/missing.js`)).status, 404);
    const api = await fetch(`${plain.url}/api/v1/nope`);
    assert.equal(api.status, 404);
    assert.equal((await api.json()).error.code, 'NOT_FOUND');

    const preflight = await fetch(`${plain.url}/api/v1/users/me`, {
      method: 'OPTIONS',
      headers: { Origin: 'http://localhost:3000', 'Access-Control-Request-Method': 'GET', 'Access-Control-Request-Headers': 'authorization' },
    });
    assert.equal(preflight.status, 204);
    assert.equal(preflight.headers.get('access-control-allow-origin'), '*');
    assert.match(preflight.headers.get('access-control-allow-headers'), /authorization/i);
    const cors = await fetch(`${plain.url}/api/v1/settings`, { headers: { Origin: 'http://localhost:3000' } });
    assert.equal(cors.headers.get('access-control-allow-origin'), '*');
  } finally {
    await plain.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
  await assert.rejects(start({ port: 0, staticDir: dir }), /no index\.html/);
});
