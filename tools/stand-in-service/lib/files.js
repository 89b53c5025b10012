'use strict';
// The files the service hands out: generated media, committed pictures and the
// HTML bundles, read once at start with their SHA-256 and size.
const fs = require('node:fs');
const path = require('node:path');
const crypto = require('node:crypto');

const ROOT = path.join(__dirname, '..');
const GENERATED_DIR = path.join(ROOT, 'generated');
const PICTURES_DIR = path.join(ROOT, 'content', 'pictures');
const BUNDLES_DIR = path.join(ROOT, 'content', 'bundles');

const TYPES = {
  mp4: 'video/mp4', webm: 'video/webm', m4a: 'audio/mp4', wav: 'audio/wav', mp3: 'audio/mpeg',
  png: 'image/png', svg: 'image/svg+xml', jpg: 'image/jpeg',
  html: 'text/html', css: 'text/css', js: 'text/javascript', json: 'application/json',
};

function contentTypeOf(name) {
  const ext = path.extname(name).slice(1).toLowerCase();
  return TYPES[ext] || 'application/octet-stream';
}

function describe(filePath, name) {
  const bytes = fs.readFileSync(filePath);
  return {
    name,
    bytes,
    size: bytes.length,
    sha256: crypto.createHash('sha256').update(bytes).digest('hex'),
    contentType: contentTypeOf(name),
  };
}

function listFiles(dir, prefix = '') {
  const out = [];
  for (const entry of fs.readdirSync(dir, { withFileTypes: true }).sort((a, b) => a.name.localeCompare(b.name))) {
    const rel = prefix ? `${prefix}/${entry.name}` : entry.name;
    if (entry.isDirectory()) out.push(...listFiles(path.join(dir, entry.name), rel));
    else if (entry.isFile()) out.push(rel);
  }
  return out;
}

// Reads every file; fails with a clear message when the generated media are missing.
function loadFiles(required, bundleDirs) {
  const files = new Map();
  for (const name of fs.readdirSync(PICTURES_DIR)) files.set(name, describe(path.join(PICTURES_DIR, name), name));
  if (fs.existsSync(GENERATED_DIR)) {
    for (const name of fs.readdirSync(GENERATED_DIR)) {
      if (!name.startsWith('.')) files.set(name, describe(path.join(GENERATED_DIR, name), name));
    }
  }
  const missing = [...new Set(required)].filter((name) => !files.has(name));
  if (missing.length > 0) {
    throw new Error(
      `demo media missing (${missing.slice(0, 5).join(', ')}${missing.length > 5 ? ', ...' : ''}); ` +
        `run tools/stand-in-service/generate-media.sh first`,
    );
  }
  const bundles = new Map();
  for (const bundle of bundleDirs) {
    const dir = path.join(BUNDLES_DIR, bundle);
    bundles.set(bundle, listFiles(dir).map((rel) => ({ ...describe(path.join(dir, rel), rel), path: rel })));
  }
  return { files, bundles };
}

module.exports = { loadFiles, contentTypeOf, GENERATED_DIR };
