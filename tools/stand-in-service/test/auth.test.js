'use strict';
const { test, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const { startService } = require('./helpers');

let svc;
before(async () => {
  svc = await startService();
});
after(() => svc.close());
beforeEach(() => svc.reset());

test('login answers a token pair whose access token carries its expiry', async () => {
  const r = await svc.call('POST', '/api/v1/auth/login', { body: { email: '  GiaoVien@VEYO.test ', password: 'veyo1234' } });
  assert.equal(r.status, 200);
  const d = r.json.data;
  for (const key of ['access_token', 'refresh_token', 'offline_token']) assert.match(d[key], /^[\w-]+\.[\w-]+\.[\w-]+$/);
  assert.equal(d.token_type, 'Bearer');
  assert.equal(d.access_expires_in, 900);
  const claims = JSON.parse(Buffer.from(d.access_token.split('.')[1], 'base64url').toString());
  const now = Date.now() / 1000;
  assert.ok(claims.exp > now + 800 && claims.exp <= now + 901, `exp ${claims.exp}`);

  const byPhone = await svc.call('POST', '/api/v1/auth/login', { body: { phone: '0912345678', password: 'veyo1234' } });
  assert.equal(byPhone.status, 200);
});

test('login failures get the status and code the page maps to its messages', async () => {
  const cases = [
    [{ email: 'giaovien@veyo.test', password: 'sai-mat-khau' }, 401, 'INVALID_CREDENTIALS'],
    [{ email: 'khongco@veyo.test', password: 'veyo1234' }, 404, 'USER_NOT_FOUND'],
    [{ phone: '0999999999', password: 'veyo1234' }, 404, 'USER_NOT_FOUND'],
    [{ email: 'bikhoa@veyo.test', password: 'veyo1234' }, 403, 'ACCOUNT_LOCKED'],
    [{ password: 'veyo1234' }, 400, 'AUTH_IDENTIFIER_REQUIRED'],
    [{ email: 'giaovien@veyo.test' }, 400, 'AUTH_PASSWORD_REQUIRED'],
    [{ email: 'not an email', password: 'x' }, 400, 'AUTH_EMAIL_FORMAT_INVALID'],
  ];
  for (const [body, status, code] of cases) {
    const r = await svc.call('POST', '/api/v1/auth/login', { body });
    assert.equal(r.status, status, JSON.stringify(body));
    assert.equal(r.json.success, false);
    assert.equal(r.json.error.code, code, JSON.stringify(body));
    assert.ok(Array.isArray(r.json.error.details));
  }
});

test('a bearer token that is missing, forged or expired is refused with 401', async () => {
  const { access_token: good } = await svc.login();
  const forged = `${good.slice(0, -4)}AAAA`;
  const cases = [
    [undefined, 'UNAUTHORIZED'],
    ['not-a-token', 'USER_TOKEN_INVALID'],
    [forged, 'USER_TOKEN_INVALID'],
  ];
  for (const [token, code] of cases) {
    const r = await svc.call('GET', '/api/v1/users/me', { token });
    assert.equal(r.status, 401);
    assert.equal(r.json.error.code, code);
  }
  // A lifetime of 0 makes the next token expire at once.
  await svc.call('POST', '/__test__/config', { body: { accessTokenTtlSeconds: 0 } });
  const { access_token: expired, access_expires_in: lifetime } = await svc.login();
  assert.equal(lifetime, 0);
  const r = await svc.call('GET', '/api/v1/users/me', { token: expired });
  assert.equal(r.status, 401);
  assert.equal(r.json.error.code, 'USER_TOKEN_EXPIRED');
});

test('refresh hands out a new pair once per refresh token; logout revokes it', async () => {
  await svc.call('POST', '/__test__/config', { body: { accessTokenTtlSeconds: 0 } });
  const first = await svc.login();
  assert.equal((await svc.call('GET', '/api/v1/users/me', { token: first.access_token })).status, 401);

  await svc.call('POST', '/__test__/config', { body: { accessTokenTtlSeconds: 900 } });
  const refreshed = await svc.call('POST', '/api/v1/auth/refresh', { body: { refresh_token: first.refresh_token } });
  assert.equal(refreshed.status, 200);
  const pair = refreshed.json.data;
  assert.notEqual(pair.refresh_token, first.refresh_token);
  const me = await svc.call('GET', '/api/v1/users/me', { token: pair.access_token });
  assert.equal(me.status, 200);
  assert.equal(me.json.data.email, 'giaovien@veyo.test');

  const reused = await svc.call('POST', '/api/v1/auth/refresh', { body: { refresh_token: first.refresh_token } });
  assert.equal(reused.status, 401);
  assert.equal(reused.json.error.code, 'REFRESH_TOKEN_INVALID');
  // An access token is no refresh token.
  const wrongKind = await svc.call('POST', '/api/v1/auth/refresh', { body: { refresh_token: pair.access_token } });
  assert.equal(wrongKind.status, 401);

  assert.equal((await svc.call('POST', '/api/v1/auth/logout', { body: { refresh_token: pair.refresh_token } })).status, 200);
  const afterLogout = await svc.call('POST', '/api/v1/auth/refresh', { body: { refresh_token: pair.refresh_token } });
  assert.equal(afterLogout.status, 401);

  await svc.call('POST', '/__test__/config', { body: { refreshTokenTtlSeconds: 0 } });
  const stale = await svc.login();
  const expired = await svc.call('POST', '/api/v1/auth/refresh', { body: { refresh_token: stale.refresh_token } });
  assert.equal(expired.status, 401);
  assert.equal(expired.json.error.code, 'REFRESH_TOKEN_EXPIRED');
});

const registration = {
  class_name: '2C', class_size: 30, district_id: 'p-hoan-kiem', email: 'moi@veyo.test', full_name: 'Đỗ Thị Lan',
  grade_id: 'khoi-2', level_id: 'cap-tieu-hoc', password: 'matkhau ', phone: '0981112233',
  province_id: 'tp-ha-noi', school_id: 'p-hoan-kiem-th-1', ward_id: 'p-hoan-kiem',
};

test('registration answers 201 with tokens, and the new account can sign in', async () => {
  const r = await svc.call('POST', '/api/v1/auth/register', { body: registration });
  assert.equal(r.status, 201);
  assert.ok(r.json.data.tokens.access_token);
  const me = await svc.call('GET', '/api/v1/users/me', { token: r.json.data.tokens.access_token });
  assert.equal(me.json.data.school.name, 'Trường Tiểu học Bình Minh');
  assert.equal(me.json.data.grade_id, 'khoi-2');
  // The password is kept as typed, trailing blank included.
  assert.equal((await svc.call('POST', '/api/v1/auth/login', { body: { email: 'moi@veyo.test', password: 'matkhau ' } })).status, 200);
  assert.equal((await svc.call('POST', '/api/v1/auth/login', { body: { email: 'moi@veyo.test', password: 'matkhau' } })).status, 401);

  await svc.call('POST', '/__test__/config', { body: { registerReturnsTokens: false } });
  const noTokens = await svc.call('POST', '/api/v1/auth/register', { body: { ...registration, email: 'khac@veyo.test', phone: '0981112244' } });
  assert.equal(noTokens.status, 201);
  assert.equal(noTokens.json.data.tokens, undefined);
});

test('registration refuses a taken e-mail or phone and bad fields', async () => {
  const taken = await svc.call('POST', '/api/v1/auth/register', { body: { ...registration, email: 'giaovien@veyo.test' } });
  assert.equal(taken.status, 409);
  assert.equal(taken.json.error.code, 'EMAIL_ALREADY_EXISTS');
  const phone = await svc.call('POST', '/api/v1/auth/register', { body: { ...registration, phone: '0912345678' } });
  assert.equal(phone.status, 409);
  assert.equal(phone.json.error.code, 'PHONE_ALREADY_EXISTS');

  const bad = await svc.call('POST', '/api/v1/auth/register', {
    body: { ...registration, password: '123', school_id: 'p-hoan-kiem-th-cu', class_size: 0, full_name: ' ' },
  });
  assert.equal(bad.status, 422);
  const byField = Object.fromEntries(bad.json.error.details.map((d) => [d.field, d]));
  assert.deepEqual(byField.password, { field: 'password', code: 'MIN_LENGTH', param: '6' });
  assert.equal(byField.school_id.code, 'INVALID', 'a closed school is refused');
  assert.equal(byField.class_size.code, 'INVALID');
  assert.equal(byField.full_name.code, 'REQUIRED');

  const notJson = await fetch(`${svc.url}/api/v1/auth/register`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{' });
  assert.equal(notJson.status, 400);
  assert.equal((await notJson.json()).error.code, 'INVALID_REQUEST');
});

test('the profile update changes only the class fields it is given', async () => {
  const { access_token: token } = await svc.login();
  const r = await svc.call('PATCH', '/api/v1/users/me', { token, body: { class_size: 25, grade_id: 'khoi-3' } });
  assert.equal(r.status, 200);
  assert.equal(r.json.data.class_size, 25);
  assert.equal(r.json.data.grade_id, 'khoi-3');
  assert.equal(r.json.data.class_name, '1A');
  assert.equal((await svc.call('PATCH', '/api/v1/users/me', { token, body: {} })).status, 200);
  const bad = await svc.call('PATCH', '/api/v1/users/me', { token, body: { grade_id: 'khoi-9' } });
  assert.equal(bad.status, 422);
});
