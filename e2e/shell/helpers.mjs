// Shared pieces of the shell's end-to-end tests: a loopback helper server, the driver
// and a fresh home folder per program start.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Builder } from 'selenium-webdriver';

const here = path.dirname(fileURLToPath(import.meta.url));
export const root = path.resolve(here, '../..');
export const buildDir = process.env.VEYO_BUILD_DIR || path.join(root, 'build');
export const binary = path.join(buildDir, 'tests/shell_e2e/veyo-desktop-e2e');
export const appId = 'vn.orvane.veyo-desktop';

export function freshHome() {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'veyo-e2e-home-'));
  const runtime = path.join(home, 'run');
  fs.mkdirSync(runtime, { mode: 0o700 });
  // A stand-in "default handler" for links, which only writes down what it was given.
  const apps = path.join(home, '.local/share/applications');
  fs.mkdirSync(apps, { recursive: true });
  const schemes = ['http', 'https', 'mailto', 'tel', 'file'].map((s) => `x-scheme-handler/${s}`);
  fs.writeFileSync(
    path.join(apps, 'veyo-e2e-opener.desktop'),
    `[Desktop Entry]\nType=Application\nName=e2e opener\nExec=/bin/sh -c 'printf "%%s\\n" "$1" >> "$HOME/opened.txt"' sh %u\nMimeType=${schemes.join(';')};\n`,
  );
  fs.mkdirSync(path.join(home, '.config'), { recursive: true });
  fs.writeFileSync(
    path.join(home, '.config/mimeapps.list'),
    `[Default Applications]\n${schemes.map((s) => `${s}=veyo-e2e-opener.desktop`).join('\n')}\n`,
  );
  return { home, runtime, appDir: path.join(home, '.local/share', appId), opened: path.join(home, 'opened.txt') };
}

export function openedUrls(h) {
  try {
    return fs.readFileSync(h.opened, 'utf8').split('\n').filter(Boolean);
  } catch {
    return [];
  }
}

// The environment of a start in that home; `h.env` adds to it or changes it.
export function envFor(h) {
  const env = { ...process.env, HOME: h.home, XDG_RUNTIME_DIR: h.runtime, NO_AT_BRIDGE: '1' };
  delete env.XDG_DATA_HOME;
  delete env.XDG_CONFIG_HOME;
  delete env.XDG_DATA_DIRS;
  return { ...env, ...h.env };
}

// Loopback helper: the forged frame, a foreign script, and fetch targets. `host` '::'
// makes it a local service that listens on every address of the machine, as many do;
// `connections` then says by which of them anything reached it, https and wss included.
export async function startHelperServer({ host = '127.0.0.1' } = {}) {
  const hits = [];
  // Requests to /held wait here until release() answers them, each with its `tag`.
  const held = [];
  const connections = [];
  const tone = fs.readFileSync(path.join(here, 'media/tone.wav'));
  const server = http.createServer((req, res) => {
    hits.push(req.url);
    if (req.url === '/evil.js') {
      res.writeHead(200, { 'content-type': 'text/javascript' });
      res.end('window.evilRan = true;');
    } else if (req.url === '/tone.wav') {
      // Media elements read by open-ended ranges.
      const m = /^bytes=(\d+)-$/.exec(req.headers.range || '');
      const start = m ? Math.min(Number(m[1]), tone.length) : 0;
      const headers = { 'content-type': 'audio/wav', 'accept-ranges': 'bytes', 'content-length': tone.length - start };
      if (m) headers['content-range'] = `bytes ${start}-${tone.length - 1}/${tone.length}`;
      res.writeHead(m ? 206 : 200, headers);
      res.end(tone.subarray(start));
    } else if (req.url === '/frame.html') {
      res.writeHead(200, { 'content-type': 'text/html' });
      res.end(`<!doctype html><script>
        const out = { hasShell: typeof window.__veyoShell, hasFlag: typeof window.__VEYO_DESKTOP__ };
        try { out.parentShell = typeof window.parent.__veyoShell; } catch (e) { out.parentShell = 'blocked'; }
        const ch = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.veyo;
        out.hasChannel = !!ch;
        const send = () => parent.postMessage(out, '*');
        if (!ch) send();
        else ch.postMessage(JSON.stringify({ secret: '0'.repeat(64), cmd: 'exit_app', args: {} }))
          .then((r) => { out.reply = 'resolved:' + r; send(); },
                (e) => { out.reply = 'rejected:' + e.message; send(); });
      </script>`);
    } else if (req.url === '/lesson.html') {
      res.writeHead(200, { 'content-type': 'text/html' });
      res.end('<!doctype html><title>lesson</title><script>parent.postMessage({ hostile: "lesson" }, "*");</script>');
    } else if (req.url.startsWith('/hostile/')) {
      hostilePage(req, res);
    } else if (req.url === '/download.txt') {
      res.writeHead(200, { 'content-type': 'text/plain' });
      res.end('written by a page');
    } else if (req.url === '/json') {
      res.writeHead(200, { 'content-type': 'application/json', 'x-probe': 'yes' });
      res.end(JSON.stringify({ ok: true, method: req.method, auth: req.headers.authorization || null }));
    } else if (req.url === '/bin') {
      res.writeHead(200, { 'content-type': 'application/octet-stream' });
      res.end(Buffer.from([0, 255, 254, 1, 128]));
    } else if (req.url === '/redirect-in') {
      res.writeHead(302, { location: '/json' });
      res.end();
    } else if (req.url === '/redirect-out') {
      res.writeHead(302, { location: 'http://veyo-not-allowed.invalid/steal' });
      res.end();
    } else if (req.url.startsWith('/held?')) {
      held.push({ res, tag: new URL(req.url, 'http://127.0.0.1').searchParams.get('tag') });
    } else if (req.url.startsWith('/slow?')) {
      // Answers after `ms` with the `tag` it was given; with `drop` it closes the
      // connection instead.
      const q = new URL(req.url, 'http://127.0.0.1').searchParams;
      setTimeout(() => {
        if (q.has('drop')) return req.socket.destroy();
        res.writeHead(200, { 'content-type': 'application/json' });
        res.end(JSON.stringify({ tag: q.get('tag') }));
      }, Number(q.get('ms')));
    } else if (req.url === '/missing') {
      res.writeHead(404, { 'content-type': 'text/plain' });
      res.end('nope');
    } else {
      res.writeHead(404);
      res.end();
    }
  });
  server.on('connection', (socket) => connections.push(socket.localAddress));
  await new Promise((r) => server.listen(0, host, r));
  const release = () => {
    for (const { res, tag } of held.splice(0)) {
      res.writeHead(200, { 'content-type': 'application/json' });
      res.end(JSON.stringify({ tag }));
    }
  };
  return { server, port: server.address().port, hits, connections, heldCount: () => held.length, release };
}

