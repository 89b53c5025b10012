'use strict';
// The panels' content: contact text, notifications and user guides.
const content = require('../content');
const { fail, isText, withFileUrls } = require('../api');

function registerPanelRoutes(api, ctx) {
  const { ok, authed, base, served } = ctx;

  api.get('/contact-info', (req, res) => ok(req, res, { content: withFileUrls(served('contactInfo', content.contactInfo), base(req)), updated_at: '2026-11-01T00:00:00.000Z' }));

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
}

module.exports = { registerPanelRoutes };
