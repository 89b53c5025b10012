'use strict';
// The catalogue: global data, lessons, completions and reviews, usage tracking.
const crypto = require('node:crypto');

const content = require('../content');
const { fail, isText } = require('../api');

function registerCatalogueRoutes(api, ctx) {
  const { ok, authed, profile, base, served, fileUrl, lessons, findLesson } = ctx;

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

  const lessonView = (lesson, user) => ({
    id: lesson.id,
    title: lesson.title,
    grade_id: lesson.grade_id,
    thematic_id: lesson.thematic_id,
    status: lesson.status,
    is_completed: user.completed.has(lesson.id),
    item_count: lesson.tree.length,
  });
  api.get('/lessons', authed((req, res, user) => {
    const { grade_id: gradeId, thematic_id: themeId } = req.query;
    const list = [...lessons.values()].filter(
      (l) => !l.unlisted && (gradeId === undefined || l.grade_id === gradeId) && (themeId === undefined || l.thematic_id === themeId),
    );
    ok(req, res, list.map((l) => lessonView(l, user)));
  }));
  api.get('/lessons/:id', authed((req, res, user) => ok(req, res, lessonView(findLesson(req.params.id), user))));

  // ---- completions and reviews ----

  api.post('/lesson-completions', authed((req, res, user) => {
    const id = (req.body || {}).lesson_id;
    if (!isText(id)) fail(422, 'FIELD_VALIDATION_FAILED', 'invalid request body', [{ field: 'lesson_id', code: 'REQUIRED' }]);
    findLesson(id);
    user.completed.add(id);
    ctx.state.completionLog.push({ user: user.email, lesson_ids: [id], batch: false });
    ok(req, res, { lesson_id: id, is_completed: true, completed_at: new Date().toISOString() });
  }));

  api.post('/lesson-completions/batch', authed((req, res, user) => {
    const ids = (req.body || {}).lesson_ids;
    if (!Array.isArray(ids) || ids.length === 0 || ids.length > 100 || !ids.every(isText)) {
      fail(422, 'FIELD_VALIDATION_FAILED', 'invalid request body', [{ field: 'lesson_ids', code: 'INVALID', message: 'lesson_ids must hold 1 to 100 ids' }]);
    }
    const known = ids.filter((id) => lessons.has(id));
    known.forEach((id) => user.completed.add(id));
    ctx.state.completionLog.push({ user: user.email, lesson_ids: ids, batch: true });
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
    ctx.state.reviews.push(review);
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

  // ---- usage tracking ----

  const requireFields = (body, fields) => {
    const missing = fields.filter((f) => !isText(body[f]));
    if (missing.length > 0) fail(422, 'FIELD_VALIDATION_FAILED', 'invalid request body', missing.map((field) => ({ field, code: 'REQUIRED' })));
  };

  api.post('/tracking/login-sessions/start', authed((req, res, user) => {
    const b = req.body || {};
    requireFields(b, ['session_key', 'login_at', 'device_platform']);
    ctx.state.loginSessions.set(b.session_key, { user: user.email, session_key: b.session_key, login_at: b.login_at, device_platform: b.device_platform, logout_at: null, end_reason: null });
    ok(req, res, { session_key: b.session_key }, 201);
  }));
  api.post('/tracking/login-sessions/end', authed((req, res) => {
    const b = req.body || {};
    requireFields(b, ['session_key', 'logout_at', 'end_reason']);
    const session = ctx.state.loginSessions.get(b.session_key) || fail(404, 'NOT_FOUND', 'Login session not found');
    Object.assign(session, { logout_at: b.logout_at, end_reason: b.end_reason });
    res.status(204).end();
  }));
  api.post('/tracking/lesson-opens/start', authed((req, res, user) => {
    const b = req.body || {};
    requireFields(b, ['open_key', 'lesson_id', 'opened_at']);
    ctx.state.lessonOpens.set(b.open_key, { user: user.email, open_key: b.open_key, lesson_id: b.lesson_id, opened_at: b.opened_at, closed_at: null, end_reason: null });
    ok(req, res, { open_key: b.open_key }, 201);
  }));
  api.post('/tracking/lesson-opens/end', authed((req, res) => {
    const b = req.body || {};
    requireFields(b, ['open_key', 'closed_at', 'end_reason']);
    const open = ctx.state.lessonOpens.get(b.open_key) || fail(404, 'NOT_FOUND', 'Lesson open not found');
    Object.assign(open, { closed_at: b.closed_at, end_reason: b.end_reason });
    res.status(204).end();
  }));
  api.post('/tracking/downloads', authed((req, res, user) => {
    const b = req.body || {};
    requireFields(b, ['download_key', 'lesson_id', 'downloaded_at']);
    user.download_count += 1;
    ctx.state.downloads.push({ user: user.email, ...b });
    ok(req, res, { download_key: b.download_key }, 201);
  }));
}

module.exports = { registerCatalogueRoutes };
