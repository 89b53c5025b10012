'use strict';
// The stand-in service as an Express application: REST API under /api/v1,
// lesson files under /cdn, the test controls under /__test__ (test mode only)
// and, optionally, a built front end at the origin.
const fs = require('node:fs');
const path = require('node:path');
const crypto = require('node:crypto');
const express = require('express');

const content = require('./content');
const { ApiError, fail, baseUrlOf } = require('./api');
const { loadFiles } = require('./files');
const { createTokenService } = require('./tokens');
const { indexLessons, createLessonViews } = require('./lessons');
const { createTestControls } = require('./test-controls');
const { registerAuthRoutes, hashPassword } = require('./routes/auth');
const { registerCatalogueRoutes } = require('./routes/catalogue');
const { registerManifestRoutes } = require('./routes/manifest');
const { registerPanelRoutes } = require('./routes/panels');
const { registerFileRoutes } = require('./routes/files');

const KEY_FILE = path.join(__dirname, '..', 'keys', 'dev-signing-key.pem');

const DEFAULT_CONFIG = Object.freeze({
  accessTokenTtlSeconds: 900,
  refreshTokenTtlSeconds: 30 * 86400,
  registerReturnsTokens: true,
  manifestMode: 'normal',
});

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

  const findLesson = (id) => lessons.get(id) || fail(404, 'NOT_FOUND', 'Lesson not found');

  // What the route groups (lib/routes/) share. The state is swapped on reset: read it
  // through ctx.state every time.
  const ctx = {
    get state() {
      return state;
    },
    config, tokens, privateKey, views, lessons, items,
    ok, authed, currentUser, profile, findLesson, base, served, fileUrl,
  };

  const api = express.Router();
  registerAuthRoutes(api, ctx);
  registerCatalogueRoutes(api, ctx);
  registerManifestRoutes(api, ctx);
  registerPanelRoutes(api, ctx);

  api.use((req, res) => {
    throw new ApiError(404, 'NOT_FOUND', 'Not found');
  });

  app.use('/api/v1', api);
  app.use('/api', (req, res) => {
    throw new ApiError(404, 'NOT_FOUND', 'Not found');
  });

  registerFileRoutes(app, { files, bundles, staticDir });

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
