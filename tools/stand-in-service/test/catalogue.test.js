'use strict';
const { test, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const { startService, manifestAssets } = require('./helpers');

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

const get = async (p, t = token) => {
  const r = await svc.call('GET', p, { token: t });
  assert.equal(r.status, 200, `${p}: ${r.text}`);
  return r.json.data;
};

test('grades 1 to 5 with reachable opening and closing videos; themes with one hidden', async () => {
  const grades = await get('/api/v1/grades');
  assert.deepEqual(grades.map((g) => g.name), ['Lớp 1', 'Lớp 2', 'Lớp 3', 'Lớp 4', 'Lớp 5']);
  for (const g of grades) {
    for (const url of [g.upload_files.begin, g.upload_files.outro, g.upload_files.intro].filter(Boolean)) {
      assert.equal((await svc.bytes(url, { Range: 'bytes=0-15' })).status, 206, url);
    }
  }
  assert.ok(grades[0].upload_files.intro && !grades[2].upload_files.intro);
  assert.equal((await get('/api/v1/grades/all')).length, 6);
  assert.deepEqual((await get('/api/v1/grades?education_level_id=cap-mam-non')).map((g) => g.id), ['khoi-la']);
  assert.deepEqual(await get('/api/v1/grades?education_level_id=null'), []);

  const themes = await get('/api/v1/thematics');
  assert.equal(themes.filter((t) => t.is_visible === false).length, 1);
  for (const theme of themes) assert.ok((await get(`/api/v1/lessons?thematic_id=${theme.id}`)).length >= 1, theme.id);
});

test('the demo lessons use every kind of content the viewer shows', async () => {
  const kinds = new Set();
  const lessons = await get('/api/v1/lessons');
  assert.ok(lessons.length >= 12);
  assert.deepEqual(new Set(lessons.map((l) => l.grade_id)), new Set(['khoi-1', 'khoi-2', 'khoi-3', 'khoi-4', 'khoi-5']));
  assert.ok(lessons.some((l) => l.status === 'hide'));
  for (const lesson of lessons) {
    const r = await svc.call('POST', `/api/v1/lessons/${lesson.id}/manifest`, { token, body: {} });
    const payload = JSON.parse(Buffer.from(r.json.data.manifest.payload, 'base64').toString('utf8'));
    const walk = (items) => items.forEach((it) => {
      if (it.assets && it.assets.content) kinds.add('text');
      if (it.items.length > 0) kinds.add('children');
      walk(it.items);
    });
    walk(payload.lesson_items);
    for (const a of manifestAssets(payload)) {
      if (a.path !== undefined) kinds.add('bundle');
      else kinds.add(a.content_type);
    }
  }
  for (const kind of ['text', 'children', 'bundle', 'video/mp4', 'video/webm', 'audio/mp4', 'image/png', 'image/svg+xml']) {
    assert.ok(kinds.has(kind), `missing ${kind}`);
  }
});

test('every catalogue grade has lessons, and one has enough to scroll and search', async () => {
  const counts = [];
  for (const grade of await get('/api/v1/grades')) counts.push((await get(`/api/v1/lessons?grade_id=${grade.id}`)).length);
  assert.ok(counts.every((n) => n > 0), `lessons per grade: ${counts}`);
  assert.ok(Math.max(...counts) >= 30, `lessons per grade: ${counts}`);
  const titles = (await get('/api/v1/lessons?grade_id=khoi-1')).map((l) => l.title);
  assert.equal(new Set(titles).size, titles.length, 'titles tell the lessons apart');
});

test('lessons by grade carry the user\'s completion; completions single and in batches', async () => {
  const before = await get('/api/v1/lessons?grade_id=khoi-1');
  assert.deepEqual(before.filter((l) => l.is_completed).map((l) => l.id), ['bh-104']);
  const one = await svc.call('POST', '/api/v1/lesson-completions', { token, body: { lesson_id: 'bh-101' } });
  assert.equal(one.status, 200);
  assert.equal((await svc.call('POST', '/api/v1/lesson-completions', { token, body: { lesson_id: 'bh-000' } })).status, 404);

  const batch = await svc.call('POST', '/api/v1/lesson-completions/batch', { token, body: { lesson_ids: ['bh-102', 'bh-000'] } });
  assert.equal(batch.status, 200);
  assert.deepEqual(batch.json.data, { completed: ['bh-102'], unknown: ['bh-000'] });
  const tooMany = Array.from({ length: 101 }, () => 'bh-101');
  assert.equal((await svc.call('POST', '/api/v1/lesson-completions/batch', { token, body: { lesson_ids: tooMany } })).status, 422);

  const after = await get('/api/v1/lessons?grade_id=khoi-1');
  assert.deepEqual(after.filter((l) => l.is_completed).map((l) => l.id), ['bh-101', 'bh-102', 'bh-104']);
  assert.equal((await get('/api/v1/lessons/bh-101')).grade_id, 'khoi-1');
});

test('reviews: the study card, a review answered 201, bad reviews 422', async () => {
  const screen = await get('/api/v1/lesson-reviews/screen?lesson_id=bh-101');
  assert.deepEqual(screen.study_info, {
    province_name: 'Thành phố Hà Nội', ward_name: 'Phường Ba Đình', school_name: 'Trường Tiểu học Hoa Sen',
    teacher_name: 'Nguyễn Thị Minh Anh', grade_name: 'Lớp 1', class_name: '1A', class_size: 32, completed_lessons_count: 1,
  });
  assert.equal((await svc.call('GET', '/api/v1/lesson-reviews/screen', { token })).status, 400);
  const ok = await svc.call('POST', '/api/v1/lesson-reviews', { token, body: { lesson_id: 'bh-101', star_rating: 5, feedback: 'Các em rất thích!' } });
  assert.equal(ok.status, 201);
  for (const body of [{ lesson_id: 'bh-101', star_rating: 0, feedback: 'x' }, { lesson_id: 'bh-101', star_rating: 3, feedback: '  ' }]) {
    assert.equal((await svc.call('POST', '/api/v1/lesson-reviews', { token, body })).status, 422);
  }
  const { state } = (await svc.call('GET', '/__test__/state')).json;
  assert.equal(state.reviews.length, 1);
});

test('usage tracking: starts answer 201, ends 204, an unknown key 404', async () => {
  const start = await svc.call('POST', '/api/v1/tracking/login-sessions/start', {
    token, body: { session_key: 'k1', login_at: '2026-12-17T01:00:00.000Z', device_platform: 'veyo-desktop-linux' },
  });
  assert.equal(start.status, 201);
  const end = await svc.call('POST', '/api/v1/tracking/login-sessions/end', { token, body: { session_key: 'k1', logout_at: '2026-12-17T02:00:00.000Z', end_reason: 'logout' } });
  assert.equal(end.status, 204);
  assert.equal(end.text, '');
  assert.equal((await svc.call('POST', '/api/v1/tracking/lesson-opens/end', { token, body: { open_key: 'nope', closed_at: 'x', end_reason: 'close_app' } })).status, 404);
  assert.equal((await svc.call('POST', '/api/v1/tracking/lesson-opens/start', { token, body: { open_key: 'o1', lesson_id: 'bh-101', opened_at: 'x' } })).status, 201);
  assert.equal((await svc.call('POST', '/api/v1/tracking/lesson-opens/end', { token, body: { open_key: 'o1', closed_at: 'y', end_reason: 'submit_review' } })).status, 204);
  assert.equal((await svc.call('POST', '/api/v1/tracking/downloads', { token, body: { download_key: 'd1', lesson_id: 'bh-101', downloaded_at: 'z' } })).status, 201);
  assert.equal((await svc.call('POST', '/api/v1/tracking/downloads', { token, body: { lesson_id: 'bh-101' } })).status, 422);
  assert.equal((await get('/api/v1/users/me')).download_count, 4);
});

test('notifications: repeated ones always, the others until read', async () => {
  const first = await get('/api/v1/notifications');
  assert.deepEqual(first.map((n) => [n.id, n.is_repeat]), [['tb-bai-moi', false], ['tb-chao-mung', true], ['tb-tai-truoc', true]]);
  assert.ok(first[1].content.includes(`${svc.url}/cdn/files/bell.svg`));
  const read = await svc.call('POST', '/api/v1/notifications/read', { token, body: { notification_ids: first.map((n) => n.id) } });
  assert.equal(read.status, 200);
  assert.deepEqual((await get('/api/v1/notifications')).map((n) => n.id), ['tb-chao-mung', 'tb-tai-truoc']);
});

test('guides, contact, settings and version point at files the service has', async () => {
  const guides = await get('/api/v1/guides?page=1&page_size=100');
  assert.equal(guides.length, 4);
  const urls = JSON.stringify(guides).match(/http:\/\/127\.0\.0\.1:\d+\/cdn\/files\/[\w.%-]+/g);
  assert.ok(urls.length >= 5);
  for (const url of new Set(urls)) assert.equal((await svc.bytes(url)).status, 200, url);

  const contact = await get('/api/v1/contact-info', null);
  assert.match(contact.content, /<a href="tel:19006868">/);
  const settings = await get('/api/v1/settings', null);
  for (const key of ['background_image_url', 'background_music_url', 'sound_effect_url']) {
    assert.equal((await svc.bytes(settings[key])).status, 200, key);
  }
  assert.equal(settings.teacher_permission, true);
  assert.equal((await get('/api/v1/versions/latest', null)).name, 'Phiên bản 0.1.0');
});

test('registration lists: wards by province, only schools of the chosen place', async () => {
  const provinces = await get('/api/v1/provinces', null);
  const wards = await get(`/api/v1/wards?province_id=${provinces[0].id}`, null);
  assert.ok(wards.length >= 2 && wards.every((w) => w.province_id === provinces[0].id));
  const levels = await get('/api/v1/education-levels', null);
  const schools = await get(`/api/v1/schools?province_id=${provinces[0].id}&ward_id=${wards[0].id}&education_level_id=${levels[0].id}`, null);
  assert.equal(schools.length, 3);
  assert.equal(schools.filter((s) => s.active === false).length, 1);
  assert.ok(schools.every((s) => s.ward_id === wards[0].id && s.education_level_id === levels[0].id));
});
