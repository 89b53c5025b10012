// Offline media benchmark in the real window (run by bench/media/run.sh): a lesson with
// one long video is signed with the development key, handed to the program and
// downloaded from nginx; then, interleaved, the video starts and seeks from our
// loopback server (asking for the stream URL first) and from nginx. Prints medians and
// ratios; asserts nothing.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { freshHome, invoke, root, startDriver, until } from '../../e2e/shell/helpers.mjs';

const runs = Number(process.env.BENCH_RUNS || 10);
const videoFile = process.env.BENCH_VIDEO;
const nginxUrl = process.env.BENCH_NGINX_URL;
const program = process.env.VEYO_PROGRAM;
const LESSON = 'bench-media';
const ITEM = 'long';
const ASSET = `${ITEM}_media_0`;

// The lesson's manifest as the service would give it, signed with the key the
// program's development profile trusts.
function signedManifest() {
  const bytes = fs.readFileSync(videoFile);
  const payload = {
    lesson_id: LESSON,
    lesson_title: 'Video dài',
    publication_id: null,
    version: 1,
    watermark: null,
    issued_at: new Date().toISOString(),
    expires_at: new Date(Date.now() + 86400000).toISOString(),
    lesson_items: [
      {
        id: ITEM,
        title: 'Video dài',
        ordinal: 1,
        content_type_id: 'video',
        folder_name: null,
        outline: null,
        show_countdown: false,
        countdown_type: null,
        duration_seconds: null,
        format_type: null,
        assets: {
          content: null,
          media: [
            {
              index: 0,
              download_url: nginxUrl,
              ciphertext_sha256: crypto.createHash('sha256').update(bytes).digest('hex'),
              content_type: 'video/mp4',
              size_bytes: bytes.length,
            },
          ],
          audio: null,
          bundle: null,
        },
        items: [],
      },
    ],
  };
  const payloadBytes = Buffer.from(JSON.stringify(payload), 'utf8');
  const key = crypto.createPrivateKey(fs.readFileSync(path.join(root, 'tools/stand-in-service/keys/dev-signing-key.pem')));
  return {
    success: true,
    request_id: 'bench',
    data: {
      manifest: {
        payload: payloadBytes.toString('base64'),
        signature: crypto.sign(null, payloadBytes, key).toString('base64'),
        algorithm: 'Ed25519',
      },
      expires_at: payload.expires_at,
    },
  };
}

// One run inside the page: a new video element; `ask` says whether the stream URL is
// asked of the program first (ours) or the given URL is set at once (nginx).
const RUN = `
  const [ask, url, args] = [arguments[0], arguments[1], arguments[2]];
  const done = arguments[arguments.length - 1];
  const fail = (why) => done({ error: String(why) });
  const video = document.createElement('video');
  video.style.cssText = 'position:fixed;left:0;top:0;width:640px;height:360px;z-index:2147483647;background:#000';
  video.autoplay = true;
  video.preload = 'auto';
  video.onerror = () => fail('media error ' + (video.error && video.error.code));
  document.body.appendChild(video);
  const t0 = performance.now();
  const when = (name) => new Promise((resolve) => video.addEventListener(name, resolve, { once: true }));
  (async () => {
    const src = ask ? (await window.__veyoShell.invoke('get_offline_video_stream_url', args)).url : url;
    const asked = performance.now() - t0;
    const playing = when('playing');
    video.src = src;
    await playing;
    const start = performance.now() - t0;
    const seekedAt = video.duration / 2;
    const seeked = when('seeked');
    const t1 = performance.now();
    video.currentTime = seekedAt;
    await seeked;
    const seek = performance.now() - t1;
    video.pause();
    video.removeAttribute('src');
    video.load();
    video.remove();
    done({ start, seek, asked, src, at: video.currentTime });
  })().catch(fail);`;

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const session = await startDriver(freshHome(), program);
const { driver } = session;
try {
  await driver.get('veyo-app://localhost/');
  await until(() => driver.executeScript('return !!window.__veyoShell'), 20000, 'the page interface');
  const processed = await invoke(driver, 'process_lesson_manifest', { manifestResponse: signedManifest(), lessonId: LESSON });
  if (!processed.ok) throw new Error(`the manifest was refused: ${processed.error}`);
  const downloaded = await invoke(driver, 'download_lesson_assets', { lessonId: LESSON });
  if (!downloaded.ok) throw new Error(`the download failed: ${downloaded.error}`);

  const streamArgs = { lessonId: LESSON, assetId: ASSET, filename: 'long.mp4' };
  const once = async (ours, n) => {
    const r = await driver.executeAsyncScript(RUN, ours, `${nginxUrl}?run=${n}`, streamArgs);
    if (r.error) throw new Error(`${ours ? 'ours' : 'nginx'}: ${r.error}`);
    return r;
  };
  await driver.manage().setTimeouts({ script: 60000 });
  // One warm-up each, then interleaved so drift of the machine hits both alike.
  const first = await once(true, 0);
  if (!/^http:\/\/127\.0\.0\.1:\d+\/t\//.test(first.src)) throw new Error(`not a loopback stream URL: ${first.src}`);
  await once(false, 0);
  const results = { ours: [], nginx: [] };
  for (let i = 1; i <= runs; i++) {
    results.ours.push(await once(true, i));
    results.nginx.push(await once(false, i));
  }
  const bytes = fs.statSync(videoFile).size;
  console.log(`video: ${(bytes / 1048576).toFixed(1)} MiB, 10 minutes, H.264/AAC; seek to the middle`);
  for (const key of ['start', 'seek']) {
    const a = median(results.ours.map((r) => r[key]));
    const b = median(results.nginx.map((r) => r[key]));
    console.log(
      `${key.padEnd(6)} ours ${a.toFixed(1).padStart(7)} ms   nginx ${b.toFixed(1).padStart(7)} ms   ratio ${(a / b).toFixed(2)}x (target <= 1.10x)`,
    );
  }
  console.log(`asking for the stream URL: median ${median(results.ours.map((r) => r.asked)).toFixed(1)} ms of "start"`);
  console.log(`(median of ${runs} interleaved runs each; "start" includes asking for the stream URL)`);
} finally {
  await session.stop();
}
