// The verdicts of compare.mjs on small made-up pictures: what one build drawn twice
// differs in (scattered anti-aliasing pixels) passes; a line of text moved by one pixel,
// a picture missing on either side or of another size fails.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { PNG } from 'pngjs';

const compare = path.join(path.dirname(fileURLToPath(import.meta.url)), 'compare.mjs');

// A dark picture of the window's size with a light line of "text" (glyph-like strokes)
// `textWidth` wide at row `textY`.
function picture({ width = 1600, height = 900, textY = 60, textWidth = 200 } = {}) {
  const png = new PNG({ width, height });
  for (let i = 0; i < png.data.length; i += 4) png.data.set([30, 40, 60, 255], i);
  for (let x = 40; x < 40 + textWidth; x += 1) {
    for (let y = textY; y < textY + 14; y += 1) {
      if ((x % 9 < 2 || (y - textY) % 13 < 2) && x % 37 < 30) png.data.set([240, 240, 240, 255], (y * width + x) * 4);
    }
  }
  return png;
}

// Runs the comparison of two folders made of the pictures given; its exit status and
// results by picture.
function run(before, after) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'veyo-compare-'));
  const dirs = { before: path.join(root, 'before'), after: path.join(root, 'after'), out: path.join(root, 'out') };
  for (const [side, pictures] of [['before', before], ['after', after]]) {
    fs.mkdirSync(dirs[side]);
    for (const [name, png] of Object.entries(pictures)) fs.writeFileSync(path.join(dirs[side], name), PNG.sync.write(png));
  }
  const done = spawnSync(process.execPath, [compare, dirs.before, dirs.after, dirs.out], { encoding: 'utf8' });
  const report = JSON.parse(fs.readFileSync(path.join(dirs.out, 'report.json'), 'utf8'));
  const results = Object.fromEntries(report.results.map((r) => [r.name, r]));
  const diffs = fs.readdirSync(dirs.out).filter((f) => f.endsWith('.diff.png'));
  fs.rmSync(root, { recursive: true, force: true });
  return { status: done.status, results, diffs };
}

// The picture with `count` pixels a little off, none near another: what anti-aliasing
// varies in.
function scattered(count) {
  const png = picture();
  for (let n = 0; n < count; n += 1) {
    const i = ((200 + (n % 20) * 30) * png.width + 10 + Math.floor(n / 20) * 30) * 4;
    png.data.set([png.data[i] + 90, png.data[i + 1] + 90, png.data[i + 2] + 90], i);
  }
  return png;
}

test('the same picture, and one with a few scattered pixels changed, pass', () => {
  const { status, results, diffs } = run(
    { 'a.png': picture(), 'b.png': picture() },
    { 'a.png': picture(), 'b.png': scattered(100) },
  );
  assert.equal(status, 0);
  assert.equal(results['a.png'].status, 'same');
  assert.equal(results['b.png'].status, 'within thresholds');
  assert.equal(results['b.png'].differing, 100);
  assert.ok(results['b.png'].spot <= 2, `spot ${results['b.png'].spot}`);
  assert.deepEqual(diffs, ['b.diff.png']);
});

test('a word moved by one pixel fails on its many changes in one place, with the box around it', () => {
  const { status, results } = run({ 'a.png': picture({ textWidth: 40 }) }, { 'a.png': picture({ textWidth: 40, textY: 61 }) });
  assert.equal(status, 1);
  const r = results['a.png'];
  assert.equal(r.status, 'differs');
  assert.ok(r.share <= 0.0001 && r.spot > 24, `share ${r.share}, spot ${r.spot}`);
  const { x, y, width, height } = r.box;
  assert.ok(x >= 40 && x + width <= 80 && y >= 60 && y + height <= 76, JSON.stringify(r.box));
});

test('many scattered changes fail on their share of the picture', () => {
  const { status, results } = run({ 'a.png': picture() }, { 'a.png': scattered(400) });
  assert.equal(status, 1);
  assert.equal(results['a.png'].status, 'differs');
  assert.ok(results['a.png'].spot <= 2, `spot ${results['a.png'].spot}`);
});

test('a picture missing on either side or of another size fails', () => {
  const { status, results } = run(
    { 'gone.png': picture(), 'resized.png': picture() },
    { 'new.png': picture(), 'resized.png': picture({ width: 1601 }) },
  );
  assert.equal(status, 1);
  assert.equal(results['gone.png'].status, 'missing after');
  assert.equal(results['new.png'].status, 'missing before');
  assert.equal(results['resized.png'].status, 'size 1600x900 -> 1601x900');
});
