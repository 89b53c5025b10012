// Lesson downloads under faults, in the real window against the stand-in service: the
// service drops, cuts and corrupts files; the program is killed in mid-download and
// started again; a video plays on while a thousand idle connections sit on the
// loopback server; the disk fills up. Each run checks what the teacher saw and what
// was left on disk and in the store.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { freshHome, invoke, signInByApi, standin, until } from './helpers.mjs';
import { appWindow, appProgram as program, fetchManifest, manifestPayload } from './pages.mjs';

const SYSTEM_ERROR = 'Đã xảy ra lỗi hệ thống. Vui lòng thử lại sau.';
const DISK_FULL = 'Ổ đĩa không còn đủ chỗ trống để lưu bài học. Hãy giải phóng bớt dung lượng rồi thử lại.';
const FAILED_TITLE = 'Không tải được bài học';

const home = freshHome();
let signedIn;

const app = appWindow(home);
const { page } = app;

async function save(name) {
  // Past the alert's entrance.
  await page.waitFor('.alert-panel.is-entered', 'the alert to settle', 5000);
  await new Promise((r) => setTimeout(r, 400));
  await page.save(name);
}

const sha256 = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');

async function start(h = home) {
  await app.start('/', h);
}

// "Tải xuống" in the popup, as the teacher does; resolves once the modal is up.
async function startDownload(lessonId) {
  await page.openPopup(lessonId);
  await page.startDownload();
}

// Waits for the run to end: the alert it raised, or null after a finished download.
async function downloadOutcome(ms = 60000) {
  const outcome = await until(
    async () => {
      if (await page.exists('[data-testid="download-modal"]')) return null;
      const shown = await page.alertShown();
      if (shown) return { alert: shown };
      return (await page.exists('[data-testid="popup-main"]')) ? { alert: null } : null;
    },
    ms,
    'the download to end',
  );
  return outcome.alert;
}

async function downloadSucceeds(lessonId) {
  await startDownload(lessonId);
  assert.equal(await downloadOutcome(), null, `the download of ${lessonId} raised an alert`);
  assert.equal(await page.js('return document.querySelector(\'[data-testid="popup-main"]\').textContent.trim()'), 'Bắt đầu');
  await page.click('[data-testid="popup-close"]');
  await until(async () => !(await page.exists('[data-testid="lesson-popup"]')), 5000, 'the popup to close');
}

async function dismissAlert() {
  await page.click('.alert-btn--confirm');
  await until(async () => !(await page.alertShown()), 5000, 'the alert to close');
}

const downloadByCommands = (lessonId) => page.downloadByCommands(lessonId, signedIn.access_token);

async function status(lessonId) {
  const reply = await invoke(app.driver, 'get_lesson_offline_status', { lessonId });
  assert.ok(reply.ok, String(reply.error));
  return reply.value;
}

// The files of a lesson as its manifest lists them, in download order.
async function manifestFiles(lessonId) {
  const payload = manifestPayload(await fetchManifest(lessonId, signedIn.access_token));
  const out = [];
  const walk = (items) => {
    for (const it of items) {
      const a = it.assets || {};
      (a.media || []).forEach((m) =>
        out.push({ id: `${it.id}_media_${m.index}`, url: m.download_url, sha: m.ciphertext_sha256 }),
      );
      (a.audio || []).forEach((m) =>
        out.push({ id: `${it.id}_audio_${m.index}`, url: m.download_url, sha: m.ciphertext_sha256 }),
      );
      (a.bundle?.files || []).forEach((f, n) =>
        out.push({ id: `${it.id}_bundle_${n}`, url: f.download_url, sha: f.ciphertext_sha256 }),
      );
      walk(it.items || []);
    }
  };
  walk(payload.lesson_items);
  return out;
}

// <documents>/<product folder>/lessons, once the program has made it.
function lessonsRoot(documents) {
  for (const name of fs.existsSync(documents) ? fs.readdirSync(documents) : []) {
    const dir = path.join(documents, name, 'lessons');
    if (fs.existsSync(dir)) return dir;
  }
  return null;
}

