'use strict';
// The stand-in service as an Express application: REST API under /api/v1,
// lesson files under /cdn, the test controls under /__test__ (test mode only)
// and, optionally, a built front end at the origin.
const fs = require('node:fs');
const path = require('node:path');
const crypto = require('node:crypto');
const express = require('express');

const content = require('./content');
const { loadFiles } = require('./files');
const { createTokenService } = require('./tokens');
const { indexLessons, createLessonViews, signManifest } = require('./lessons');
const { createTestControls } = require('./test-controls');
const { sendBytes } = require('./ranges');

const KEY_FILE = path.join(__dirname, '..', 'keys', 'dev-signing-key.pem');

const DEFAULT_CONFIG = Object.freeze({
  accessTokenTtlSeconds: 900,
  refreshTokenTtlSeconds: 30 * 86400,
  registerReturnsTokens: true,
  manifestMode: 'normal',
});

// ---- helpers -------------------------------------------------------------

class ApiError extends Error {
  constructor(status, code, message, details = [], extra = {}) {
    super(message);
    this.status = status;
    this.code = code;
    this.details = details;
    this.extra = extra;
  }
}

const fail = (status, code, message, details, extra) => {
  throw new ApiError(status, code, message, details, extra);
};

function hashPassword(password, salt = crypto.randomBytes(16)) {
  const hash = crypto.scryptSync(password, salt, 32, { N: 1024 });
  return { salt, hash };
}

function passwordMatches(user, password) {
  if (typeof password !== 'string') return false;
  const { hash } = hashPassword(password, user.passwordSalt);
  return crypto.timingSafeEqual(hash, user.passwordHash);
}

const isText = (v) => typeof v === 'string' && v.trim() !== '';
const EMAIL_RE = /^[A-Za-z0-9](?:[A-Za-z0-9._%+-]*[A-Za-z0-9])?@(?:[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?\.)+[A-Za-z]{2,}$/;
const MOBILE_RE = /^0(?:3[2-9]|5[25689]|7[06-9]|8[1-9]|9\d)\d{7}$/;
const LANDLINE_RE = /^0(?:2\d|[3-9][1-9])\d{8}$/;

function normalisePhone(text) {
  let digits = String(text).replace(/\D/g, '');
  if (digits.startsWith('84') && digits.length >= 11) digits = `0${digits.slice(2)}`;
  return digits;
}
const phoneValid = (digits) => MOBILE_RE.test(digits) || LANDLINE_RE.test(digits);

// Only loopback names may shape the absolute URLs the service hands out.
function baseUrlOf(req, fallbackPort) {
  const host = req.headers.host || '';
  const m = /^(127\.0\.0\.1|localhost|\[::1\])(?::(\d+))?$/i.exec(host);
  if (m) return `http://${m[1].toLowerCase()}${m[2] ? `:${m[2]}` : ''}`;
  return `http://127.0.0.1:${fallbackPort()}`;
}

// Replaces "{file:name}" in texts, deep inside lists and objects.
function withFileUrls(value, base) {
  if (typeof value === 'string') return value.replace(/\{file:([^}]+)\}/g, (_, name) => `${base}/cdn/files/${encodeURIComponent(name)}`);
  if (Array.isArray(value)) return value.map((v) => withFileUrls(v, base));
  if (value && typeof value === 'object') return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, withFileUrls(v, base)]));
  return value;
}

// ---- state -----------------------------------------------------------------

function freshState() {
  const users = new Map();
  for (const u of content.users) {
    const { password, completed, ...rest } = u;
    const { salt, hash } = hashPassword(password);
    users.set(u.id, { ...rest, passwordSalt: salt, passwordHash: hash, completed: new Set(completed), read: new Set() });
  }
  return {
    users,
    reviews: [],
    loginSessions: new Map(),
    lessonOpens: new Map(),
    downloads: [],
    completionLog: [],
  };
}

// ---- the application --------------------------------------------------------