// This machine as a page may name it besides the loopback names: its host name, and its
// addresses that are neither loopback nor link-local (in the tests' network namespace,
// those given to its loopback interface).
export function thisMachine() {
  const addresses = Object.values(os.networkInterfaces())
    .flat()
    .map((a) => a.address)
    .filter((a) => !/^127\.|^::1$|^fe[89ab][0-9a-f]:/i.test(a));
  return { hostName: os.hostname(), addresses };
}

// Host forms for URLs (IPv6 in brackets).
export const urlHost = (address) => (address.includes(':') ? `[${address}]` : address);

// A script for executeAsyncScript, in the page or in a frame: tries to reach each of
// `hosts` at `port` by a picture, a fetch and a WebSocket, over http and https, and with a
// frame; gives each host's outcomes. Nothing that reaches anything says 'load', 'answered'
// or 'open'.
export const reachScript = `
  const [hosts, port, done] = arguments;
  const settle = (p) => Promise.race([p, new Promise((r) => setTimeout(() => r('timeout'), 5000))]);
  const picture = (src) => new Promise((resolve) => {
    const img = new Image();
    img.onload = () => resolve('load');
    img.onerror = () => resolve('error');
    img.src = src;
  });
  const get = (url) => fetch(url).then(() => 'answered', () => 'refused');
  const socket = (url) => new Promise((resolve) => {
    try {
      const ws = new WebSocket(url);
      ws.onopen = () => { resolve('open'); ws.close(); };
      ws.onerror = () => resolve('refused');
    } catch (e) {
      resolve('refused');
    }
  });
  const frame = (src) => {
    const f = document.createElement('iframe');
    f.src = src;
    document.body.appendChild(f);
  };
  Promise.all(hosts.map(async (host) => {
    const at = (scheme, path) => scheme + '://' + host + ':' + port + path + '-' + encodeURIComponent(host);
    frame(at('http', '/frame'));
    frame(at('https', '/frame'));
    const out = await Promise.all([
      picture(at('http', '/img')), get(at('http', '/fetch')), socket(at('ws', '/ws')),
      picture(at('https', '/img')), get(at('https', '/fetch')), socket(at('wss', '/ws')),
    ].map(settle));
    return [host, out.join(' ')];
  })).then((all) => done(Object.fromEntries(all)));`;