// What a lesson's folder holds: each file under its final name with its digest, and
// the temporary files.
function onDisk(documents, lessonId) {
  const root = lessonsRoot(documents);
  const bin = root && path.join(root, lessonId, 'bin');
  if (!bin || !fs.existsSync(bin))
    return { folder: root && fs.existsSync(path.join(root, lessonId)), finals: {}, temps: [] };
  const finals = {};
  const temps = [];
  for (const name of fs.readdirSync(bin)) {
    if (name.endsWith('.bin.tmp')) temps.push({ id: name.slice(0, -8), size: fs.statSync(path.join(bin, name)).size });
    else if (name.endsWith('.bin')) finals[name.slice(0, -4)] = sha256(fs.readFileSync(path.join(bin, name)));
  }
  return { folder: true, finals, temps };
}

// No file under a final name differs from what the manifest says it is.
function assertNoTornFile(disk, files, what) {
  const byId = new Map(files.map((f) => [f.id, f.sha]));
  for (const [id, digest] of Object.entries(disk.finals)) {
    assert.equal(digest, byId.get(id), `${what}: ${id}.bin is not the file the manifest lists`);
  }
}

function fileName(url) {
  return new URL(url).pathname;
}

// The program this test started (WebKitWebDriver's child), found by its home folder.
function programPid(h) {
  const exe = fs.realpathSync(program);
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (fs.readlinkSync(`/proc/${entry}/exe`) !== exe) continue;
      const env = fs.readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0');
      if (env.includes(`HOME=${h.home}`)) return Number(entry);
    } catch {
      /* gone meanwhile, or not ours to read */
    }
  }
  return null;
}

const documents = path.join(home.home, 'Documents');

before(async () => {
  assert.equal((await standin('POST', '/__test__/reset')).status, 200);
  await start();
  signedIn = await signInByApi(app.driver);
  await page.onHomeList('the home screen after signing in');
});

after(async () => {
  await standin('DELETE', '/__test__/faults');
  await app.stop();
});

test('the service drops, cuts and corrupts files: a clear message, nothing unverified kept, then a download that succeeds', async () => {
  const lessonId = 'bh-101';
  const files = await manifestFiles(lessonId);
  assert.ok(files.length >= 4, `bh-101 lists ${files.length} files`);
  // Downloaded whole first, and a stream URL of its video taken.
  await downloadSucceeds(lessonId);
  await until(async () => (await page.downloadedMark(lessonId)) === 'true', 10000, 'the downloaded mark');
  const minted = await invoke(app.driver, 'get_offline_video_stream_url', {
    lessonId,
    assetId: files[0].id,
    filename: null,
  });
  assert.ok(minted.ok, String(minted.error));
  const served = await fetch(minted.value.url);
  assert.equal(sha256(Buffer.from(await served.arrayBuffer())), files[0].sha);
  const cases = [
    // The connection closes before any answer: the request itself fails.
    { name: 'dropped', at: 1, fault: { drop: true }, temp: false, native: /^Download GET failed: / },
    // Part of the body, then the connection closes: a stream error, the part kept aside.
    { name: 'cut', at: 2, fault: { dropAfterBytes: 500 }, temp: true, native: /^Download stream error: / },
    // The whole body, with bytes changed: only the digest tells.
    {
      name: 'corrupted',
      at: 0,
      fault: { corrupt: true },
      temp: false,
      native: /^Downloaded asset SHA-256 mismatch for /,
    },
  ];
  for (const c of cases) {
    const failing = files[c.at];
    const fault = { path: fileName(failing.url), times: 1, ...c.fault };

    // As the teacher meets it: the message, and the row no longer marked downloaded
    // (the page checks the lesson again, which purges what the failure left).
    await standin('POST', '/__test__/faults', fault);
    await startDownload(lessonId);
    const shown = await downloadOutcome();
    assert.deepEqual(shown, { title: FAILED_TITLE, message: SYSTEM_ERROR }, c.name);
    await dismissAlert();
    await until(async () => (await page.downloadedMark(lessonId)) === 'false', 10000, `${c.name}: the mark to go`);
    assert.equal(onDisk(documents, lessonId).folder, false, `${c.name}: the lesson folder stays`);

    // The same fault through the commands alone, to look at what the failure leaves
    // before any check purges it.
    await standin('POST', '/__test__/faults', fault);
    const failed = await downloadByCommands(lessonId);
    assert.equal(failed.ok, false, c.name);
    assert.equal(JSON.parse(failed.error).code, 'internal_error');
    assert.match(JSON.parse(failed.error).message, c.native, c.name);
    // On disk: the files before the failing one, verified; the failing one never
    // under its final name; nothing after it.
    const disk = onDisk(documents, lessonId);
    assertNoTornFile(disk, files, c.name);
    assert.deepEqual(
      Object.keys(disk.finals).sort(),
      files
        .slice(0, c.at)
        .map((f) => f.id)
        .sort(),
      c.name,
    );
    assert.deepEqual(
      disk.temps.map((t) => t.id),
      c.temp ? [failing.id] : [],
      c.name,
    );
    // Nothing serves it.
    const url = await invoke(app.driver, 'get_offline_video_stream_url', { lessonId, assetId: failing.id, filename: null });
    assert.equal(url.ok, false, `${c.name}: ${failing.id} got a stream URL`);
    assert.match(String(url.error), /Offline asset file not found/);
    // The URL handed out before serves the video only once it was fetched and
    // verified again.
    const again = await fetch(minted.value.url);
    if (c.at === 0) assert.equal(again.status, 404, c.name);
    else assert.equal(sha256(Buffer.from(await again.arrayBuffer())), files[0].sha, c.name);
    // The half lesson does not count as stored: the check purges it whole.
    assert.deepEqual(await status(lessonId), {
      lessonId,
      manifestStored: false,
      assetsReady: false,
      downloadedAssets: 0,
      totalAssets: files.length,
    });
    assert.equal(onDisk(documents, lessonId).folder, false, `${c.name}: the lesson folder stays`);
    const stored = await invoke(app.driver, 'get_stored_lesson_manifest', { lessonId });
    assert.match(String(stored.error), /Manifest not stored/);
  }

  // The same lesson again, with the service healthy.
  assert.deepEqual((await standin('GET', '/__test__/faults')).body.faults, []);
  await downloadSucceeds(lessonId);
  const ready = await status(lessonId);
  assert.equal(ready.assetsReady, true);
  assert.equal(ready.downloadedAssets, files.length);
  const disk = onDisk(documents, lessonId);
  assert.deepEqual(disk.finals, Object.fromEntries(files.map((f) => [f.id, f.sha])));
  assert.deepEqual(disk.temps, []);
  await until(async () => (await page.downloadedMark(lessonId)) === 'true', 10000, 'the downloaded mark');
});

