// The program's own start-up steps, as it reports them with VEYO_BENCH_MARKS set: lines
// "bench-step <name> <start ns> <end ns> <cpu ns> <waited ns>" on the monotonic clock,
// which is also the clock of process.hrtime, so each step is placed against the moment the
// bench started the process; cpu and waited are the marking thread's processor time and
// its wait for a processor at the step's end.

export class StepLog {
  constructor(t0) {
    this.t0 = t0; // process.hrtime.bigint() just before the spawn
    this.steps = new Map();
    this.rest = '';
  }

  // Feeds a piece of the program's standard output.
  feed(chunk) {
    const lines = (this.rest + chunk).split('\n');
    this.rest = lines.pop();
    for (const line of lines) {
      const m = /^bench-step (\S+) (\d+) (\d+) (\d+) (\d+)$/.exec(line.trim());
      if (!m || this.steps.has(m[1])) continue;
      const ms = (ns) => Number(BigInt(ns) - this.t0) / 1e6;
      this.steps.set(m[1], { start: ms(m[2]), end: ms(m[3]), cpu: Number(m[4]) / 1e6, waited: Number(m[5]) / 1e6 });
    }
  }
}

const fmt = (x) => x.toFixed(0);

// "name start-end" per step, in the order they started; a step without length is a point.
export function stepLine(steps) {
  return [...steps.entries()]
    .sort((a, b) => a[1].start - b[1].start)
    .map(([name, s]) => (s.end - s.start < 0.5 ? `${name} @${fmt(s.start)}` : `${name} ${fmt(s.start)}-${fmt(s.end)}`))
    .join('  ');
}

const median = (xs) => {
  const s = xs.filter((x) => Number.isFinite(x)).sort((a, b) => a - b);
  if (s.length === 0) return NaN;
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

// Medians over the runs: when each step started and ended, and how long it took (ms from
// the process start).
export function printStepMedians(runs, indent = '  ') {
  const names = new Map();
  for (const steps of runs) for (const [name, s] of steps) if (!names.has(name)) names.set(name, s.start);
  const order = [...names.keys()].sort(
    (a, b) => median(runs.map((r) => r.get(a)?.start)) - median(runs.map((r) => r.get(b)?.start)),
  );
  console.log(`${indent}${'step'.padEnd(12)} ${'start'.padStart(6)} ${'end'.padStart(6)} ${'took'.padStart(6)}   (medians, ms from process start)`);
  for (const name of order) {
    const pick = (f) => median(runs.map((r) => (r.has(name) ? f(r.get(name)) : NaN)));
    console.log(
      `${indent}${name.padEnd(12)} ${fmt(pick((s) => s.start)).padStart(6)} ${fmt(pick((s) => s.end)).padStart(6)} ${fmt(pick((s) => s.end - s.start)).padStart(6)}`,
    );
  }
}

// The main thread's processor time and its wait for a processor when the window was
// shown, ours against the bare window's: on a busy machine the wait grows while the
// processor time stays, so a slower start with the same processor time is the machine's.
export function printMainThreadTime(ours, bare, step = 'show') {
  const pick = (runs, key) => median(runs.map((r) => r.get(step)?.[key]));
  const line = (what, runs) =>
    `  ${what.padEnd(5)} processor ${fmt(pick(runs, 'cpu')).padStart(5)} ms, waiting for one ${fmt(pick(runs, 'waited')).padStart(5)} ms`;
  console.log(`main thread by the end of '${step}' (medians):`);
  console.log(line('ours', ours));
  console.log(line('bare', bare));
  console.log(`  processor time ratio ${(pick(ours, 'cpu') / pick(bare, 'cpu')).toFixed(2)}x`);
}