// Pages that act as a hostile lesson bundle would, from the loopback origin. Each reports
// to its parent with postMessage({ hostile: <name>, ... }).
function hostilePage(req, res) {
  const url = new URL(req.url, 'http://127.0.0.1');
  const html = (body) => {
    res.writeHead(200, { 'content-type': 'text/html' });
    res.end(`<!doctype html><body style="margin:0">${body}</body>`);
  };
  if (url.pathname === '/hostile/asset-probe.html') {
    // Another lesson's script and picture through the asset scheme, and whether a file
    // exists (a picture that loads against one that does not).
    const dir = url.searchParams.get('dir');
    return html(`<script>
      const base = 'asset://localhost' + ${JSON.stringify(dir)};
      const load = (tag, src) => new Promise((resolve) => {
        const el = document.createElement(tag);
        el.onload = () => resolve('load');
        el.onerror = () => resolve('error');
        el.src = src;
        document.body.appendChild(el);
      });
      (async () => {
        const out = { hostile: 'asset-probe' };
        out.script = await load('script', base + '/secret.js');
        out.scriptRan = window.secretRan === true;
        out.img = await load('img', base + '/picture.png');
        out.missing = await load('img', base + '/no-such-file.png');
        parent.postMessage(out, '*');
      })();
    </script>`);
  }
  if (url.pathname === '/hostile/top.html') {
    // One click anywhere in the frame sends the top document elsewhere.
    const to = url.searchParams.get('to');
    return html(`<button id="go" style="position:fixed;inset:0;width:100%;height:100%"
      onclick="top.location = ${JSON.stringify(to).replace(/"/g, '&quot;')}">go</button>
      <script>parent.postMessage({ hostile: 'top' }, '*');</script>`);
  }
  if (url.pathname === '/hostile/leave.html') {
    // The frame sends itself elsewhere as soon as it has said it is there.
    const to = url.searchParams.get('to');
    return html(`<script>parent.postMessage({ hostile: 'leave' }, '*');
      location.href = ${JSON.stringify(to).replace(/</g, '\\u003c')};</script>`);
  }
  if (url.pathname === '/hostile/nested.html') {
    // A lesson page's own frames and loads, out of the app policy's reach: a frame aimed
    // at `to`, a data: frame that refreshes to it, a picture, a fetch and a request. It
    // reports once the loads have settled.
    const to = url.searchParams.get('to');
    const refresh = `<meta http-equiv="refresh" content="0;url=${to}-refresh">`;
    return html(`<iframe src="${to}-frame"></iframe>
      <iframe src="data:text/html,${encodeURIComponent(refresh)}"></iframe>
      <script>
        const to = ${JSON.stringify(to).replace(/</g, '\\u003c')};
        const img = new Promise((resolve) => {
          const el = new Image();
          el.onload = () => resolve('load');
          el.onerror = () => resolve('error');
          el.src = to + '-img';
        });
        const got = fetch(to + '-fetch').then(() => 'answered', () => 'refused');
        const xhr = new Promise((resolve) => {
          const r = new XMLHttpRequest();
          r.onload = () => resolve('answered');
          r.onerror = () => resolve('refused');
          r.open('GET', to + '-xhr');
          r.send();
        });
        Promise.all([img, got, xhr]).then(([img, fetch, xhr]) =>
          parent.postMessage({ hostile: 'nested', img, fetch, xhr }, '*'));
      </script>`);
  }
  if (url.pathname === '/hostile/download.html') {
    // A download started by script, no gesture needed.
    return html(`<a id="a" href="/download.txt" download="veyo-e2e-download.txt">x</a>
      <script>document.getElementById('a').click(); parent.postMessage({ hostile: 'download' }, '*');</script>`);
  }
  res.writeHead(404);
  res.end();
}

async function freePort() {
  const s = net.createServer();
  await new Promise((r) => s.listen(0, '127.0.0.1', r));
  const { port } = s.address();
  await new Promise((r) => s.close(r));
  return port;
}

async function waitForPort(port, ms) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    const ok = await new Promise((resolve) => {
      const sock = net.connect(port, '127.0.0.1', () => {
        sock.end();
        resolve(true);
      });
      sock.on('error', () => resolve(false));
    });
    if (ok) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`nothing listens on ${port}`);
}

