'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const path = require('node:path');
const readline = require('node:readline');

const SERVER = path.join(__dirname, '..', 'server.js');

function run(args) {
  const child = spawn(process.execPath, [SERVER, ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  return { child, exited };
}

test('the command line prints the one line harnesses read, and stops on SIGTERM', async () => {
  const { child, exited } = run(['--port', '0', '--test-mode']);
  const line = await new Promise((resolve, reject) => {
    readline.createInterface({ input: child.stdout }).once('line', resolve);
    child.once('exit', () => reject(new Error('exited before listening')));
  });
  const m = /^stand-in service listening on (http:\/\/127\.0\.0\.1:(\d+))$/.exec(line);
  assert.ok(m, line);
  assert.notEqual(m[2], '0');
  const r = await fetch(`${m[1]}/__test__/config`);
  assert.equal(r.status, 200);
  child.kill('SIGTERM');
  assert.equal(await exited, 0);
});

test('a bad argument stops the command with a message and code 2', async () => {
  for (const args of [['--port', 'abc'], ['--bogus'], ['--static']]) {
    const { child, exited } = run(args);
    let err = '';
    child.stderr.on('data', (d) => { err += d; });
    assert.equal(await exited, 2, args.join(' '));
    assert.match(err, /^error: /);
  }
});