test('killed in the middle of a download and started again: the lesson is purged whole, no torn file', async () => {
  const lessonId = 'bh-103';
  const files = await manifestFiles(lessonId);
  const stallAt = 2;
  await standin('POST', '/__test__/faults', { path: fileName(files[stallAt].url), stallAfterBytes: 4096, times: 1 });
  await startDownload(lessonId);
  // Two files in place, the third one's body half written.
  await until(
    () => {
      const d = onDisk(documents, lessonId);
      return Object.keys(d.finals).length === stallAt && d.temps[0]?.size === 4096 ? d : null;
    },
    30000,
    'the download to stall mid-file',
  );
  const pid = programPid(home);
  assert.ok(pid, 'the program is running');
  process.kill(pid, 'SIGKILL');
  await until(
    () => !fs.existsSync(`/proc/${pid}`) || fs.readFileSync(`/proc/${pid}/stat`, 'utf8').includes(') Z'),
    10000,
    'the program to die',
  );
  await app.stop();

  // What the kill left: finished files whole, the interrupted one only as .tmp.
  const disk = onDisk(documents, lessonId);
  assertNoTornFile(disk, files, 'right after the kill');
  assert.deepEqual(
    Object.keys(disk.finals).sort(),
    files
      .slice(0, stallAt)
      .map((f) => f.id)
      .sort(),
  );
  assert.deepEqual(disk.temps, [{ id: files[stallAt].id, size: 4096 }]);

  await start();
  await page.onHomeList('the home screen after the restart');
  // The start-up check purged the half lesson: folder, registrations and row.
  assert.equal(onDisk(documents, lessonId).folder, false, 'the half lesson was kept');
  assert.deepEqual(await status(lessonId), {
    lessonId,
    manifestStored: false,
    assetsReady: false,
    downloadedAssets: 0,
    totalAssets: 0,
  });
  assert.equal(await page.downloadedMark(lessonId), 'false');
  // The lesson downloaded before the kill is whole and ready.
  const earlier = await manifestFiles('bh-101');
  assert.equal((await status('bh-101')).assetsReady, true);
  assert.deepEqual(onDisk(documents, 'bh-101').finals, Object.fromEntries(earlier.map((f) => [f.id, f.sha])));

  await downloadSucceeds(lessonId);
  assert.equal((await status(lessonId)).assetsReady, true);
  assert.deepEqual(onDisk(documents, lessonId).finals, Object.fromEntries(files.map((f) => [f.id, f.sha])));
});

