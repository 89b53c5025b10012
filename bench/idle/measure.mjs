// Idle benchmark (run by bench/idle/run.sh): processor time that the program spends on
// screens nobody touches, against a bare WebKitGTK window showing a static page of the
// splash's pictures. For each screen, once it has settled, the CPU time of the web
// processes, the UI process (the program itself) and the X server is read from /proc
// over BENCH_IDLE_SECONDS (default 10) and printed as a share of one core.
// Screens: the login screen (also with the window minimised), the home screen (lesson
// list) and the lesson viewer with its video paused.
//   BENCH_IDLE_COMPOSITED=1  also runs the program with WebKit's compositing forced on
//                            (WEBKIT_FORCE_COMPOSITING_MODE), as it drew before it
//                            learned to leave compositing off without a GPU;
//   BENCH_IDLE_SUSPECTS=1    also measures each screen with one suspect switched off at
//                            a time by an injected style or script.
// Prints figures only; asserts nothing.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { freshHome, invoke, root, signInByApi, startDriver, until } from '../../e2e/shell/helpers.mjs';
import { APP, pageSteps } from '../../e2e/shell/pages.mjs';

const [program, bare] = process.argv.slice(2);
const SECONDS = Number(process.env.BENCH_IDLE_SECONDS || 10);
const SETTLE_MS = 3000;
const HZ = 100; // /proc counts processor time in hundredths of a second
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// --- processor time from /proc ---------------------------------------------------------

function stat(file) {
  try {
    const text = fs.readFileSync(file, 'utf8');
    return text.slice(text.lastIndexOf(')') + 2).split(' ');
  } catch {
    return null; // gone meanwhile
  }
}

function ticks(pid) {
  const f = stat(`/proc/${pid}/stat`);
  return f ? Number(f[11]) + Number(f[12]) : NaN; // utime + stime
}

function read(file) {
  try {
    return fs.readFileSync(file, 'utf8');
  } catch {
    return '';
  }
}

const pids = () => fs.readdirSync('/proc').filter((e) => /^\d+$/.test(e)).map(Number);
const nameOf = (pid) => read(`/proc/${pid}/comm`).trim();
const childrenOf = (pid) => pids().filter((p) => Number(stat(`/proc/${p}/stat`)?.[1]) === pid);

// The X server of this display.
function xServer() {
  const display = (process.env.DISPLAY || '').replace(/\.\d+$/, '');
  return pids().find((p) => {
    const argv = read(`/proc/${p}/cmdline`).split('\0');
    return path.basename(argv[0]) === 'Xvfb' && argv.includes(display);
  });
}

function processes(uiPid) {
  const kids = childrenOf(uiPid);
  const x = xServer();
  return {
    web: kids.filter((p) => nameOf(p).startsWith('WebKitWebProces')),
    ui: [uiPid],
    x: x ? [x] : [],
  };
}

// Whether a web process composites through Mesa's software rasteriser (its threads).
function composites(webPids) {
  return webPids.some((p) => {
    try {
      return fs.readdirSync(`/proc/${p}/task`).some((t) => read(`/proc/${p}/task/${t}/comm`).startsWith('llvmpipe'));
    } catch {
      return false;
    }
  });
}

// Share of one core used by each group of processes over the window.
async function cpu(groups) {
  const all = Object.values(groups).flat();
  const before = new Map(all.map((p) => [p, ticks(p)]));
  const t0 = process.hrtime.bigint();
  await sleep(SECONDS * 1000);
  const seconds = Number(process.hrtime.bigint() - t0) / 1e9;
  const out = {};
  for (const [name, list] of Object.entries(groups)) {
    const used = list.map((p) => ticks(p) - before.get(p)).filter(Number.isFinite);
    out[name] = (used.reduce((a, b) => a + b, 0) / HZ / seconds) * 100;
  }
  return out;
}

// The same, then how many frames the page renders a second (its animation-frame
// callbacks, counted over a few seconds after the processor time was read: counting
// makes frames of its own). Drawn without compositing, the web process paints every
// frame on its main thread; once that thread is busy, frames are dropped and its share
// stops growing, so its time per frame is the figure that compares.
async function cpuAndFrames(groups) {
  const out = await cpu(groups);
  const raf = "(window.__benchRaf ||= window.requestAnimationFrame.bind(window))";
  await js(`window.__benchFrames = 0;
    const count = () => { if (window.__benchFrames >= 0) { window.__benchFrames++; ${raf}(count); } };
    ${raf}(count);`);
  const t0 = process.hrtime.bigint();
  await sleep(3000);
  const n = await js('const n = window.__benchFrames; window.__benchFrames = -1; return n;');
  out.fps = n / (Number(process.hrtime.bigint() - t0) / 1e9);
  return out;
}

function report(name, figures, note = '') {
  const f = (v) => `${v.toFixed(0).padStart(4)} %`;
  let frames = '';
  if (figures.fps !== undefined) {
    const perFrame = figures.fps >= 1 ? `${((figures.web * 10) / figures.fps).toFixed(1).padStart(5)} ms` : '    -   ';
    frames = `   ${figures.fps.toFixed(0).padStart(3)} frames/s, web ${perFrame} a frame`;
  }
  console.log(`  ${name.padEnd(40)} web ${f(figures.web)}   ui ${f(figures.ui)}   X ${f(figures.x)}${frames}${note}`);
}