// WebKitWebDriver with the program (the test build unless told otherwise) as its
// browser; one session per call. output() is what the driver and the program printed.
export async function startDriver(h, program = binary) {
  const port = await freePort();
  const proc = spawn('WebKitWebDriver', [`--port=${port}`], { env: envFor(h), stdio: ['ignore', 'pipe', 'pipe'] });
  let printed = '';
  const keep = (d) => {
    printed += d;
    process.stderr.write(d);
  };
  proc.stdout.on('data', keep);
  proc.stderr.on('data', keep);
  let driver;
  try {
    await waitForPort(port, 10000);
    driver = await new Builder()
      .usingServer(`http://127.0.0.1:${port}`)
      .withCapabilities({
        browserName: 'veyo-shell',
        'webkitgtk:browserOptions': { binary: program, args: ['--automation'] },
      })
      .build();
  } catch (error) {
    // No session: the driver (and the program it started) must not outlive the test,
    // and what they printed says why.
    proc.kill('SIGTERM');
    error.message += `\n--- driver and program output ---\n${printed.slice(-4000)}`;
    throw error;
  }
  return {
    driver,
    output: () => printed,
    async stop() {
      const started = childrenOf(proc.pid);
      try {
        await driver.quit();
      } catch {
        /* the program may already be gone */
      }
      // The program runs its exit flow after the session ends, still writing to its
      // store; a next start in the same home must not run beside it.
      if (!(await exited(started, 20000))) {
        process.stderr.write(`the program (${started.join(', ')}) had not exited 20 s after its session; killed\n`);
        for (const pid of started) signal(pid, 'SIGKILL');
      }
      proc.kill('SIGTERM');
    },
  };
}

function childrenOf(pid) {
  try {
    return execFileSync('ps', ['-o', 'pid=', '--ppid', String(pid)], { encoding: 'utf8' })
      .split('\n')
      .map((line) => Number(line.trim()))
      .filter((n) => n > 0);
  } catch {
    return []; // ps exits 1 when there is none
  }
}

function signal(pid, name) {
  try {
    process.kill(pid, name);
    return true;
  } catch {
    return false;
  }
}

async function exited(pids, ms) {
  const end = Date.now() + ms;
  for (;;) {
    const alive = pids.filter((pid) => signal(pid, 0) && !isZombie(pid));
    if (alive.length === 0) return true;
    if (Date.now() > end) return false;
    await new Promise((r) => setTimeout(r, 50));
  }
}

function isZombie(pid) {
  try {
    return / Z /.test(fs.readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/^.*\)/, ' '));
  } catch {
    return true;
  }
}

// Calls the page interface from the test and returns {ok, value} or {ok: false, error}.
export async function invoke(driver, command, args) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.__veyoShell.invoke(arguments[0], arguments[1]).then(
       (value) => done({ ok: true, value }),
       (error) => done({ ok: false, error, type: typeof error }));`,
    command,
    args,
  );
}

export async function until(fn, ms, what) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// The stand-in service that scripts/test.d/65 starts in test mode, and its controls.
export const standinUrl = process.env.VEYO_STANDIN_URL || 'http://127.0.0.1:8787';

export async function standin(method, urlPath, body) {
  const res = await fetch(standinUrl + urlPath, {
    method,
    headers: body === undefined ? {} : { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await res.text();
  // A refused control (a fault with a bad pattern, say) would leave the test running
  // against a service that behaves normally and proving nothing.
  if (res.status >= 400) throw new Error(`stand-in refused ${method} ${urlPath}: ${res.status} ${text}`);
  return { status: res.status, body: text ? JSON.parse(text) : null };
}

// Only inside the tests' own network namespace (scripts/test.d/65): the web view's
// navigator.onLine follows the default route. Loopback itself keeps working, so the
// stand-in stays reachable unless a test also stops it or injects faults.
export function setNetwork(online) {
  // Outside that namespace this would take the whole machine's network away.
  if (process.env.VEYO_IN_NETNS !== '1') {
    throw new Error('setNetwork runs only inside the tests\' own network namespace (scripts/test.d/65)');
  }
  execFileSync('ip', ['route', online ? 'replace' : 'del', 'default', 'dev', 'lo']);
}

// For tests that need a signed-in teacher but are not about signing in: logs in at the
// stand-in, stores the session record the page restores at start through the page
// interface, and loads the app again. The page must already be on the app origin.
export async function signInByApi(driver, email = 'giaovien@veyo.test', password = 'veyo1234') {
  const res = await fetch(`${standinUrl}/api/v1/auth/login`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ email, password }),
  });
  const data = (await res.json()).data;
  if (!data?.access_token) throw new Error(`the stand-in refused the login of ${email}`);
  const now = Date.now();
  const record = {
    v: 1,
    accessToken: data.access_token,
    refreshToken: data.refresh_token,
    offlineToken: data.offline_token,
    tokenType: data.token_type,
    accessExpiresAt: now + data.access_expires_in * 1000,
    refreshExpiresAt: now + data.refresh_expires_in * 1000,
    persistSession: true,
  };
  const stored = await invoke(driver, 'set_app_setting', { key: 'veyo_desktop_auth_v1', value: JSON.stringify(record) });
  if (!stored.ok) throw new Error(`could not store the session: ${stored.error}`);
  await driver.get('veyo-app://localhost/home');
  return data;
}
