'use strict';
// Sign-in, tokens, registration and the user's own profile.
const crypto = require('node:crypto');

const content = require('../content');
const { fail, isText } = require('../api');

function hashPassword(password, salt = crypto.randomBytes(16)) {
  const hash = crypto.scryptSync(password, salt, 32, { N: 1024 });
  return { salt, hash };
}

function passwordMatches(user, password) {
  if (typeof password !== 'string') return false;
  const { hash } = hashPassword(password, user.passwordSalt);
  return crypto.timingSafeEqual(hash, user.passwordHash);
}

const EMAIL_RE = /^[A-Za-z0-9](?:[A-Za-z0-9._%+-]*[A-Za-z0-9])?@(?:[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?\.)+[A-Za-z]{2,}$/;
const MOBILE_RE = /^0(?:3[2-9]|5[25689]|7[06-9]|8[1-9]|9\d)\d{7}$/;
const LANDLINE_RE = /^0(?:2\d|[3-9][1-9])\d{8}$/;

function normalisePhone(text) {
  let digits = String(text).replace(/\D/g, '');
  if (digits.startsWith('84') && digits.length >= 11) digits = `0${digits.slice(2)}`;
  return digits;
}
const phoneValid = (digits) => MOBILE_RE.test(digits) || LANDLINE_RE.test(digits);

function registerAuthRoutes(api, ctx) {
  const { config, tokens, ok, authed, profile, served } = ctx;

  api.post('/auth/login', (req, res) => {
    const body = req.body || {};
    const password = body.password;
    const email = isText(body.email) ? body.email.trim().toLowerCase() : null;
    const phone = isText(body.phone) ? normalisePhone(body.phone) : null;
    if (!email && !phone) fail(400, 'AUTH_IDENTIFIER_REQUIRED', 'Email or phone is required', [{ field: 'email', code: 'REQUIRED', message: 'email or phone is required' }]);
    if (typeof password !== 'string' || password === '') fail(400, 'AUTH_PASSWORD_REQUIRED', 'Password is required', [{ field: 'password', code: 'REQUIRED', message: 'password is required' }]);
    if (email && !EMAIL_RE.test(email)) fail(400, 'AUTH_EMAIL_FORMAT_INVALID', 'Email format is invalid', [{ field: 'email', code: 'INVALID_FORMAT' }]);
    if (!email && !phoneValid(phone)) fail(400, 'AUTH_PHONE_FORMAT_INVALID', 'Phone format is invalid', [{ field: 'phone', code: 'INVALID_FORMAT' }]);
    const user = [...ctx.state.users.values()].find((u) => (email ? u.email === email : u.phone === phone));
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
    if (result.error || !ctx.state.users.has(result.userId)) fail(401, 'REFRESH_TOKEN_INVALID', 'Refresh token invalid');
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
    const taken = [...ctx.state.users.values()];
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
    ctx.state.users.set(user.id, user);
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
}

module.exports = { registerAuthRoutes, hashPassword };
