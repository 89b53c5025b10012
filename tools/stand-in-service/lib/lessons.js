'use strict';
// Lesson item trees in the two shapes the service hands out: the online item
// list and contents, and the signed manifest of a lesson.
const crypto = require('node:crypto');

const MANIFEST_LIFETIME_DAYS = 30;

// Gives every item its id ("<lessonId>-<key>", children "<lessonId>-<parent>-<key>"),
// its parent and a default ordinal.
function indexLessons(lessons) {
  const items = new Map(); // item id -> { item, lesson, parent }
  const walk = (lesson, list, parent, prefix) =>
    list.map((raw, i) => {
      const id = `${prefix}-${raw.key}`;
      const node = { ...raw, id, ordinal: raw.ordinal ?? i + 1, parent };
      node.children = walk(lesson, raw.children || [], node, id);
      items.set(id, { item: node, lesson });
      return node;
    });
  const byId = new Map();
  for (const raw of lessons) {
    const lesson = { ...raw };
    lesson.tree = walk(lesson, raw.items, null, raw.id);
    byId.set(lesson.id, lesson);
  }
  return { lessons: byId, items };
}

function contentTypeId(node) {
  if (node.children.length > 0) return 'section';
  if (node.bundle) return 'interactive';
  if ((node.media || []).some((m) => /\.(mp4|webm)$/.test(m))) return 'video';
  if ((node.media || []).length > 0) return 'image';
  return 'text';
}

function createLessonViews({ files, bundles, bundleEntries, fileUrl, bundleUrl }) {
  const mediaAsset = (name, index, base) => {
    const f = files.get(name);
    return { index, download_url: fileUrl(base, name), ciphertext_sha256: f.sha256, content_type: f.contentType, size_bytes: f.size };
  };

  const manifestBundle = (bundle, base) => {
    const entry = bundleEntries[bundle];
    return {
      entry_point: entry,
      files: bundles.get(bundle).map((f) => ({
        path: f.path,
        download_url: bundleUrl(base, bundle, f.path),
        ciphertext_sha256: f.sha256,
        content_type: f.contentType,
        size_bytes: f.size,
        is_entry: f.path === entry,
      })),
    };
  };

  function manifestItem(node, base) {
    const has = node.content || node.media || node.audio || node.bundle;
    return {
      id: node.id,
      title: node.title,
      ordinal: node.ordinal,
      content_type_id: contentTypeId(node),
      folder_name: node.folder_name ?? null,
      outline: node.outline ?? null,
      show_countdown: false,
      countdown_type: null,
      duration_seconds: null,
      format_type: 'standard',
      assets: has
        ? {
            content: node.content ?? null,
            media: node.media ? node.media.map((m, i) => mediaAsset(m, i, base)) : null,
            audio: node.audio ? node.audio.map((a, i) => mediaAsset(a, i, base)) : null,
            bundle: node.bundle ? manifestBundle(node.bundle, base) : null,
          }
        : null,
      items: node.children.map((c) => manifestItem(c, base)),
    };
  }

  function manifestPayload(lesson, base, watermark) {
    const now = Date.now();
    return {
      lesson_id: lesson.id,
      lesson_title: lesson.title,
      publication_id: `pub-${lesson.id}`,
      version: 3,
      watermark,
      issued_at: new Date(now).toISOString(),
      expires_at: new Date(now + MANIFEST_LIFETIME_DAYS * 86400000).toISOString(),
      lesson_items: lesson.tree.map((n) => manifestItem(n, base)),
    };
  }

  // One record of an item's online contents; `fallbackBundle` is the section's.
  function contentRecord(node, base, fallbackBundle) {
    const bundle = node.bundle || fallbackBundle;
    const plain = node.plainUrls;
    return {
      item_id: node.id,
      content: node.content || [],
      media: (node.media || []).map((m) =>
        plain ? fileUrl(base, m) : { url: fileUrl(base, m), type: files.get(m).contentType, name: m },
      ),
      audio: (node.audio || []).map((a) => (plain ? fileUrl(base, a) : { url: fileUrl(base, a) })),
      bundle: bundle ? { entry_url: bundleUrl(base, bundle, bundleEntries[bundle]), entry_point: bundleEntries[bundle] } : null,
    };
  }

  function itemContents(node, base) {
    if (node.children.length > 0) return node.children.map((c) => contentRecord(c, base, node.bundle));
    return [contentRecord(node, base, node.parent ? node.parent.bundle : undefined)];
  }

  function itemSummary(node, lesson) {
    return {
      id: node.id,
      lesson_id: lesson.id,
      title: node.title,
      ordinal: node.ordinal,
      folder_name: node.folder_name ?? null,
      outline: node.outline ?? null,
      content_type_id: contentTypeId(node),
      child_count: node.children.length,
    };
  }

  return { manifestPayload, itemContents, itemSummary };
}

// Signs the payload's exact JSON bytes; `mode` spoils the reply for tests.
function signManifest(payload, privateKey, mode = 'normal') {
  let bytes = Buffer.from(JSON.stringify(payload), 'utf8');
  if (mode === 'bad-payload-json') {
    const broken = { ...payload };
    delete broken.expires_at;
    bytes = Buffer.from(JSON.stringify(broken), 'utf8');
  }
  const key = mode === 'wrong-key' ? crypto.generateKeyPairSync('ed25519').privateKey : privateKey;
  const signature = crypto.sign(null, bytes, key);
  if (mode === 'bad-signature') signature[5] ^= 0x40;
  if (mode === 'tampered-payload') bytes = Buffer.from(JSON.stringify({ ...payload, lesson_title: `${payload.lesson_title}!` }), 'utf8');
  return { payload: bytes.toString('base64'), signature: signature.toString('base64'), algorithm: 'Ed25519' };
}

module.exports = { indexLessons, createLessonViews, signManifest };