function createApp({ testMode = false, staticDir = null, getPort = () => 0, accessTokenTtlSeconds } = {}) {
  const defaults = { ...DEFAULT_CONFIG, ...(accessTokenTtlSeconds !== undefined ? { accessTokenTtlSeconds } : {}) };
  const config = { ...defaults };
  const tokens = createTokenService(config);
  const privateKey = crypto.createPrivateKey(fs.readFileSync(KEY_FILE));

  const required = [
    ...content.grades.flatMap((g) => Object.values(g.upload_files)),
    ...Object.values(content.settings).filter((v) => typeof v === 'string'),
  ];
  const walkRequired = (items) => items.forEach((i) => { required.push(...(i.media || []), ...(i.audio || [])); walkRequired(i.children || []); });
  content.lessons.forEach((l) => walkRequired(l.items));
  const { files, bundles } = loadFiles(required, content.bundleDirs);

  const fileUrl = (base, name) => `${base}/cdn/files/${encodeURIComponent(name)}`;
  const bundleUrl = (base, bundle, p) => `${base}/cdn/bundles/${bundle}/${p.split('/').map(encodeURIComponent).join('/')}`;
  const { lessons, items } = indexLessons(testMode ? [...content.lessons, ...content.testLessons] : content.lessons);
  const views = createLessonViews({ files, bundles, bundleEntries: content.bundleEntries, fileUrl, bundleUrl });

  let state = freshState();
  // Test mode may replace what the service writes (contact text, guides,
  // notifications, the teachers' grade permission) until the next reset.
  let shown = {};
  const served = (name, fallback) => (shown[name] !== undefined ? shown[name] : fallback);
  const base = (req) => baseUrlOf(req, getPort);

  const app = express();
  app.disable('x-powered-by');
  app.set('etag', false);
  app.set('query parser', 'simple');

  const controls = createTestControls({
    config,
    defaults,
    resetState: () => {
      state = freshState();
      shown = {};
      tokens.reset();
    },
    snapshot: () => ({
      completions: Object.fromEntries([...state.users.values()].map((u) => [u.email, [...u.completed]])),
      completionRequests: state.completionLog,
      reviews: state.reviews,
      loginSessions: [...state.loginSessions.values()],
      lessonOpens: [...state.lessonOpens.values()],
      downloads: state.downloads,
      notificationsRead: Object.fromEntries([...state.users.values()].map((u) => [u.email, [...u.read]])),
    }),
  });

  // Every request gets an id; the log sees it first so that faulted and
  // dropped requests are recorded too.
  app.use((req, res, next) => {
    req.requestId = crypto.randomUUID();
    res.setHeader('X-Request-Id', req.requestId);
    next();
  });
  if (testMode) app.use(controls.logRequests);

  // CORS for the page outside the shell. Bearer tokens travel in a header, so no
  // credentials are allowed and any origin may read.
  app.use((req, res, next) => {
    if (req.headers.origin) {
      res.setHeader('Access-Control-Allow-Origin', '*');
      res.setHeader('Access-Control-Expose-Headers', 'Content-Length, Content-Range, Accept-Ranges, X-Request-Id');
    }
    if (req.method === 'OPTIONS' && req.headers['access-control-request-method']) {
      res.setHeader('Access-Control-Allow-Methods', 'GET, HEAD, POST, PATCH, PUT, DELETE, OPTIONS');
      res.setHeader('Access-Control-Allow-Headers', req.headers['access-control-request-headers'] || 'Authorization, Content-Type, Range');
      res.setHeader('Access-Control-Max-Age', '600');
      if (req.headers['access-control-request-private-network']) res.setHeader('Access-Control-Allow-Private-Network', 'true');
      res.status(204).end();
      return;
    }
    next();
  });

  app.use(express.json({ limit: '1mb' }));
  if (testMode) {
    app.post('/__test__/content', (req, res) => {
      const b = req.body || {};
      const next = { ...shown };
      const problems = [];
      // null gives a field back its demo content.
      const take = (name, ok, what) => {
        if (b[name] === undefined) return;
        if (b[name] === null) delete next[name];
        else if (!ok(b[name])) problems.push(`${name} must be ${what}`);
        else next[name] = b[name];
      };
      take('contactInfo', (v) => typeof v === 'string', 'a text');
      take('guides', Array.isArray, 'a list');
      take('notifications', Array.isArray, 'a list');
      take('teacherPermission', (v) => typeof v === 'boolean', 'a boolean');
      if (problems.length > 0) return res.status(400).json({ ok: false, error: problems.join('; ') });
      shown = next;
      return res.json({ ok: true, content: Object.keys(shown) });
    });
    app.use('/__test__', controls.router);
    app.use(controls.injectFaults);
  }

  const ok = (req, res, data, status = 200) => res.status(status).json({ success: true, request_id: req.requestId, data });

  // ---- authentication ----

  function currentUser(req) {
    const header = req.headers.authorization || '';
    const m = /^Bearer\s+(\S+)$/i.exec(header);
    if (!m) fail(401, 'UNAUTHORIZED', 'Missing bearer token');
    const result = tokens.verify(m[1], 'access');
    if (result.error === 'expired') fail(401, 'USER_TOKEN_EXPIRED', 'Access token expired');
    if (result.error) fail(401, 'USER_TOKEN_INVALID', 'Invalid access token');
    const user = state.users.get(result.claims.sub);
    if (!user) fail(401, 'USER_TOKEN_INVALID', 'Invalid access token');
    if (user.status === 'locked') fail(403, 'ACCOUNT_LOCKED', 'Account locked');
    return user;
  }
  const authed = (handler) => (req, res) => handler(req, res, currentUser(req));

  const nameOf = (list, id) => {
    const found = list.find((x) => x.id === id);
    return found ? { id: found.id, name: found.name } : null;
  };

  function profile(user) {
    return {
      id: user.id,
      full_name: user.full_name,
      email: user.email,
      phone: user.phone,
      roles: user.roles,
      status: user.status,
      grade_id: user.grade_id,
      grade: nameOf(content.grades, user.grade_id),
      thematic_ids: user.thematic_ids,
      education_level: nameOf(content.levels, user.level_id),
      province: nameOf(content.provinces, user.province_id),
      ward: nameOf(content.wards, user.ward_id),
      school: nameOf(content.schools, user.school_id),
      class_name: user.class_name,
      class_size: user.class_size,
      download_count: user.download_count,
      created_at: user.created_at,
      completed_lessons: user.completed.size,
    };
  }

  const api = express.Router();

  api.post('/auth/login', (req, res) => {
    const body = req.body || {};
    const password = body.password;
    const email = isText(body.email) ? body.email.trim().toLowerCase() : null;
    const phone = isText(body.phone) ? normalisePhone(body.phone) : null;
    if (!email && !phone) fail(400, 'AUTH_IDENTIFIER_REQUIRED', 'Email or phone is required', [{ field: 'email', code: 'REQUIRED', message: 'email or phone is required' }]);
    if (typeof password !== 'string' || password === '') fail(400, 'AUTH_PASSWORD_REQUIRED', 'Password is required', [{ field: 'password', code: 'REQUIRED', message: 'password is required' }]);
    if (email && !EMAIL_RE.test(email)) fail(400, 'AUTH_EMAIL_FORMAT_INVALID', 'Email format is invalid', [{ field: 'email', code: 'INVALID_FORMAT' }]);
    if (!email && !phoneValid(phone)) fail(400, 'AUTH_PHONE_FORMAT_INVALID', 'Phone format is invalid', [{ field: 'phone', code: 'INVALID_FORMAT' }]);
    const user = [...state.users.values()].find((u) => (email ? u.email === email : u.phone === phone));
    if (!user) fail(404, 'USER_NOT_FOUND', 'User not found');
    if (!passwordMatches(user, password)) fail(401, 'INVALID_CREDENTIALS', 'Invalid credentials');
    if (user.status === 'locked') fail(403, 'ACCOUNT_LOCKED', 'Account locked');
    ok(req, res, { ...tokens.issuePair(user.id), user: profile(user) });
  });

  api.post('/auth/refresh', (req, res) => {
    const token = (req.body || {}).refresh_token;
    if (!isText(token)) fail(400, 'INVALID_REQUEST', 'refresh_token is required', [{ field: 'refresh_token', code: 'REQUIRED' }]);
    const result = tokens.redeemRefresh(token);
    if (result.error === 'expired') fail(401, 'REFRESH_TOKEN_EXPIRED', 'Refresh token expired');
    if (result.error || !state.users.has(result.userId)) fail(401, 'REFRESH_TOKEN_INVALID', 'Refresh token invalid');
    ok(req, res, tokens.issuePair(result.userId));
  });

  api.post('/auth/logout', (req, res) => {
    const token = (req.body || {}).refresh_token;
    if (isText(token)) tokens.revokeRefresh(token);
    ok(req, res, { logged_out: true });
  });

  api.post('/auth/register', (req, res) => {
    const b = req.body || {};
    const details = [];
    const need = (field) => {
      if (b[field] === undefined || b[field] === null || (typeof b[field] === 'string' && b[field].trim() === '')) {
        details.push({ field, code: 'REQUIRED', message: `${field} is required` });
        return false;
      }
      return true;
    };
    const fields = ['province_id', 'ward_id', 'level_id', 'grade_id', 'school_id', 'class_name', 'full_name', 'email', 'password', 'phone', 'class_size'];
    const present = Object.fromEntries(fields.map((f) => [f, need(f)]));
    const email = present.email ? String(b.email).trim().toLowerCase() : '';
    const phone = present.phone ? normalisePhone(b.phone) : '';
    if (present.email && !EMAIL_RE.test(email)) details.push({ field: 'email', code: 'INVALID_FORMAT' });
    if (present.phone && !phoneValid(phone)) details.push({ field: 'phone', code: 'INVALID_FORMAT' });
    if (present.password && (typeof b.password !== 'string' || b.password.length < 6)) details.push({ field: 'password', code: 'MIN_LENGTH', param: '6' });
    if (present.class_size && !(Number.isInteger(b.class_size) && b.class_size > 0 && b.class_size <= 200)) details.push({ field: 'class_size', code: 'INVALID' });
    const ward = content.wards.find((w) => w.id === b.ward_id && w.province_id === b.province_id);
    if (present.province_id && !content.provinces.some((x) => x.id === b.province_id)) details.push({ field: 'province_id', code: 'INVALID' });
    if (present.ward_id && !ward) details.push({ field: 'ward_id', code: 'INVALID' });
    if (present.level_id && !content.levels.some((x) => x.id === b.level_id)) details.push({ field: 'level_id', code: 'INVALID' });
    if (present.grade_id && !content.grades.some((g) => g.id === b.grade_id && g.education_level_id === b.level_id)) details.push({ field: 'grade_id', code: 'INVALID' });
    const school = content.schools.find((s) => s.id === b.school_id);
    if (present.school_id && !(school && school.active && school.ward_id === b.ward_id && school.education_level_id === b.level_id)) details.push({ field: 'school_id', code: 'INVALID' });
    // A message that reads as technical lets the page word each field itself.
    if (details.length > 0) fail(422, 'FIELD_VALIDATION_FAILED', 'invalid request body', details);
    const taken = [...state.users.values()];
    if (taken.some((u) => u.email === email)) fail(409, 'EMAIL_ALREADY_EXISTS', 'Email already exists');
    if (taken.some((u) => u.phone === phone)) fail(409, 'PHONE_ALREADY_EXISTS', 'Phone already exists');
    const { salt, hash } = hashPassword(b.password);
    const user = {
      id: `u-${crypto.randomUUID()}`,
      full_name: b.full_name.trim(), email, phone, roles: 'teacher', status: 'active',
      grade_id: b.grade_id, thematic_ids: [], province_id: b.province_id, ward_id: b.ward_id,
      school_id: b.school_id, level_id: b.level_id, class_name: b.class_name.trim(), class_size: b.class_size,
      created_at: new Date().toISOString(), download_count: 0,
      passwordSalt: salt, passwordHash: hash, completed: new Set(), read: new Set(),
    };
    state.users.set(user.id, user);
    const data = { user: profile(user) };
    if (config.registerReturnsTokens) data.tokens = tokens.issuePair(user.id);
    ok(req, res, data, 201);
  });

  api.get('/users/me', authed((req, res, user) => ok(req, res, profile(user))));

  api.patch('/users/me', authed((req, res, user) => {
    const b = req.body || {};
    const details = [];
    if (b.class_name !== undefined && !(isText(b.class_name) && b.class_name.trim().length <= 50)) details.push({ field: 'class_name', code: 'INVALID' });
    if (b.class_size !== undefined && !(Number.isInteger(b.class_size) && b.class_size > 0 && b.class_size <= 200)) details.push({ field: 'class_size', code: 'INVALID' });
    if (b.grade_id !== undefined && !content.grades.some((g) => g.id === b.grade_id)) details.push({ field: 'grade_id', code: 'INVALID' });
    if (details.length > 0) fail(422, 'FIELD_VALIDATION_FAILED', 'invalid request body', details);
    if (b.grade_id !== undefined && b.grade_id !== user.grade_id && !served('teacherPermission', content.settings.teacher_permission)) fail(403, 'NO_PERMISSION', 'Teachers may not change the grade');
    if (b.class_name !== undefined) user.class_name = b.class_name.trim();
    if (b.class_size !== undefined) user.class_size = b.class_size;
    if (b.grade_id !== undefined) user.grade_id = b.grade_id;
    ok(req, res, profile(user));
  }));

  // ---- global data ----

  api.get('/settings', (req, res) => {
    const s = content.settings;
    ok(req, res, {
      background_image_url: fileUrl(base(req), s.background_image),
      background_music_url: fileUrl(base(req), s.background_music),
      sound_effect_url: fileUrl(base(req), s.sound_effect),
      teacher_permission: served('teacherPermission', s.teacher_permission),
    });
  });

  api.get('/versions/latest', (req, res) => ok(req, res, content.version));

  const gradeView = (g, b) => ({
    id: g.id,
    name: g.name,
    education_level_id: g.education_level_id,
    ordinal: g.ordinal,
    upload_files: Object.fromEntries(Object.entries(g.upload_files).map(([k, v]) => [k, fileUrl(b, v)])),
  });

  api.get('/grades', (req, res) => {
    const level = req.query.education_level_id;
    const list = level !== undefined ? content.grades.filter((g) => g.education_level_id === level) : content.grades.filter((g) => g.in_catalog);
    ok(req, res, list.map((g) => gradeView(g, base(req))));
  });
  api.get('/grades/all', (req, res) => ok(req, res, content.grades.map((g) => gradeView(g, base(req)))));
  api.get('/education-levels', (req, res) => ok(req, res, content.levels));
  api.get('/provinces', (req, res) => ok(req, res, content.provinces));
  api.get('/wards', (req, res) => ok(req, res, content.wards.filter((w) => w.province_id === req.query.province_id)));
  api.get('/schools', (req, res) => {
    const q = req.query;
    const list = content.schools.filter(
      (s) =>
        (q.province_id === undefined || s.province_id === q.province_id) &&
        (q.ward_id === undefined || s.ward_id === q.ward_id) &&
        (q.education_level_id === undefined || s.education_level_id === q.education_level_id),
    );
    ok(req, res, list);
  });
  api.get('/thematics', (req, res) => ok(req, res, content.thematics));
  api.get('/contact-info', (req, res) => ok(req, res, { content: withFileUrls(served('contactInfo', content.contactInfo), base(req)), updated_at: '2026-11-01T00:00:00.000Z' }));

  // ---- lessons ----

  const lessonView = (lesson, user) => ({
    id: lesson.id,
    title: lesson.title,
    grade_id: lesson.grade_id,
    thematic_id: lesson.thematic_id,
    status: lesson.status,
    is_completed: user.completed.has(lesson.id),
    item_count: lesson.tree.length,
  });
  const findLesson = (id) => lessons.get(id) || fail(404, 'NOT_FOUND', 'Lesson not found');

  api.get('/lessons', authed((req, res, user) => {
    const { grade_id: gradeId, thematic_id: themeId } = req.query;
    const list = [...lessons.values()].filter(
      (l) => !l.unlisted && (gradeId === undefined || l.grade_id === gradeId) && (themeId === undefined || l.thematic_id === themeId),
    );
    ok(req, res, list.map((l) => lessonView(l, user)));
  }));
  api.get('/lessons/:id', authed((req, res, user) => ok(req, res, lessonView(findLesson(req.params.id), user))));

  api.post('/lessons/:id/manifest', (req, res) => {
    let user;
    let lesson;
    try {
      user = currentUser(req);
      lesson = findLesson(req.params.id);
    } catch (err) {
      // The page shows this reply's own `message` for any failure but 401.
      if (err instanceof ApiError) err.extra.message = err.status === 404 ? 'Không tìm thấy bài học.' : 'Không thể cấp quyền tải bài học này.';
      throw err;
    }
    const payload = views.manifestPayload(lesson, base(req), `Orvane VEYO · ${user.email}`);
    const manifest = signManifest(payload, privateKey, config.manifestMode);
    res.status(200).json({
      success: config.manifestMode !== 'success-false',
      request_id: req.requestId,
      data: { manifest, expires_at: payload.expires_at },
    });
  });

  api.get('/lesson-items/list/:lessonId', authed((req, res) => {
    const lesson = findLesson(req.params.lessonId);
    ok(req, res, lesson.tree.map((n) => views.itemSummary(n, lesson)));
  }));
  api.get('/lesson-items/items/:itemId', authed((req, res) => {
    const found = items.get(req.params.itemId) || fail(404, 'NOT_FOUND', 'Lesson item not found');
    ok(req, res, views.itemContents(found.item, base(req)));
  }));

  // ---- completions and reviews ----

  api.post('/lesson-completions', authed((req, res, user) => {
    const id = (req.body || {}).lesson_id;
    if (!isText(id)) fail(422, 'FIELD_VALIDATION_FAILED', 'invalid request body', [{ field: 'lesson_id', code: 'REQUIRED' }]);
    findLesson(id);
    user.completed.add(id);
    state.completionLog.push({ user: user.email, lesson_ids: [id], batch: false });
    ok(req, res, { lesson_id: id, is_completed: true, completed_at: new Date().toISOString() });
  }));

  api.post('/lesson-completions/batch', authed((req, res, user) => {
    const ids = (req.body || {}).lesson_ids;
    if (!Array.isArray(ids) || ids.length === 0 || ids.length > 100 || !ids.every(isText)) {
      fail(422, 'FIELD_VALIDATION_FAILED', 'invalid request body', [{ field: 'lesson_ids', code: 'INVALID', message: 'lesson_ids must hold 1 to 100 ids' }]);
    }
    const known = ids.filter((id) => lessons.has(id));
    known.forEach((id) => user.completed.add(id));
    state.completionLog.push({ user: user.email, lesson_ids: ids, batch: true });
    ok(req, res, { completed: known, unknown: ids.filter((id) => !lessons.has(id)) });
  }));

  api.post('/lesson-reviews', authed((req, res, user) => {
    const b = req.body || {};
    const details = [];
    if (!isText(b.lesson_id)) details.push({ field: 'lesson_id', code: 'REQUIRED' });
    if (!(Number.isInteger(b.star_rating) && b.star_rating >= 1 && b.star_rating <= 5)) details.push({ field: 'star_rating', code: 'INVALID' });
    if (!isText(b.feedback)) details.push({ field: 'feedback', code: 'REQUIRED' });
    else if (b.feedback.length > 2000) details.push({ field: 'feedback', code: 'MAX_LENGTH', param: '2000' });
    if (details.length > 0) fail(422, 'FIELD_VALIDATION_FAILED', 'invalid request body', details);
    findLesson(b.lesson_id);
    const review = { id: crypto.randomUUID(), user: user.email, lesson_id: b.lesson_id, star_rating: b.star_rating, feedback: b.feedback, created_at: new Date().toISOString() };
    state.reviews.push(review);
    const { user: _omit, ...reply } = review;
    ok(req, res, reply, 201);
  }));

  api.get('/lesson-reviews/screen', authed((req, res, user) => {
    const id = req.query.lesson_id;
    if (!isText(id)) fail(400, 'INVALID_REQUEST', 'lesson_id is required', [{ field: 'lesson_id', code: 'REQUIRED' }]);
    const lesson = findLesson(id);
    const p = profile(user);
    ok(req, res, {
      lesson: { id: lesson.id, title: lesson.title },
      study_info: {
        province_name: p.province ? p.province.name : '',
        ward_name: p.ward ? p.ward.name : '',
        school_name: p.school ? p.school.name : '',
        teacher_name: user.full_name,
        grade_name: p.grade ? p.grade.name : '',
        class_name: user.class_name,
        class_size: user.class_size,
        completed_lessons_count: user.completed.size,
      },
    });
  }));

  // ---- notifications and guides ----

  api.get('/notifications', authed((req, res, user) => {
    const list = served('notifications', content.notifications).filter((n) => n.is_repeat || !user.read.has(n.id));
    ok(req, res, withFileUrls(list, base(req)));
  }));
  api.post('/notifications/read', authed((req, res, user) => {
    const ids = (req.body || {}).notification_ids;
    if (!Array.isArray(ids) || !ids.every(isText)) fail(422, 'FIELD_VALIDATION_FAILED', 'invalid request body', [{ field: 'notification_ids', code: 'INVALID' }]);
    ids.forEach((id) => user.read.add(id));
    ok(req, res, { read_count: ids.length });
  }));

  api.get('/guides', authed((req, res) => {
    const page = Math.max(1, Number.parseInt(req.query.page, 10) || 1);
    const size = Math.min(100, Math.max(1, Number.parseInt(req.query.page_size, 10) || 20));
    const guides = served('guides', content.guides);
    const slice = guides.slice((page - 1) * size, page * size);
    res.json({ success: true, request_id: req.requestId, data: withFileUrls(slice, base(req)), meta: { page, page_size: size, total: guides.length } });
  }));

  // ---- usage tracking ----

  const requireFields = (body, fields) => {
    const missing = fields.filter((f) => !isText(body[f]));
    if (missing.length > 0) fail(422, 'FIELD_VALIDATION_FAILED', 'invalid request body', missing.map((field) => ({ field, code: 'REQUIRED' })));
  };

  api.post('/tracking/login-sessions/start', authed((req, res, user) => {
    const b = req.body || {};
    requireFields(b, ['session_key', 'login_at', 'device_platform']);
    state.loginSessions.set(b.session_key, { user: user.email, session_key: b.session_key, login_at: b.login_at, device_platform: b.device_platform, logout_at: null, end_reason: null });
    ok(req, res, { session_key: b.session_key }, 201);
  }));
  api.post('/tracking/login-sessions/end', authed((req, res) => {
    const b = req.body || {};
    requireFields(b, ['session_key', 'logout_at', 'end_reason']);
    const session = state.loginSessions.get(b.session_key) || fail(404, 'NOT_FOUND', 'Login session not found');
    Object.assign(session, { logout_at: b.logout_at, end_reason: b.end_reason });
    res.status(204).end();
  }));
  api.post('/tracking/lesson-opens/start', authed((req, res, user) => {
    const b = req.body || {};
    requireFields(b, ['open_key', 'lesson_id', 'opened_at']);
    state.lessonOpens.set(b.open_key, { user: user.email, open_key: b.open_key, lesson_id: b.lesson_id, opened_at: b.opened_at, closed_at: null, end_reason: null });
    ok(req, res, { open_key: b.open_key }, 201);
  }));
  api.post('/tracking/lesson-opens/end', authed((req, res) => {
    const b = req.body || {};
    requireFields(b, ['open_key', 'closed_at', 'end_reason']);
    const open = state.lessonOpens.get(b.open_key) || fail(404, 'NOT_FOUND', 'Lesson open not found');
    Object.assign(open, { closed_at: b.closed_at, end_reason: b.end_reason });
    res.status(204).end();
  }));
  api.post('/tracking/downloads', authed((req, res, user) => {
    const b = req.body || {};
    requireFields(b, ['download_key', 'lesson_id', 'downloaded_at']);
    user.download_count += 1;
    state.downloads.push({ user: user.email, ...b });
    ok(req, res, { download_key: b.download_key }, 201);
  }));

  api.use((req, res) => {
    throw new ApiError(404, 'NOT_FOUND', 'Not found');
  });

  app.use('/api/v1', api);
  app.use('/api', (req, res) => {
    throw new ApiError(404, 'NOT_FOUND', 'Not found');
  });

  // ---- lesson files ----

  app.get('/cdn/files/:name', (req, res) => {
    const f = files.get(req.params.name);
    if (!f) return res.status(404).type('text/plain').send('Not found');
    return sendBytes(req, res, f.bytes, f.contentType);
  });
  app.get('/cdn/bundles/:bundle/*path', (req, res) => {
    const list = bundles.get(req.params.bundle);
    const rel = [].concat(req.params.path).join('/');
    const f = list && list.find((x) => x.path === rel);
    if (!f) return res.status(404).type('text/plain').send('Not found');
    return sendBytes(req, res, f.bytes, f.contentType);
  });

  // ---- the front end ----

  if (staticDir) {
    const root = path.resolve(staticDir);
    app.use(express.static(root, { index: 'index.html', fallthrough: true }));
    app.use((req, res, next) => {
      if (req.method !== 'GET' && req.method !== 'HEAD') return next();
      if (/^\/(api|cdn|__test__)(\/|$)/.test(req.path)) return next();
      const last = req.path.split('/').pop();
      if (last.includes('.')) return next();
      res.setHeader('Cache-Control', 'no-cache');
      return res.sendFile(path.join(root, 'index.html'));
    });
  }

  app.use((req, res) => res.status(404).type('text/plain').send('Not found'));

  // eslint-disable-next-line no-unused-vars
  app.use((err, req, res, next) => {
    let e = err;
    if (!(e instanceof ApiError)) {
      if (e.type === 'entity.parse.failed') e = new ApiError(400, 'INVALID_REQUEST', 'Malformed JSON body');
      else if (e.type === 'entity.too.large') e = new ApiError(413, 'INVALID_REQUEST', 'Request body too large');
      else {
        process.stderr.write(`[stand-in] ${req.method} ${req.originalUrl} failed: ${e.stack || e}\n`);
        e = new ApiError(500, 'INTERNAL_ERROR', 'Internal server error');
      }
    }
    if (res.headersSent) return res.end();
    return res.status(e.status).json({
      success: false,
      request_id: req.requestId,
      ...e.extra,
      error: { code: e.code, message: e.message, details: e.details },
    });
  });

  return app;
}

module.exports = { createApp, DEFAULT_CONFIG };
