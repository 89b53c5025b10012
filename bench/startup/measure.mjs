// Start-up benchmark: process start to the window shown and to the page's first script,
// median of N runs, our program against a bare WebKitGTK window showing the same page.
// Prints figures only; asserts nothing.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { StepLog, printMainThreadTime, printStepMedians, stepLine } from './steps.mjs';

const [ours, bare, runsArg] = process.argv.slice(2);
const runs = Number(runsArg || 10);

function rssKiB(pid) {
  try {
    const m = /VmRSS:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
    return m ? Number(m[1]) : NaN;
  } catch {
    return NaN;
  }
}

function once(binary, home) {
  return new Promise((resolve, reject) => {
    const t0 = process.hrtime.bigint();
    const env = { ...process.env, HOME: home, VEYO_BENCH_MARKS: '1', NO_AT_BRIDGE: '1' };
    const child = spawn(binary, [], { env, stdio: ['ignore', 'pipe', 'ignore'] });
    const marks = {};
    const log = new StepLog(t0);
    marks.steps = log.steps;
    let buf = '';
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`${path.basename(binary)}: no marks within 30 s`));
    }, 30000);
    child.stdout.on('data', (d) => {
      const now = Number(process.hrtime.bigint() - t0) / 1e6;
      buf += d;
      log.feed(d.toString());
      for (const name of ['window-shown', 'first-script']) {
        if (marks[name] === undefined && buf.includes(`bench-mark ${name}`)) marks[name] = now;
      }
      if (marks['window-shown'] !== undefined && marks['first-script'] !== undefined && marks.rss === undefined) {
        marks.rss = rssKiB(child.pid);
        clearTimeout(timer);
        child.kill('SIGKILL');
      }
    });
    child.on('exit', () => {
      clearTimeout(timer);
      if (marks.rss === undefined) reject(new Error(`${path.basename(binary)} ended early`));
      // Give WebKit's helper processes a moment to follow their parent.
      else setTimeout(() => resolve(marks), 1500);
    });
  });
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const home = fs.mkdtempSync(path.join(os.tmpdir(), 'veyo-bench-'));
const results = { ours: [], bare: [] };
// Interleaved, so drift of the machine hits both alike; one warm-up each first.
await once(ours, home);
await once(bare, home);
for (let i = 0; i < runs; i++) {
  results.ours.push(await once(ours, home));
  results.bare.push(await once(bare, home));
}
for (const key of ['window-shown', 'first-script']) {
  const a = median(results.ours.map((r) => r[key]));
  const b = median(results.bare.map((r) => r[key]));
  console.log(`${key.padEnd(13)} ours ${a.toFixed(0).padStart(5)} ms   bare ${b.toFixed(0).padStart(5)} ms   ratio ${(a / b).toFixed(2)}x`);
}
console.log('program start-up steps, per run (ms from process start):');
results.ours.forEach((r, i) => console.log(`  run ${String(i + 1).padStart(2)}: ${stepLine(r.steps)}`));
printStepMedians(results.ours.map((r) => r.steps));
console.log('bare window steps:');
printStepMedians(results.bare.map((r) => r.steps));
printMainThreadTime(results.ours.map((r) => r.steps), results.bare.map((r) => r.steps));
console.log(`rss at first script: ours ${(median(results.ours.map((r) => r.rss)) / 1024).toFixed(1)} MiB, bare ${(median(results.bare.map((r) => r.rss)) / 1024).toFixed(1)} MiB (main process only)`);
console.log(`(median of ${runs} runs each)`);
fs.rmSync(home, { recursive: true, force: true });
