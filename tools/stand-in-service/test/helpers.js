'use strict';
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { start } = require('../server');

const PUBLIC_KEY_B64 = fs.readFileSync(path.join(__dirname, '..', 'keys', 'dev-signing-public.b64'), 'utf8').trim();

// The raw 32-byte key as the C++ side holds it, wrapped into SPKI for Node.
function publicKey() {
  const raw = Buffer.from(PUBLIC_KEY_B64, 'base64');
  const spki = Buffer.concat([Buffer.from('302a300506032b6570032100', 'hex'), raw]);
  return crypto.createPublicKey({ key: spki, format: 'der', type: 'spki' });
}

async function startService(opts = {}) {
  const service = await start({ port: 0, testMode: true, ...opts });
  const call = async (method, p, { body, token, headers = {} } = {}) => {
    const h = { ...headers };
    if (body !== undefined) h['Content-Type'] = 'application/json';
    if (token) h.Authorization = `Bearer ${token}`;
    const res = await fetch(service.url + p, { method, headers: h, body: body === undefined ? undefined : JSON.stringify(body) });
    const text = await res.text();
    let json = null;
    try {
      json = text ? JSON.parse(text) : null;
    } catch {
      json = null;
    }
    return { status: res.status, headers: res.headers, json, text };
  };
  const login = async (email = 'giaovien@veyo.test', password = 'veyo1234') => {
    const r = await call('POST', '/api/v1/auth/login', { body: { email, password } });
    if (r.status !== 200) throw new Error(`login failed: ${r.status} ${r.text}`);
    return r.json.data;
  };
  const bytes = async (url, headers = {}) => {
    const res = await fetch(url, { headers });
    return { status: res.status, headers: res.headers, body: Buffer.from(await res.arrayBuffer()) };
  };
  return { ...service, call, login, bytes, reset: () => call('POST', '/__test__/reset') };
}

const sha256 = (buf) => crypto.createHash('sha256').update(buf).digest('hex');

// Every file a manifest lists, with its asset id as the back end names it.
function manifestAssets(payload) {
  const out = [];
  const walk = (items) => {
    for (const it of items) {
      const a = it.assets || {};
      (a.media || []).forEach((m) => out.push({ id: `${it.id}_media_${m.index}`, ...m }));
      (a.audio || []).forEach((m) => out.push({ id: `${it.id}_audio_${m.index}`, ...m }));
      ((a.bundle && a.bundle.files) || []).forEach((f, n) => out.push({ id: `${it.id}_bundle_${n}`, ...f }));
      walk(it.items || []);
    }
  };
  walk(payload.lesson_items);
  return out;
}

module.exports = { startService, publicKey, sha256, manifestAssets };
