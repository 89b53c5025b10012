// Start-up benchmark of the real program with the built front end, read off the screen
// itself: the X server's framebuffer (Xvfb -fbdir) is sampled every few milliseconds
// from process start. Figures, medians of N runs:
//   - first painted frame: the first frame that is not one plain colour (the splash
//     for ours; for the bare WebKitGTK window, a static page of the splash's pictures);
//   - login ready: from when the screen no longer changes but for the form's small
//     animations (the login screen stands, splash gone, fields take typing);
//   - blank frames: frames of one plain colour (black included) seen between the first
//     painted frame and the login screen.
// Prints figures only; asserts nothing.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { StepLog, printMainThreadTime, printStepMedians, stepLine } from './steps.mjs';

const [ours, bare, staticRoot, staticPage, fbFile, runsArg] = process.argv.slice(2);
const runs = Number(runsArg || 10);
const POLL_MS = 4;
const OURS_WINDOW_MS = 10_000; // the splash opens by itself 5 s after launch
const BARE_WINDOW_MS = 4_000;

// --- the framebuffer ------------------------------------------------------------------

function openFramebuffer(file) {
  const fd = fs.openSync(file, 'r');
  const head = Buffer.alloc(100);
  fs.readSync(fd, head, 0, 100, 0);
  const field = (i) => head.readUInt32BE(i * 4);
  const fb = {
    fd,
    headerSize: field(0),
    width: field(4),
    height: field(5),
    bitsPerPixel: field(11),
    bytesPerLine: field(12),
    ncolors: field(19),
  };
  if (fb.bitsPerPixel !== 32) throw new Error(`expected a 32-bit framebuffer, got ${fb.bitsPerPixel}`);
  fb.pixels = fb.headerSize + fb.ncolors * 12;
  // A grid of rows and columns; each sample is one pixel's 0xRRGGBB.
  fb.rows = Array.from({ length: 18 }, (_, i) => Math.floor(((i + 0.5) * fb.height) / 18));
  fb.cols = Array.from({ length: 32 }, (_, i) => Math.floor(((i + 0.5) * fb.width) / 32));
  fb.line = Buffer.alloc(fb.bytesPerLine);
  return fb;
}

function sample(fb) {
  const out = new Uint32Array(fb.rows.length * fb.cols.length);
  let k = 0;
  for (const y of fb.rows) {
    fs.readSync(fb.fd, fb.line, 0, fb.bytesPerLine, fb.pixels + y * fb.bytesPerLine);
    for (const x of fb.cols) {
      const o = x * 4; // B, G, R, unused
      out[k++] = (fb.line[o + 2] << 16) | (fb.line[o + 1] << 8) | fb.line[o];
    }
  }
  return out;
}

// One plain colour: at least 98 % of the samples alike (the pointer may cover one).
function isPlain(frame) {
  const counts = new Map();
  let best = 0;
  for (const c of frame) {
    const n = (counts.get(c) || 0) + 1;
    counts.set(c, n);
    if (n > best) best = n;
  }
  return best >= frame.length * 0.98;
}

function close(a, b) {
  const d = (s) => Math.abs(((a >> s) & 255) - ((b >> s) & 255));
  return d(16) + d(8) + d(0) <= 48;
}

// The same screen as `ref` but for small animated parts.
function matches(frame, ref) {
  let same = 0;
  for (let i = 0; i < frame.length; i++) if (close(frame[i], ref[i])) same++;
  return same >= frame.length * 0.95;
}

// --- one run ---------------------------------------------------------------------------

function once(binary, args, home, fb, windowMs) {
  return new Promise((resolve) => {
    const frames = [];
    const t0 = process.hrtime.bigint();
    const env = { ...process.env, HOME: home, NO_AT_BRIDGE: '1', VEYO_BENCH_MARKS: '1' };
    const child = spawn(binary, args, { env, stdio: ['ignore', 'pipe', 'ignore'] });
    const log = new StepLog(t0);
    frames.steps = log.steps;
    child.stdout.on('data', (d) => log.feed(d.toString()));
    const tick = () => {
      const t = Number(process.hrtime.bigint() - t0) / 1e6;
      frames.push({ t, px: sample(fb) });
      if (t < windowMs) setTimeout(tick, POLL_MS);
      else {
        child.kill('SIGKILL');
        // WebKit's helper processes follow their parent after a moment.
        setTimeout(() => resolve(frames), 1500);
      }
    };
    tick();
  });
}

const SPLASH_SETTLED_MS = 3500;

function mostly(frame, ref) {
  let same = 0;
  for (let i = 0; i < frame.length; i++) if (close(frame[i], ref[i])) same++;
  return same / frame.length;
}