test('a video plays on while a thousand idle connections sit on the loopback server', async () => {
  await page.openRoute('/menu-info/bh-101', 'menu_info');
  const { src } = await page.videoPlaying(60000, '/t/');
  const m = /^http:\/\/127\.0\.0\.1:(\d+)\/t\/[0-9a-f]{64}$/.exec(src);
  assert.ok(m, `the video comes from the loopback server: ${src}`);
  const port = Number(m[1]);

  const sockets = [];
  try {
    await Promise.all(
      Array.from(
        { length: 1000 },
        () =>
          new Promise((resolve, reject) => {
            const s = net.connect(port, '127.0.0.1', () => resolve());
            s.on('error', reject);
            sockets.push(s);
          }),
      ),
    );
    // Played time as the page counts it, across the loop back to the start.
    await page.js(`const v = document.querySelector('[data-testid="stage-video"]');
      v.loop = true;
      window.__played = 0;
      let last = v.currentTime;
      v.addEventListener('timeupdate', () => {
        const step = v.currentTime - last;
        if (step > 0 && step < 1) window.__played += step;
        last = v.currentTime;
      });`);
    await until(() => page.js('return window.__played > 2'), 30000, 'the video to play on for two seconds');
    assert.equal(await page.js('return document.querySelector(\'[data-testid="stage-video"]\').paused'), false);
    // A new request is answered while the idle ones are all still held.
    const res = await fetch(src, { headers: { range: 'bytes=0-99' } });
    assert.equal(res.status, 206);
    assert.equal((await res.arrayBuffer()).byteLength, 100);
  } finally {
    for (const s of sockets) s.destroy();
  }
});

