'use strict';
// What every route group shares: the service's error, its reply helpers and the
// absolute URLs it hands out.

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

const isText = (v) => typeof v === 'string' && v.trim() !== '';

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

module.exports = { ApiError, fail, isText, baseUrlOf, withFileUrls };