// Prints where the screen changed kind, for looking into one run.
function timeline(frames, refs) {
  let last = '';
  for (const f of frames) {
    const kind = isPlain(f.px)
      ? `plain #${f.px[0].toString(16).padStart(6, '0')}`
      : Object.entries(refs)
          .map(([name, ref]) => `${name} ${(mostly(f.px, ref) * 100).toFixed(0)}%`)
          .join(', ');
    const coarse = kind.replace(/(\d)\d%/g, '$10%');
    if (coarse !== last) console.log(`  ${f.t.toFixed(0).padStart(6)} ms  ${kind}`);
    last = coarse;
  }
}

// The first frame that is mostly the page's own settled picture.
function firstPainted(frames, ref) {
  return frames.find((f) => !isPlain(f.px) && mostly(f.px, ref) >= 0.8);
}

function analyse(frames, withLogin) {
  const settled = withLogin
    ? frames.find((f) => f.t >= SPLASH_SETTLED_MS) ?? frames[frames.length - 1]
    : frames[frames.length - 1];
  const first = firstPainted(frames, settled.px);
  const result = { firstPaint: first ? first.t : NaN, steps: frames.steps };
  if (process.env.BENCH_DEBUG) {
    console.log(withLogin ? 'ours:' : 'bare:');
    timeline(frames, withLogin ? { splash: settled.px, login: frames[frames.length - 1].px } : { page: settled.px });
  }
  if (!withLogin || !first) return result;
  const ref = frames[frames.length - 1].px;
  let ready = frames.length - 1;
  while (ready > 0 && matches(frames[ready - 1].px, ref)) ready--;
  result.loginReady = frames[ready].t;
  // Plain frames between the first painted one and the login screen, with how long
  // the screen stayed plain.
  let plainMs = 0;
  let plainFrames = 0;
  for (let i = frames.indexOf(first); i < ready; i++) {
    if (isPlain(frames[i].px)) {
      if (!plainFrames) result.blankAt = frames[i].t;
      plainFrames++;
      plainMs += frames[i + 1].t - frames[i].t;
    }
  }
  result.blankFrames = plainFrames;
  result.blankMs = plainMs;
  result.finalPlain = isPlain(ref);
  return result;
}

const median = (xs) => {
  const s = xs.filter((x) => Number.isFinite(x)).sort((a, b) => a - b);
  if (s.length === 0) return NaN;
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const fb = openFramebuffer(fbFile);
const home = fs.mkdtempSync(path.join(os.tmpdir(), 'veyo-bench-fe-'));
const bareArgs = ['--root', staticRoot, '--page', staticPage];
const results = { ours: [], bare: [] };
// One warm-up each, then interleaved so drift of the machine hits both alike.
await once(ours, [], home, fb, OURS_WINDOW_MS);
await once(bare, bareArgs, home, fb, BARE_WINDOW_MS);
for (let i = 0; i < runs; i++) {
  results.ours.push(analyse(await once(ours, [], home, fb, OURS_WINDOW_MS), true));
  results.bare.push(analyse(await once(bare, bareArgs, home, fb, BARE_WINDOW_MS), false));
}

const a = median(results.ours.map((r) => r.firstPaint));
const b = median(results.bare.map((r) => r.firstPaint));
console.log(`first painted frame   ours ${a.toFixed(0).padStart(5)} ms   bare ${b.toFixed(0).padStart(5)} ms   ratio ${(a / b).toFixed(2)}x`);
console.log(`login screen ready    ours ${median(results.ours.map((r) => r.loginReady)).toFixed(0).padStart(5)} ms   (the splash opens by itself 5000 ms after launch)`);
const withBlank = results.ours.filter((r) => r.blankFrames > 0);
console.log(
  `blank frames between splash and login: in ${withBlank.length} of ${runs} runs; ` +
    `plain for median ${median(results.ours.map((r) => r.blankMs)).toFixed(0)} ms, ` +
    `longest ${Math.max(...results.ours.map((r) => r.blankMs)).toFixed(0)} ms`,
);
console.log('program start-up steps, per run (ms from process start; paint = first painted frame):');
results.ours.forEach((r, i) =>
  console.log(
    `  run ${String(i + 1).padStart(2)}: ${stepLine(r.steps)}  paint @${r.firstPaint.toFixed(0)}` +
      (r.blankFrames ? `  blank ${r.blankMs.toFixed(0)} ms from @${r.blankAt.toFixed(0)}` : ''),
  ),
);
printStepMedians(results.ours.map((r) => r.steps));
console.log('bare window steps:');
printStepMedians(results.bare.map((r) => r.steps));
printMainThreadTime(results.ours.map((r) => r.steps), results.bare.map((r) => r.steps));
if (results.ours.some((r) => r.finalPlain)) console.log('warning: a run ended on a plain screen');
console.log(`(median of ${runs} runs each, screen sampled every ${POLL_MS} ms)`);
fs.rmSync(home, { recursive: true, force: true });
