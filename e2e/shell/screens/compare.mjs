// Compares two folders of pictures taken by capture.test.mjs (before and after a change)
// picture by picture, and writes what differs:
//
//   node compare.mjs <before> <after> <out> [--max-share <fraction>] [--max-spot <pixels>]
//
// <out> gets report.md, report.json and, for each picture that differs, <name>.diff.png
// (the before picture faded, differing pixels red, anti-aliasing yellow). Exits 1 when
// a picture is missing on either side, changed its size, has a larger share of
// differing pixels than --max-share (default 0.0001, that is 144 pixels of 1600 x 900),
// or more differing pixels in one 16 x 16 square than --max-spot (default 24). One build
// drawn twice differs in the anti-aliasing of a few scaled and turning parts (up to
// about 90 pixels a picture, 17 in one square, seen), while a thing moved or redrawn
// differs along its edges, many pixels close together: a line of text moved by one
// pixel makes 68 in one square. A small icon moved by one pixel (8) stays below: every
// picture with any difference is listed, with the box around it, to be looked at.
// 2 on bad arguments.
import fs from 'node:fs';
import path from 'node:path';
import pixelmatch from 'pixelmatch';
import { PNG } from 'pngjs';

// How far apart two colours may be and still count as the same (pixelmatch's scale, 0
// to 1): below what a person sees, above what a codec's rounding leaves.
const COLOUR_THRESHOLD = 0.1;
const SPOT = 16;

function usage(message) {
  process.stderr.write(
    `${message}\nusage: node compare.mjs <before> <after> <out> [--max-share <fraction>] [--max-spot <pixels>]\n`,
  );
  process.exit(2);
}

function parseArgs(argv) {
  const positional = [];
  let maxShare = 0.0001;
  let maxSpot = 24;
  for (let i = 0; i < argv.length; i += 1) {
    if (argv[i] === '--max-share') {
      maxShare = Number(argv[(i += 1)]);
      if (!(maxShare >= 0 && maxShare <= 1)) usage('--max-share takes a fraction from 0 to 1');
    } else if (argv[i] === '--max-spot') {
      maxSpot = Number(argv[(i += 1)]);
      if (!(Number.isInteger(maxSpot) && maxSpot >= 0 && maxSpot <= SPOT * SPOT)) usage(`--max-spot takes a whole number from 0 to ${SPOT * SPOT}`);
    } else {
      positional.push(argv[i]);
    }
  }
  if (positional.length !== 3) usage('three folders are needed');
  const [before, after, out] = positional;
  for (const dir of [before, after]) if (!fs.statSync(dir, { throwIfNoEntry: false })?.isDirectory()) usage(`not a folder: ${dir}`);
  return { before, after, out, limits: { maxShare, maxSpot } };
}

const pictures = (dir) => fs.readdirSync(dir).filter((f) => f.endsWith('.png') && !f.endsWith('.diff.png'));

// Where the pixels a mask marks (alpha > 0) lie: the smallest box around them (or null)
// and the most of them in one SPOT x SPOT square of a grid.
function whereMarked(mask, width, height) {
  let left = width;
  let top = height;
  let right = -1;
  let bottom = -1;
  const columns = Math.ceil(width / SPOT);
  const squares = new Uint16Array(columns * Math.ceil(height / SPOT));
  for (let y = 0; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) {
      if (mask[(y * width + x) * 4 + 3] === 0) continue;
      if (x < left) left = x;
      if (x > right) right = x;
      if (y < top) top = y;
      if (y > bottom) bottom = y;
      squares[Math.floor(y / SPOT) * columns + Math.floor(x / SPOT)] += 1;
    }
  }
  const box = right < 0 ? null : { x: left, y: top, width: right - left + 1, height: bottom - top + 1 };
  return { box, spot: Math.max(0, ...squares) };
}

function compareOne(name, dirs, out, { maxShare, maxSpot }) {
  const files = { before: path.join(dirs.before, name), after: path.join(dirs.after, name) };
  const missing = Object.keys(files).filter((side) => !fs.existsSync(files[side]));
  if (missing.length) return { name, status: `missing ${missing.join(' and ')}`, failed: true };
  const [a, b] = [files.before, files.after].map((f) => PNG.sync.read(fs.readFileSync(f)));
  if (a.width !== b.width || a.height !== b.height) {
    return { name, status: `size ${a.width}x${a.height} -> ${b.width}x${b.height}`, failed: true };
  }
  const { width, height } = a;
  const diff = new PNG({ width, height });
  const differing = pixelmatch(a.data, b.data, diff.data, width, height, { threshold: COLOUR_THRESHOLD });
  const result = { name, differing, share: differing / (width * height), spot: 0, box: null };
  if (differing > 0) {
    // The same comparison again as a bare mask, for where the differences lie.
    const mask = new Uint8Array(width * height * 4);
    pixelmatch(a.data, b.data, mask, width, height, { threshold: COLOUR_THRESHOLD, diffMask: true });
    Object.assign(result, whereMarked(mask, width, height));
    fs.writeFileSync(path.join(out, name.replace(/\.png$/, '.diff.png')), PNG.sync.write(diff));
  }
  result.failed = result.share > maxShare || result.spot > maxSpot;
  result.status = result.failed ? 'differs' : differing > 0 ? 'within thresholds' : 'same';
  return result;
}

const percent = (share) => `${(share * 100).toFixed(4)} %`;
const boxText = (box) => (box ? `${box.x},${box.y} ${box.width}x${box.height}` : '');

function main() {
  const { before, after, out, limits } = parseArgs(process.argv.slice(2));
  fs.mkdirSync(out, { recursive: true });
  const names = [...new Set([...pictures(before), ...pictures(after)])].sort();
  const results = names.map((name) => compareOne(name, { before, after }, out, limits));
  const failed = results.filter((r) => r.failed);
  const lines = [
    `# Screens: ${path.resolve(before)} against ${path.resolve(after)}`,
    '',
    `${results.length} pictures, ${failed.length} beyond the thresholds (${percent(limits.maxShare)} of the pixels, ` +
      `${limits.maxSpot} pixels in one ${SPOT} x ${SPOT} square).`,
    '',
    `| picture | status | differing pixels | share | most in a ${SPOT} px square | box (x,y wxh) |`,
    '| --- | --- | ---: | ---: | ---: | --- |',
    ...results.map(
      (r) =>
        `| ${r.name} | ${r.status} | ${r.differing ?? ''} | ${r.share === undefined ? '' : percent(r.share)} | ` +
        `${r.spot ?? ''} | ${boxText(r.box)} |`,
    ),
    '',
  ];
  fs.writeFileSync(path.join(out, 'report.md'), lines.join('\n'));
  fs.writeFileSync(path.join(out, 'report.json'), `${JSON.stringify({ before, after, limits, results }, null, 2)}\n`);
  process.stdout.write(lines.join('\n'));
  process.stdout.write(`report and diff pictures in ${path.resolve(out)}\n`);
  process.exit(failed.length ? 1 : 0);
}

main();
