'use strict';
// Sends a file held in memory, answering single byte ranges (RFC 9110) and
// applying the file faults a test may have set (res.locals.fileFault).

// -> null (whole file), { start, end } or 'unsatisfiable'
function parseRange(header, size) {
  if (typeof header !== 'string') return null;
  const m = /^bytes=(\d*)-(\d*)$/.exec(header.trim());
  // Several ranges, or a unit we do not know: the whole file is a valid answer.
  if (!m || (m[1] === '' && m[2] === '')) return null;
  if (m[1] === '') {
    const suffix = Number(m[2]);
    if (suffix === 0) return 'unsatisfiable';
    return { start: Math.max(0, size - suffix), end: size - 1 };
  }
  const start = Number(m[1]);
  const end = m[2] === '' ? size - 1 : Math.min(Number(m[2]), size - 1);
  if (m[2] !== '' && Number(m[2]) < start) return null;
  if (start >= size) return 'unsatisfiable';
  return { start, end };
}

const STALL_HOLD_MS = 120000;

const withCharset = (type) => (/^text\/|javascript|json|svg/.test(type) ? `${type}; charset=utf-8` : type);

function sendBytes(req, res, bytes, contentType) {
  const size = bytes.length;
  const range = parseRange(req.headers.range, size);
  const fault = res.locals.fileFault;
  res.setHeader('Accept-Ranges', 'bytes');
  res.setHeader('Content-Type', fault?.contentType ?? withCharset(contentType));
  res.setHeader('Cache-Control', 'no-cache');
  if (range === 'unsatisfiable') {
    res.setHeader('Content-Range', `bytes */${size}`);
    res.status(416).end();
    return;
  }
  let body = bytes;
  if (range) {
    body = bytes.subarray(range.start, range.end + 1);
    res.status(206);
    res.setHeader('Content-Range', `bytes ${range.start}-${range.end}/${size}`);
  } else {
    res.status(200);
  }
  res.setHeader('Content-Length', String(body.length));
  if (req.method === 'HEAD') {
    res.end();
    return;
  }
  if (fault && fault.corrupt && body.length > 0) {
    // Same length, different bytes: only the hash check can notice.
    body = Buffer.from(body);
    body[0] ^= 0xff;
    body[body.length >> 1] ^= 0xff;
  }
  if (fault && Number.isInteger(fault.dropAfterBytes)) {
    res.write(body.subarray(0, Math.min(fault.dropAfterBytes, body.length)), () => res.socket && res.socket.destroy());
    return;
  }
  if (fault && Number.isInteger(fault.stallAfterBytes)) {
    // A body that stops coming: the client sees a transfer in progress until it gives
    // up or goes away; the connection is closed after STALL_HOLD_MS at the latest.
    res.write(body.subarray(0, Math.min(fault.stallAfterBytes, body.length)));
    const socket = res.socket;
    const timer = setTimeout(() => socket && socket.destroy(), STALL_HOLD_MS);
    timer.unref();
    if (socket) socket.once('close', () => clearTimeout(timer));
    return;
  }
  res.end(body);
}

module.exports = { sendBytes, parseRange };
