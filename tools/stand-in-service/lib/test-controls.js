'use strict';
// Test-mode controls: the request log, per-route faults, state reset and the
// token lifetimes. Mounted only when the service runs with --test-mode.
const express = require('express');

const LOG_LIMIT = 10000;
const MANIFEST_MODES = ['normal', 'bad-signature', 'wrong-key', 'tampered-payload', 'bad-payload-json', 'success-false'];
const HEADERS_LOGGED = ['authorization', 'content-type', 'range', 'user-agent', 'origin'];

// "*" matches any run of characters, "/" included.
function globToRegExp(glob) {
  const escaped = glob.replace(/[.+?^${}()|[\]\\]/g, '\\$&').replace(/\*/g, '.*');
  return new RegExp(`^${escaped}$`);
}

// A held request goes on by itself at the latest after this, so that no test leaves
// the service with a connection it never closes.
const HOLD_LIMIT_MS = 120000;

const STATUS_CODES = { 400: 'INVALID_REQUEST', 401: 'UNAUTHORIZED', 403: 'FORBIDDEN', 404: 'NOT_FOUND', 409: 'CONFLICT', 422: 'VALIDATION_ERROR', 429: 'TOO_MANY_REQUESTS' };

function createTestControls({ config, defaults, resetState, snapshot }) {
  let log = [];
  let seq = 0;
  let faults = [];
  let faultSeq = 0;
  // The requests held by a `hold` fault, by fault id: each one's way on.
  const held = new Map();

  // Lets go every request a fault holds (all faults when `id` is null).
  function release(id = null) {
    for (const [faultId, waiting] of held) {
      if (id !== null && faultId !== id) continue;
      for (const goOn of waiting) goOn();
      held.delete(faultId);
    }
  }

  function hold(fault) {
    return new Promise((resolve) => {
      const waiting = held.get(fault.id) ?? new Set();
      held.set(fault.id, waiting);
      const timer = setTimeout(goOn, HOLD_LIMIT_MS);
      function goOn() {
        clearTimeout(timer);
        waiting.delete(goOn);
        resolve();
      }
      waiting.add(goOn);
    });
  }

  function logRequests(req, res, next) {
    if (req.path.startsWith('/__test__')) return next();
    const entry = {
      seq: ++seq,
      at: new Date().toISOString(),
      method: req.method,
      path: req.path,
      url: req.originalUrl,
      query: { ...req.query },
      headers: Object.fromEntries(HEADERS_LOGGED.filter((h) => req.headers[h] !== undefined).map((h) => [h, req.headers[h]])),
      body: null,
      status: null,
      outcome: 'pending',
      fault: null,
    };
    log.push(entry);
    if (log.length > LOG_LIMIT) log = log.slice(-LOG_LIMIT);
    res.on('finish', () => {
      entry.status = res.statusCode;
      entry.body = req.body === undefined ? null : req.body;
      entry.outcome = 'completed';
    });
    res.on('close', () => {
      if (entry.outcome === 'pending') {
        entry.body = req.body === undefined ? null : req.body;
        entry.outcome = 'dropped';
      }
    });
    return next();
  }

  function matchFault(req) {
    return faults.find(
      (f) =>
        (f.method === '*' ? req.method !== 'OPTIONS' : f.method === req.method) &&
        f.pattern.test(req.path),
    );
  }

  async function injectFaults(req, res, next) {
    const fault = matchFault(req);
    if (!fault) return next();
    if (fault.times !== null) {
      fault.times -= 1;
      if (fault.times <= 0) faults = faults.filter((f) => f !== fault);
    }
    const entry = log.findLast((e) => e.url === req.originalUrl && e.outcome === 'pending');
    if (entry) entry.fault = fault.id;
    if (fault.delayMs > 0) await new Promise((resolve) => setTimeout(resolve, fault.delayMs));
    if (fault.hold) {
      await hold(fault);
      return next();
    }
    if (fault.drop) {
      req.socket.destroy();
      return undefined;
    }
    if (fault.status !== null) {
      if (fault.status === 204 || fault.status === 304) return res.status(fault.status).end();
      if (fault.rawBody !== null) return res.status(fault.status).type(fault.contentType || 'text/plain').send(fault.rawBody);
      const body =
        fault.body !== null
          ? fault.body
          : {
              success: false,
              request_id: req.requestId,
              error: { code: STATUS_CODES[fault.status] || (fault.status >= 500 ? 'INTERNAL_SERVER_ERROR' : 'FAULT'), message: 'Injected fault', details: [] },
            };
      return res.status(fault.status).json(body);
    }
    if (fault.corrupt || fault.dropAfterBytes !== null || fault.stallAfterBytes !== null || fault.contentType !== null) {
      res.locals.fileFault = {
        corrupt: fault.corrupt,
        dropAfterBytes: fault.dropAfterBytes,
        stallAfterBytes: fault.stallAfterBytes,
        contentType: fault.contentType,
      };
    }
    return next();
  }

  const router = express.Router();
  const bad = (res, message) => res.status(400).json({ ok: false, error: message });

  router.get('/requests', (req, res) => {
    const pattern = typeof req.query.path === 'string' ? globToRegExp(req.query.path) : null;
    const method = typeof req.query.method === 'string' ? req.query.method.toUpperCase() : null;
    res.json({ ok: true, requests: log.filter((e) => (!pattern || pattern.test(e.path)) && (!method || e.method === method)) });
  });
  router.delete('/requests', (req, res) => {
    log = [];
    res.json({ ok: true });
  });

  router.get('/faults', (req, res) => res.json({ ok: true, faults: faults.map(({ pattern, ...f }) => f) }));
  router.post('/faults', (req, res) => {
    const b = req.body || {};
    if (typeof b.path !== 'string' || !b.path.startsWith('/')) return bad(res, 'path must be a path pattern starting with "/"');
    const status = b.status === undefined ? null : b.status;
    if (status !== null && !(Number.isInteger(status) && status >= 100 && status <= 599)) return bad(res, 'status must be an HTTP status');
    const times = b.times === undefined || b.times === null ? null : b.times;
    if (times !== null && !(Number.isInteger(times) && times > 0)) return bad(res, 'times must be a positive whole number');
    const delayMs = b.delayMs === undefined ? 0 : b.delayMs;
    if (!(Number.isInteger(delayMs) && delayMs >= 0 && delayMs <= 600000)) return bad(res, 'delayMs must be 0 to 600000');
    const dropAfterBytes = b.dropAfterBytes === undefined ? null : b.dropAfterBytes;
    if (dropAfterBytes !== null && !(Number.isInteger(dropAfterBytes) && dropAfterBytes >= 0)) return bad(res, 'dropAfterBytes must be a whole number');
    const stallAfterBytes = b.stallAfterBytes === undefined ? null : b.stallAfterBytes;
    if (stallAfterBytes !== null && !(Number.isInteger(stallAfterBytes) && stallAfterBytes >= 0)) return bad(res, 'stallAfterBytes must be a whole number');
    const fault = {
      id: ++faultSeq,
      method: typeof b.method === 'string' ? b.method.toUpperCase() : '*',
      path: b.path,
      pattern: globToRegExp(b.path),
      status,
      body: b.body === undefined ? null : b.body,
      rawBody: typeof b.rawBody === 'string' ? b.rawBody : null,
      contentType: typeof b.contentType === 'string' ? b.contentType : null,
      delayMs,
      drop: b.drop === true,
      hold: b.hold === true,
      corrupt: b.corrupt === true,
      dropAfterBytes,
      stallAfterBytes,
      times,
    };
    faults.push(fault);
    const { pattern, ...shown } = fault;
    return res.status(201).json({ ok: true, fault: shown });
  });
  router.delete('/faults', (req, res) => {
    faults = [];
    release();
    res.json({ ok: true });
  });
  router.delete('/faults/:id', (req, res) => {
    const before = faults.length;
    faults = faults.filter((f) => String(f.id) !== req.params.id);
    // A fault used up by `times` may still hold requests: removing it lets them go.
    const id = Number(req.params.id);
    const found = faults.length < before || held.has(id);
    release(id);
    res.status(found ? 200 : 404).json({ ok: found });
  });

  router.get('/config', (req, res) => res.json({ ok: true, config }));
  router.post('/config', (req, res) => {
    const b = req.body || {};
    const next = { ...config };
    for (const key of ['accessTokenTtlSeconds', 'refreshTokenTtlSeconds']) {
      if (b[key] === undefined) continue;
      if (!(Number.isInteger(b[key]) && b[key] >= 0)) return bad(res, `${key} must be a whole number of seconds`);
      next[key] = b[key];
    }
    if (b.registerReturnsTokens !== undefined) {
      if (typeof b.registerReturnsTokens !== 'boolean') return bad(res, 'registerReturnsTokens must be a boolean');
      next.registerReturnsTokens = b.registerReturnsTokens;
    }
    if (b.manifestMode !== undefined) {
      if (!MANIFEST_MODES.includes(b.manifestMode)) return bad(res, `manifestMode must be one of ${MANIFEST_MODES.join(', ')}`);
      next.manifestMode = b.manifestMode;
    }
    Object.assign(config, next);
    return res.json({ ok: true, config });
  });

  router.get('/state', (req, res) => res.json({ ok: true, state: snapshot() }));

  router.post('/reset', (req, res) => {
    log = [];
    faults = [];
    release();
    Object.assign(config, defaults);
    resetState();
    res.json({ ok: true });
  });

  router.use((req, res) => res.status(404).json({ ok: false, error: 'unknown test control' }));

  return { router, logRequests, injectFaults };
}

module.exports = { createTestControls, globToRegExp, MANIFEST_MODES };
