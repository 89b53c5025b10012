'use strict';
// Lesson files under /cdn and, optionally, a built front end at the origin.
const path = require('node:path');
const express = require('express');

const { sendBytes } = require('../ranges');

function registerFileRoutes(app, { files, bundles, staticDir }) {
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
}

module.exports = { registerFileRoutes };