// A mount namespace of our own in which the home folder is a small tmpfs holding a
// copy of what it held: the lessons, the store and the web view's data all live on
// one small disk. A process holds the namespace, so the program can be started in
// it again; `seen` is that home as the namespace shows it.
async function smallDisk(h, size) {
  const copy = path.join(path.dirname(h.home), `${path.basename(h.home)}.tar`);
  const script = [
    `tar -C "$0" -cf ${copy} .`,
    `mount -t tmpfs -o size=${size},mode=0700 veyo-small-disk "$0"`,
    `tar -C "$0" -xf ${copy}`,
    `rm ${copy}`,
    'echo ready',
    // Bounded: it stops by itself should the test never end it.
    'exec sleep 900',
  ].join(' && ');
  const holder = spawn('unshare', ['--mount', '--propagation', 'private', '--', 'sh', '-c', script, h.home], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  await new Promise((resolve, reject) => {
    holder.stdout.on('data', (d) => String(d).includes('ready') && resolve());
    holder.on('exit', (code) => reject(new Error(`the small disk was not made (${code})`)));
  });
  return { seen: `/proc/${holder.pid}/root${h.home}`, pid: holder.pid, stop: () => holder.kill('SIGKILL') };
}

// Appends to the file until the disk refuses.
function fillUp(file) {
  const fd = fs.openSync(file, 'a');
  try {
    for (;;) fs.writeSync(fd, Buffer.alloc(4096));
  } catch (error) {
    if (error.code !== 'ENOSPC') throw error;
  } finally {
    fs.closeSync(fd);
  }
}

// The driver, and so the program it starts, inside that namespace: startDriver finds
// WebKitWebDriver through PATH.
async function startOnSmallDisk(h, disk) {
  const launcher = fs.mkdtempSync(path.join(path.dirname(h.home), 'veyo-e2e-launcher-'));
  const realDriver = execFileSync('sh', ['-c', 'command -v WebKitWebDriver']).toString().trim();
  fs.writeFileSync(
    path.join(launcher, 'WebKitWebDriver'),
    `#!/bin/sh\nexec nsenter -t ${disk.pid} -m -- '${realDriver}' "$@"\n`,
    { mode: 0o755 },
  );
  const savedPath = process.env.PATH;
  process.env.PATH = `${launcher}:${savedPath}`;
  try {
    await start(h);
  } finally {
    process.env.PATH = savedPath;
    fs.rmSync(launcher, { recursive: true, force: true });
  }
}

test('the disk fills up during a download: a clear message, the store and the earlier lesson untouched', async (ctx) => {
  await app.stop();
  const small = freshHome();
  const disk = await smallDisk(small, '24m');
  ctx.after(() => disk.stop());
  await startOnSmallDisk(small, disk);
  signedIn = await signInByApi(app.driver);
  await page.onHomeList('the home screen on the small disk');
  const seen = disk.seen;
  assert.equal(fs.statfsSync(seen).blocks * fs.statfsSync(seen).bsize, 24 * 1024 * 1024, 'the small disk is mounted');
  assert.ok(programPid(small), 'the program is running');
  const docs = path.join(seen, 'Documents');

  const earlierId = 'bh-111';
  const earlier = await manifestFiles(earlierId);
  await downloadSucceeds(earlierId);
  const earlierDisk = onDisk(docs, earlierId);
  assert.deepEqual(earlierDisk.finals, Object.fromEntries(earlier.map((f) => [f.id, f.sha])));
  const sessionBefore = await invoke(app.driver, 'get_app_setting', { key: 'veyo_desktop_auth_v1' });
  assert.ok(sessionBefore.ok && sessionBefore.value, 'the session is stored');

  // Everything but 16 KiB taken, less than the next lesson's first file.
  const filler = path.join(seen, 'filler');
  const { bavail, bsize } = fs.statfsSync(seen);
  fs.writeFileSync(filler, Buffer.alloc(bavail * bsize - 16 * 1024));
  const lessonId = 'bh-103';
  const files = await manifestFiles(lessonId);
  await startDownload(lessonId);
  const shown = await downloadOutcome();
  assert.deepEqual(shown, { title: FAILED_TITLE, message: DISK_FULL });
  await save('download-disk-full.png');
  await dismissAlert();

  // Nothing under a final name. Which write met the full disk first, the store's or
  // the file's, is not ours to pin: at most the part of the first file written aside.
  const left = onDisk(docs, lessonId);
  assert.deepEqual(left.finals, {});
  assert.ok(
    left.temps.every((t) => t.id === files[0].id),
    JSON.stringify(left.temps),
  );
  const after = await status(lessonId);
  assert.equal(after.manifestStored, false);
  assert.equal(after.assetsReady, false);
  assert.equal(onDisk(docs, lessonId).folder, false);
  // The earlier lesson and the store are as they were.
  assert.deepEqual(await status(earlierId), {
    lessonId: earlierId,
    manifestStored: true,
    assetsReady: true,
    downloadedAssets: earlier.length,
    totalAssets: earlier.length,
  });
  assert.deepEqual(onDisk(docs, earlierId).finals, earlierDisk.finals);
  assert.deepEqual(await invoke(app.driver, 'get_app_setting', { key: 'veyo_desktop_auth_v1' }), sessionBefore);
  const stored = await invoke(app.driver, 'get_stored_lesson_manifest', { lessonId: earlierId });
  assert.equal(stored.ok, true, String(stored.error));

  // Started again with not one byte free: signed in, the earlier lesson ready.
  await app.stop();
  fillUp(filler);
  assert.equal(fs.statfsSync(seen).bavail, 0);
  await startOnSmallDisk(small, disk);
  await page.onHomeList('the home screen after a restart on the full disk');
  await until(async () => (await page.downloadedMark(earlierId)) === 'true', 15000, 'the earlier lesson marked downloaded');
  assert.deepEqual(onDisk(docs, earlierId).finals, earlierDisk.finals);
  assert.deepEqual(await invoke(app.driver, 'get_app_setting', { key: 'veyo_desktop_auth_v1' }), sessionBefore);

  // With room again, the same lesson downloads.
  fs.rmSync(filler);
  await downloadSucceeds(lessonId);
  assert.deepEqual(onDisk(docs, lessonId).finals, Object.fromEntries(files.map((f) => [f.id, f.sha])));
});