// --- the bare window -------------------------------------------------------------------

async function measureBare() {
  console.log('bare WebKitGTK window');
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'veyo-bench-idle-'));
  const child = spawn(bare, ['--root', root, '--page', '/bench/startup/static-splash.html'], {
    env: { ...process.env, HOME: home, NO_AT_BRIDGE: '1' },
    stdio: 'ignore',
  });
  await sleep(SETTLE_MS + 2000);
  report('static splash', await cpu(processes(child.pid)));
  child.kill('SIGTERM');
  await new Promise((r) => child.once('exit', r));
  await sleep(1500); // its helper processes follow it
  fs.rmSync(home, { recursive: true, force: true });
}

// --- the program -----------------------------------------------------------------------

// Suspects, each switched off alone by a style or a script injected into the page.
const SUSPECTS = [
  {
    name: 'every CSS animation paused',
    css: '*, *::before, *::after { animation-play-state: paused !important; }',
  },
  { name: 'filters removed (glows, brightness)', css: '*, *::before, *::after { filter: none !important; }' },
  {
    name: 'box and text shadows removed',
    css: '*, *::before, *::after { box-shadow: none !important; text-shadow: none !important; }',
  },
  {
    name: 'backdrop filters removed',
    css: '* { backdrop-filter: none !important; -webkit-backdrop-filter: none !important; }',
  },
  {
    name: 'animation-frame callbacks and timers stopped',
    script: `window.__bench = [window.requestAnimationFrame, window.setInterval, window.setTimeout];
      window.requestAnimationFrame = () => 0;
      window.setInterval = () => 0;
      window.setTimeout = () => 0;`,
    undo: '[window.requestAnimationFrame, window.setInterval, window.setTimeout] = window.__bench;',
  },
];

let driver;
const { js, exists, passSplash, videoPlaying } = pageSteps(() => driver);

async function withSuspect(suspect, fn) {
  if (suspect.css) {
    await js(
      `const s = document.createElement('style');
       s.id = 'bench-suspect';
       s.textContent = arguments[0];
       document.head.appendChild(s);`,
      suspect.css,
    );
  }
  if (suspect.script) await js(suspect.script);
  await sleep(1000);
  try {
    return await fn();
  } finally {
    if (suspect.css) await js("document.getElementById('bench-suspect')?.remove()");
    if (suspect.undo) await js(suspect.undo);
  }
}

async function measureScreen(name, uiPid) {
  await sleep(SETTLE_MS);
  const groups = processes(uiPid);
  report(name, await cpuAndFrames(groups), composites(groups.web) ? '   (composited, software GL)' : '');
  if (!process.env.BENCH_IDLE_SUSPECTS) return;
  for (const suspect of SUSPECTS) {
    await withSuspect(suspect, async () => report(`  ${suspect.name}`, await cpuAndFrames(processes(uiPid))));
  }
}

// Our program: the process of that name running in our fresh home (other runs on the
// machine may run the same program meanwhile).
function programPid(home) {
  const name = path.basename(program).slice(0, 15);
  return pids().find((p) => nameOf(p) === name && read(`/proc/${p}/environ`).split('\0').includes(`HOME=${home}`));
}

async function measureProgram(title, env) {
  console.log(title);
  const saved = { ...process.env };
  Object.assign(process.env, env);
  const h = freshHome();
  const session = await startDriver(h, program);
  Object.keys(process.env).forEach((k) => k in saved || delete process.env[k]);
  driver = session.driver;
  try {
    await driver.get(`${APP}/`);
    const uiPid = await until(() => programPid(h.home), 10000, 'the program to start');
    await passSplash();
    await until(() => exists('[data-screen="login"]'), 20000, 'the login screen');
    await measureScreen('login screen', uiPid);
    // WebKit tells the page it is hidden while the window is minimised.
    await invoke(driver, 'plugin:window|minimize', { label: 'main' });
    await sleep(SETTLE_MS);
    report(
      'login screen, window minimised',
      await cpu(processes(uiPid)),
      `   (page ${await js('return document.visibilityState')})`,
    );
    await invoke(driver, 'plugin:window|set_focus', { label: 'main' });

    await signInByApi(driver);
    await passSplash();
    await until(() => exists('[data-screen="home"] .lesson-table__row'), 20000, 'the lesson list');
    await measureScreen('home screen, lesson list', uiPid);

    await driver.get(`${APP}/menu-info/bh-101`);
    await passSplash();
    await videoPlaying();
    await js('document.querySelector(\'[data-testid="stage-video"]\').pause()');
    await until(async () => !(await exists('[data-testid="media-overlay"]')), 10000, 'the loading overlay to go');
    await measureScreen('lesson viewer, video paused', uiPid);
  } finally {
    await session.stop();
  }
}

const load = () => os.loadavg()[0].toFixed(1);
console.log(`share of one core over ${SECONDS} s (100 % = one core busy); load average ${load()} at start`);
await measureBare();
await measureProgram('program', {});
if (process.env.BENCH_IDLE_COMPOSITED) {
  await measureProgram('program, compositing forced on (WEBKIT_FORCE_COMPOSITING_MODE=1)', {
    WEBKIT_FORCE_COMPOSITING_MODE: '1',
  });
}
console.log(`load average ${load()} at the end`);
