'use strict';
// The content the home panels show, and the test control that replaces it.
const { test, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const { startService } = require('./helpers');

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

const data = async (method, p, body) => {
  const r = await svc.call(method, p, { token, body });
  assert.ok(r.status >= 200 && r.status < 300, `${p}: ${r.status} ${r.text}`);
  return r.json?.data;
};

test('replaced contact text, guides and notifications are served until the next reset', async () => {
  const hostile = '<p onclick="x()">Gọi <a href="javascript:alert(1)">đây</a></p><img src="{file:phone.svg}">';
  const set = await svc.call('POST', '/__test__/content', {
    body: {
      contactInfo: hostile,
      guides: [{ id: 'g', title: 'Một', updated_at: '2026-12-01T00:00:00.000Z', content: '<img src="{file:phone.svg}">' }],
      notifications: [{ id: 'n', is_repeat: false, content: '<p>n</p>' }],
      teacherPermission: false,
    },
  });
  assert.equal(set.status, 200);
  const contact = await data('GET', '/api/v1/contact-info');
  assert.match(contact.content, /^<p onclick="x\(\)">Gọi <a href="javascript:alert\(1\)">đây<\/a><\/p><img src="http:\/\/127\.0\.0\.1:\d+\/cdn\/files\/phone\.svg">$/);
  const guides = await data('GET', '/api/v1/guides?page=1&page_size=100');
  assert.deepEqual(guides.map((g) => g.id), ['g']);
  assert.match(guides[0].content, /\/cdn\/files\/phone\.svg/);
  assert.deepEqual((await data('GET', '/api/v1/notifications')).map((n) => n.id), ['n']);
  assert.equal((await data('GET', '/api/v1/settings')).teacher_permission, false);
  const refused = await svc.call('PATCH', '/api/v1/users/me', { token, body: { grade_id: 'khoi-2' } });
  assert.equal(refused.status, 403);

  assert.equal((await svc.call('POST', '/__test__/content', { body: { contactInfo: null } })).status, 200);
  assert.match((await data('GET', '/api/v1/contact-info')).content, /Tổng đài hỗ trợ/);
  assert.deepEqual((await data('GET', '/api/v1/guides?page=1&page_size=100')).map((g) => g.id), ['g']);

  await svc.reset();
  token = (await svc.login()).access_token;
  assert.match((await data('GET', '/api/v1/contact-info')).content, /Tổng đài hỗ trợ/);
  assert.equal((await data('GET', '/api/v1/guides?page=1&page_size=100')).length, 4);
  assert.equal((await data('GET', '/api/v1/settings')).teacher_permission, true);
});

test('a malformed replacement is refused and changes nothing', async () => {
  const r = await svc.call('POST', '/__test__/content', { body: { guides: 'none', contactInfo: 5 } });
  assert.equal(r.status, 400);
  assert.match(r.json.error, /contactInfo must be a text; guides must be a list/);
  assert.equal((await data('GET', '/api/v1/guides?page=1&page_size=100')).length, 4);
});

test('notifications: repeated ones stay, others go once read; the class information can be changed', async () => {
  const before = (await data('GET', '/api/v1/notifications')).map((n) => n.id);
  assert.deepEqual(before, ['tb-bai-moi', 'tb-chao-mung', 'tb-tai-truoc']);
  await data('POST', '/api/v1/notifications/read', { notification_ids: before });
  assert.deepEqual((await data('GET', '/api/v1/notifications')).map((n) => n.id), ['tb-chao-mung', 'tb-tai-truoc']);

  const me = await data('PATCH', '/api/v1/users/me', { class_name: '1B', class_size: 30, grade_id: 'khoi-2' });
  assert.deepEqual([me.class_name, me.class_size, me.grade_id], ['1B', 30, 'khoi-2']);
  const empty = await data('PATCH', '/api/v1/users/me', {});
  assert.deepEqual([empty.class_name, empty.class_size, empty.grade_id], ['1B', 30, 'khoi-2']);
});

test('registration lists: wards of a province, schools of a ward and level with closed ones marked', async () => {
  const provinces = await data('GET', '/api/v1/provinces');
  const wards = await data('GET', `/api/v1/wards?province_id=${provinces[0].id}`);
  assert.ok(wards.length >= 2 && wards.every((w) => w.province_id === provinces[0].id));
  const schools = await data('GET', `/api/v1/schools?province_id=${provinces[0].id}&ward_id=${wards[0].id}&education_level_id=cap-tieu-hoc`);
  assert.deepEqual(schools.map((s) => s.active), [true, true, false]);
});
