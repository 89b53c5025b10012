'use strict';
// The signed lesson manifest and the lesson's item tree.
const { ApiError, fail } = require('../api');
const { signManifest } = require('../lessons');

function registerManifestRoutes(api, ctx) {
  const { config, privateKey, ok, authed, currentUser, base, views, items, findLesson } = ctx;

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
}

module.exports = { registerManifestRoutes };
