import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import {
  appId,
  binary,
  buildDir,
  envFor,
  freshHome,
  invoke,
  openedUrls,
  reachScript,
  root,
  startDriver,
  startHelperServer,
  thisMachine,
  until,
  urlHost,
} from './helpers.mjs';

let helper;
// Another program on this machine, at a port of its own on every address.
let other;
before(async () => {
  assert.ok(fs.existsSync(binary), `build the test program first: ${binary}`);
  helper = await startHelperServer();
  other = await startHelperServer({ host: '::' });
  // The test build lets the helper stand for the service, as the stand-in does, and port 1
  // for a service that is down.
  process.env.VEYO_E2E_SERVICE_PORT = `${helper.port},1`;
});
after(() => {
  // Media connections may still be open; they must not keep the test run alive.
  for (const { server } of [helper, other]) {
    server.close();
    server.closeAllConnections();
  }
});

// Compiles given content rules over those stored in a folder (tests/shell_e2e).
const forgeRules = path.join(buildDir, 'tests/shell_e2e/veyo-forge-content-rules');

const onePixelPng = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP4z8DwHwAFAAH/q842iQAAAABJRU5ErkJggg==',
  'base64',
);

// Adds a frame to the test page and waits for its report (postMessage with `hostile`).
async function frameReport(driver, src, sandbox, name, id) {
  return driver.executeAsyncScript(
    `const [src, sandbox, name, id, done] = arguments;
     addEventListener('message', function seen(e) {
       if (!e.data || e.data.hostile !== name) return;
       removeEventListener('message', seen);
       done(e.data);
     });
     const f = document.createElement('iframe');
     if (sandbox !== null) f.setAttribute('sandbox', sandbox);
     f.id = id;
     f.src = src;
     document.getElementById('frames').appendChild(f);`,
    src,
    sandbox,
    name,
    id,
  );
}

// A file of that name anywhere under `dir`, or null.
function findFile(dir, name) {
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.name === name) return full;
    if (entry.isDirectory()) {
      const found = findFile(full, name);
      if (found) return found;
    }
  }
  return null;
}

describe('the page in the window', () => {
  let session;
  let driver;
  let home;
  before(async () => {
    home = freshHome();
    session = await startDriver(home);
    driver = session.driver;
    await driver.get(`veyo-app://localhost/index.html?port=${helper.port}`);
    await until(async () => (await driver.getTitle()) === 'ready', 15000, 'the test page');
  });
  after(async () => session.stop());

  test('commands answer, and refusals are plain strings', async () => {
    assert.equal(await driver.executeScript('return window.__VEYO_DESKTOP__'), true);
    const elapsed = await invoke(driver, 'launch_elapsed_ms', {});
    assert.equal(elapsed.ok, true);
    assert.ok(Number.isInteger(elapsed.value) && elapsed.value > 0);
    assert.deepEqual(await invoke(driver, 'plugin:window|is_visible', { label: 'main' }), { ok: true, value: true });

    const cases = [
      ['plugin:window|set_title', { label: 'main', value: 'x' }, 'Command plugin:window|set_title not allowed by ACL'],
      ['plugin:window|hide', { label: 'main' }, 'Command plugin:window|hide not allowed by ACL'],
      ['no_such_command', {}, 'Command no_such_command not allowed by ACL'],
      ['plugin:window|set_size', { label: 'main' }, 'Command plugin:window|set_size not found'],
    ];
    for (const [cmd, args, error] of cases) {
      assert.deepEqual(await invoke(driver, cmd, args), { ok: false, error, type: 'string' }, cmd);
    }
  });

  test('the back end answers through the dispatcher and the offline scheme', async () => {
    const missing = await invoke(driver, 'get_offline_video_stream_url', { lessonId: 'none', assetId: 'a', filename: null });
    assert.equal(missing.ok, false);
    assert.equal(missing.type, 'string');
    assert.equal(JSON.parse(missing.error).code, 'internal_error');
    // An unknown token is refused by the shared handler; the scheme answers its status
    // with an empty body, never leaving the request open.
    const answer = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      fetch('veyo-offline://localhost/t/' + 'a'.repeat(64))
        .then(async (r) => done({ status: r.status, body: await r.text() }), (e) => done(String(e)));`);
    assert.deepEqual(answer, { status: 500, body: '' });
  });

  test('events reach their subscription with the payload as data', async () => {
    const got = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const shell = window.__veyoShell;
      const seen = [];
      const handler = shell.transformCallback((e) => {
        seen.push(e);
        if (seen.length === 2) done({ seen, eventId });
      });
      let eventId;
      shell.invoke('plugin:event|listen', { event: 'e2e-probe', handler }).then(async (id) => {
        eventId = id;
        await shell.invoke('plugin:event|emit', { event: 'e2e-probe', payload: { text: '</script><script>window.pwned=1</script>', n: 1 } });
        await shell.invoke('plugin:event|emit', { event: 'e2e-probe', payload: 'second' });
      });`);
    assert.equal(got.seen[0].event, 'e2e-probe');
    assert.equal(got.seen[0].id, got.eventId);
    assert.deepEqual(got.seen[0].payload, { text: '</script><script>window.pwned=1</script>', n: 1 });
    assert.equal(got.seen[1].payload, 'second');
    assert.equal(await driver.executeScript('return window.pwned === undefined'), true);

    const afterUnlisten = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const shell = window.__veyoShell;
      let calls = 0;
      const handler = shell.transformCallback(() => { calls += 1; });
      shell.invoke('plugin:event|listen', { event: 'e2e-gone', handler })
        .then((eventId) => shell.invoke('plugin:event|unlisten', { event: 'e2e-gone', eventId }))
        .then(() => shell.invoke('plugin:event|emit', { event: 'e2e-gone', payload: 1 }))
        .then(() => setTimeout(() => done(calls), 300));`);
    assert.equal(afterUnlisten, 0);
  });

  test('a frame from the loopback origin cannot use the bridge', async () => {
    const replies = await until(
      async () => {
        const r = await driver.executeScript('return window.results.frameReplies');
        return r.length ? r : null;
      },
      10000,
      'the frame',
    );
    assert.equal(replies[0].hasShell, 'undefined');
    assert.equal(replies[0].hasFlag, 'undefined');
    assert.equal(replies[0].parentShell, 'blocked');
    assert.equal(replies[0].reply, 'rejected:Command exit_app not allowed by ACL');
    assert.equal(await driver.executeScript('return document.title'), 'ready', 'the window is still there');
  });

  test('the policy blocks foreign and inline script and eval', async () => {
    const state = await driver.executeScript(
      'return { inline: window.inlineScriptRan === true, evil: window.evilRan === true, evalBlocked: window.results.evalBlocked }',
    );
    assert.deepEqual(state, { inline: false, evil: false, evalBlocked: true });
    assert.ok(!helper.hits.includes('/evil.js'), 'the foreign script was never requested');
  });

  test('the window fills the screen', async () => {
    const size = await until(
      async () => {
        const s = await driver.executeScript(
          'return { w: innerWidth, h: innerHeight, sw: screen.width, sh: screen.height }',
        );
        return s.w === s.sw && s.h === s.sh ? s : null;
      },
      5000,
      'a full-screen window',
    );
    assert.ok(size.w >= 800 && size.h >= 450);
    assert.deepEqual(await invoke(driver, 'plugin:window|is_fullscreen', { label: 'main' }), { ok: true, value: true });
  });

  test('media with sound starts without a click', async () => {
    let last;
    const playing = await until(
      async () => {
        last = await driver.executeScript(
          "const a = document.getElementById('tone'); return { paused: a.paused, muted: a.muted, t: a.currentTime, ready: a.readyState, net: a.networkState, error: a.error && a.error.code, src: a.currentSrc }",
        );
        return !last.paused && last.t > 0 ? last : null;
      },
      10000,
      'the audio to play',
    ).catch((e) => assert.fail(`${e.message}: ${JSON.stringify(last)}`));
    assert.equal(playing.muted, false);
  });

  test('the HTTP facility keeps to the allow-list on every hop', async () => {
    const base = `http://127.0.0.1:${helper.port}`;
    const ok = await invoke(driver, 'plugin:http|fetch', {
      url: `${base}/redirect-in`,
      method: 'POST',
      headers: [['Authorization', 'Bearer t'], ['Content-Type', 'application/json']],
      body: '{}',
      bodyEncoding: 'utf8',
    });
    assert.equal(ok.ok, true, JSON.stringify(ok));
    assert.equal(ok.value.status, 200);
    assert.equal(ok.value.url, `${base}/json`);
    assert.equal(ok.value.bodyEncoding, 'utf8');
    assert.deepEqual(JSON.parse(ok.value.body), { ok: true, method: 'GET', auth: 'Bearer t' });
    assert.ok(ok.value.headers.some(([k, v]) => k.toLowerCase() === 'x-probe' && v === 'yes'));

    const bin = await invoke(driver, 'plugin:http|fetch', { url: `${base}/bin`, method: 'GET', headers: [], body: null });
    assert.equal(bin.value.bodyEncoding, 'base64');
    assert.equal(bin.value.body, Buffer.from([0, 255, 254, 1, 128]).toString('base64'));

    const missing = await invoke(driver, 'plugin:http|fetch', { url: `${base}/missing`, method: 'GET', headers: [] });
    assert.equal(missing.value.status, 404);

    const refusals = [
      ['https://veyo-not-allowed.invalid/x', 'url not allowed on the configured scope: https://veyo-not-allowed.invalid/x'],
      [`${base}/redirect-out`, 'url not allowed on the configured scope: http://veyo-not-allowed.invalid/steal'],
      ['file:///etc/passwd', 'url not allowed on the configured scope: file:///etc/passwd'],
    ];
    for (const [url, error] of refusals) {
      assert.deepEqual(await invoke(driver, 'plugin:http|fetch', { url, method: 'GET', headers: [] }), {
        ok: false,
        error,
        type: 'string',
      });
    }
    const down = await invoke(driver, 'plugin:http|fetch', { url: 'http://127.0.0.1:1/', method: 'GET', headers: [] });
    assert.equal(down.ok, false);
    assert.match(down.error, /^network error: /);
  });

  test('the opener refuses file and script URLs', async () => {
    // file://localhost/... gets past the URL parser: the scheme check and the permission
    // data must each hold it.
    for (const url of ['file:///etc/passwd', 'file://localhost/etc/passwd', 'javascript:alert(1)', 'ftp://x.example/']) {
      const r = await invoke(driver, 'plugin:opener|open_url', { url });
      assert.equal(r.ok, false);
      assert.ok(r.error.startsWith('Not allowed to open url '), r.error);
    }
  });

  test('links open in the default handler only from a click, and only for web, mail and phone', async () => {
    assert.deepEqual(await invoke(driver, 'plugin:opener|open_url', { url: 'https://veyo-open.invalid/by-command' }), {
      ok: true,
      value: null,
    });
    await driver.executeScript("window.open('https://veyo-open.invalid/no-gesture')");
    await driver.findElement(By.id('link-file')).click();
    await driver.findElement(By.id('link-https')).click();
    await driver.findElement(By.id('link-mail')).click();
    await until(() => openedUrls(home).length >= 3, 10000, 'the handler');
    await new Promise((r) => setTimeout(r, 1000));
    assert.deepEqual(openedUrls(home).sort(), [
      'https://veyo-open.invalid/by-command',
      'https://veyo-open.invalid/page',
      'mailto:hotro@orvane.vn',
    ]);
    assert.equal((await driver.getAllWindowHandles()).length, 1);
    assert.equal(await driver.executeScript('return document.title'), 'ready');
  });

  test('the top frame stays on the app origin and no window opens', async () => {
    for (const url of [`http://127.0.0.1:${helper.port}/json`, 'file:///etc/passwd', 'https://veyo-not-allowed.invalid/']) {
      await driver.executeScript('location.href = arguments[0]', url);
      await new Promise((r) => setTimeout(r, 700));
      assert.ok((await driver.getCurrentUrl()).startsWith('veyo-app://localhost/'), url);
      assert.equal(await driver.executeScript('return document.title'), 'ready', url);
    }
    assert.equal(await driver.executeScript("return window.open('https://veyo-not-allowed.invalid/') === null"), true);
    assert.equal((await driver.getAllWindowHandles()).length, 1);
  });

  test('event subscriptions end with the page that made them', async () => {
    // The old page subscribes its callback N to an event and to the close request.
    const n = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const shell = window.__veyoShell;
      const handler = shell.transformCallback(() => {});
      Promise.all([
        shell.invoke('plugin:event|listen', { event: 'e2e-stale', handler }),
        shell.invoke('plugin:event|listen', { event: 'veyo://close-requested', target: 'main', handler }),
      ]).then(() => done(handler));`);
    await driver.navigate().refresh();
    await until(async () => (await driver.getTitle()) === 'ready', 15000, 'the page again');
    // The new page's callbacks reuse the same numbers; only its own subscription counts.
    const calls = await driver.executeAsyncScript(`
      const n = arguments[0];
      const done = arguments[arguments.length - 1];
      const shell = window.__veyoShell;
      const calls = [];
      let handler;
      do {
        const id = shell.transformCallback((e) => calls.push(id + ':' + e.event));
        handler = id;
      } while (handler < n);
      // Events reach the page in order: once the last one came, every earlier one did.
      const last = shell.transformCallback(() => done(calls));
      shell.invoke('plugin:event|listen', { event: 'veyo://close-requested', target: 'main', handler })
        .then(() => shell.invoke('plugin:event|listen', { event: 'e2e-last', handler: last }))
        .then(() => shell.invoke('plugin:event|emit', { event: 'e2e-stale', payload: 1 }))
        .then(() => shell.invoke('plugin:window|close', { label: 'main' }))
        .then(() => shell.invoke('plugin:event|emit', { event: 'e2e-last', payload: 1 }));`, n);
    assert.deepEqual(calls, [`${n}:veyo://close-requested`]);
  });

  test('lesson pages cannot load the asset scheme; the app still can', async () => {
    const dir = path.join(home.appDir, 'another-lesson');
    fs.mkdirSync(dir, { recursive: true });
    fs.writeFileSync(path.join(dir, 'secret.js'), 'window.secretRan = true;');
    fs.writeFileSync(path.join(dir, 'picture.png'), onePixelPng);
    const src = `http://127.0.0.1:${helper.port}/hostile/asset-probe.html?dir=${encodeURIComponent(dir)}`;
    for (const [i, sandbox] of [null, 'allow-scripts allow-same-origin', 'allow-scripts'].entries()) {
      const got = await frameReport(driver, src, sandbox, 'asset-probe', `asset-probe-${i}`);
      assert.deepEqual(
        got,
        { hostile: 'asset-probe', script: 'error', scriptRan: false, img: 'error', missing: 'error' },
        `sandbox ${sandbox}`,
      );
    }
    const app = await driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const img = new Image();
       img.onload = () => done('load');
       img.onerror = () => done('error');
       img.src = arguments[0];`,
      `asset://localhost${dir}/picture.png`,
    );
    assert.equal(app, 'load');
  });

  test('a frame cannot take the top document away from the app', async () => {
    const top = (to) => `http://127.0.0.1:${helper.port}/hostile/top.html?to=${encodeURIComponent(to)}`;
    await driver.executeScript('window.e2eMarker = 42');
    await frameReport(driver, top('about:blank'), null, 'top', 'top-blank');
    await driver.actions().move({ origin: await driver.findElement(By.id('top-blank')) }).click().perform();
    await new Promise((r) => setTimeout(r, 700));
    assert.equal(await driver.getCurrentUrl(), `veyo-app://localhost/index.html?port=${helper.port}`);
    assert.equal(await driver.executeScript('return window.e2eMarker'), 42, 'the page was never replaced');

    // WebKit cannot tell a frame's inline document from the top frame's: the app takes
    // the window back at once.
    await frameReport(driver, top('about:srcdoc'), null, 'top', 'top-srcdoc');
    await driver.actions().move({ origin: await driver.findElement(By.id('top-srcdoc')) }).click().perform();
    await until(() => session.output().includes('[veyo-shell] the top document left the app (about:srcdoc)'), 10000, 'the shell to notice');
    await until(
      async () =>
        (await driver.getCurrentUrl()).startsWith('veyo-app://localhost/') &&
        (await driver.executeScript("return document.title === 'ready' && typeof window.__veyoShell === 'object'")),
      10000,
      'the app in the window again',
    );
    await driver.get(`veyo-app://localhost/index.html?port=${helper.port}`);
    await until(async () => (await driver.getTitle()) === 'ready', 15000, 'the test page');
  });

  test('neither the page nor its frames reach another loopback port', async () => {
    const servers = { service: helper, other };
    const at = (who, path, name = '127.0.0.1') => `http://${name}:${servers[who].port}${path}`;
    for (const who of ['service', 'other']) {
      // From the page: pictures by both loopback names, a request, a frame, a data: frame
      // that refreshes, and one with a picture.
      const loads = await driver.executeAsyncScript(
        `const [urls, done] = arguments;
         const picture = (src) => new Promise((resolve) => {
           const img = new Image();
           img.onload = () => resolve('load');
           img.onerror = () => resolve('error');
           img.src = src;
         });
         const frame = (src) => {
           const f = document.createElement('iframe');
           f.src = src;
           document.getElementById('frames').appendChild(f);
         };
         const data = (html) => 'data:text/html,' + encodeURIComponent(html);
         (async () => {
           const out = { img: await picture(urls.img), imgLocalhost: await picture(urls.imgLocalhost) };
           out.fetch = await fetch(urls.fetch).then(() => 'answered', () => 'refused');
           frame(urls.frame);
           frame(data('<meta http-equiv="refresh" content="0;url=' + urls.refresh + '">'));
           frame(data('<img src="' + urls.dataImg + '">'));
           done(out);
         })();`,
        {
          img: at(who, `/img-${who}`),
          imgLocalhost: at(who, `/img-localhost-${who}`, 'localhost'),
          fetch: at(who, `/fetch-${who}`),
          frame: at(who, `/frame-${who}`),
          refresh: at(who, `/refresh-${who}`),
          dataImg: at(who, `/data-img-${who}`),
        },
      );
      if (who === 'other') assert.deepEqual(loads, { img: 'error', imgLocalhost: 'error', fetch: 'refused' });
      // A service frame that sends itself there, and one whose own frames go there: out of
      // the app policy's reach, only the window's navigation rule stands in the way.
      const via = (page, path) => `${at('service', `/hostile/${page}.html`)}?to=${encodeURIComponent(at(who, path))}`;
      await frameReport(driver, via('leave', `/leave-${who}`), null, 'leave', `leave-${who}`);
      const nested = await frameReport(driver, via('nested', `/nested-${who}`), null, 'nested', `nested-${who}`);
      // The helper answers 404 for these: a fetch and a request still answer.
      const expected = who === 'service' ? { img: 'error', fetch: 'answered', xhr: 'answered' } : { img: 'error', fetch: 'refused', xhr: 'refused' };
      assert.deepEqual(nested, { hostile: 'nested', ...expected }, `the frame's loads to ${who}`);
    }
    // The service saw each kind of load: had the other program's been let through, they
    // would have reached it by now.
    const kinds = ['img', 'img-localhost', 'fetch', 'frame', 'refresh', 'data-img', 'leave', 'nested'];
    const nested = ['frame', 'refresh', 'img', 'fetch', 'xhr'].map((k) => `/nested-service-${k}`);
    const seen = kinds.map((k) => (k === 'nested' ? nested : [`/${k}-service`])).flat();
    await until(() => seen.every((p) => helper.hits.includes(p)), 10000, `the service to see ${seen.join(' ')}`);
    await new Promise((r) => setTimeout(r, 700));
    assert.deepEqual(other.hits, [], 'nothing reached the other program');
    assert.equal(await driver.executeScript('return document.title'), 'ready', 'the page is still there');
  });

  test('nor by any other name or address of this machine, in any form', async () => {
    const machine = thisMachine();
    assert.ok(
      machine.addresses.some((a) => !a.includes(':')),
      "the machine needs an address besides loopback (the tests' network namespace gives its loopback one)",
    );
    const v4 = machine.addresses.filter((a) => !a.includes(':'));
    // Outside the window, the host name and each address reach the other program.
    for (const host of [machine.hostName, ...machine.addresses]) {
      const res = await fetch(`http://${urlHost(host)}:${other.port}/control`);
      assert.equal(res.status, 404, `${host} reaches this machine`);
    }
    other.hits.length = 0;
    other.connections.length = 0;
    const table = JSON.parse(fs.readFileSync(path.join(root, 'tests/data/loopback_hosts.json'), 'utf8'));
    const forms = [
      ...table.hosts.filter((h) => h.local).map((h) => h.host),
      machine.hostName,
      machine.hostName.toUpperCase(),
      `${machine.hostName}.`,
      `${machine.hostName}.local`,
      ...machine.addresses.map(urlHost),
      ...v4.map((a) => `[::ffff:${a}]`),
      ...v4.map((a) => String(a.split('.').reduce((n, b) => n * 256 + Number(b), 0))),
    ];
    // From a lesson page, out of the page policy's reach, and from the page.
    await frameReport(driver, `http://127.0.0.1:${helper.port}/lesson.html`, null, 'lesson', 'reach-lesson');
    await driver.switchTo().frame(await driver.findElement(By.id('reach-lesson')));
    let fromFrame;
    try {
      fromFrame = await driver.executeAsyncScript(reachScript, forms, other.port);
    } finally {
      await driver.switchTo().defaultContent();
    }
    const fromPage = await driver.executeAsyncScript(reachScript, forms, other.port);
    for (const [where, outcomes] of [['the lesson page', fromFrame], ['the page', fromPage]]) {
      for (const form of forms) assert.doesNotMatch(outcomes[form], /load|answered|open/, `${where}, ${form}`);
    }
    await new Promise((r) => setTimeout(r, 700));
    assert.deepEqual(other.connections, [], 'nothing reached the other program');
  });

  test("no frame holds the app's own origin, made by the page or by a lesson page", async () => {
    await driver.executeScript('window.results.frameReplies = []');
    const app = (how) => `veyo-app://localhost/index.html?framed=${how}`;
    await driver.executeScript(
      `const [urls] = arguments;
       const add = (tag, attribute, url) => {
         const e = document.createElement(tag);
         e.setAttribute(attribute, url);
         if (tag !== 'iframe') e.type = 'text/html';
         document.getElementById('frames').appendChild(e);
       };
       add('iframe', 'src', urls.iframe);
       add('iframe', 'src', urls.relative);
       add('object', 'data', urls.object);
       add('embed', 'src', urls.embed);
       add('iframe', 'src', 'data:text/html,' + encodeURIComponent('<meta http-equiv="refresh" content="0;url=' + urls.refresh + '">'));`,
      {
        iframe: app('iframe'),
        relative: '/index.html?framed=relative',
        object: app('object'),
        embed: app('embed'),
        refresh: app('refresh'),
      },
    );
    // A lesson page's own frame and object there, and one that sends itself there.
    const via = (page, how) => `http://127.0.0.1:${helper.port}/hostile/${page}.html?to=${encodeURIComponent(app(how))}`;
    await frameReport(driver, via('nested', 'nested'), null, 'nested', 'app-nested');
    await frameReport(driver, via('leave', 'leave'), null, 'leave', 'app-leave');
    // The app's page answers at once; had a frame shown it, it would have said so by now.
    await new Promise((r) => setTimeout(r, 1500));
    const framed = await driver.executeScript('return window.results.frameReplies.filter((r) => r && r.framedApp)');
    assert.deepEqual(framed, []);
    assert.match(session.output(), /\[veyo-shell\] refused a frame at the app's own origin \(veyo-app:\/\/localhost\/index\.html\?framed=nested-frame\)/);
    assert.equal(await driver.executeScript('return document.title'), 'ready', 'the page is still there');
  });

  test('pages cannot download files', async () => {
    await frameReport(driver, `http://127.0.0.1:${helper.port}/hostile/download.html`, null, 'download', 'download');
    const name = 'veyo-e2e-download.txt';
    await until(() => session.output().includes('[veyo-shell] refused a download') || findFile(home.home, name), 10000, 'the download');
    assert.equal(findFile(home.home, name), null, 'nothing was written');
    assert.match(session.output(), /\[veyo-shell\] refused a download of http:\/\/127\.0\.0\.1:\d+\/download\.txt/);
  });

  test('a close request goes to the page when it listens for it', async () => {
    const got = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const shell = window.__veyoShell;
      const handler = shell.transformCallback((e) => done(e));
      shell.invoke('plugin:event|listen', { event: 'veyo://close-requested', target: 'main', handler })
        .then(() => shell.invoke('plugin:window|close', { label: 'main' }));`);
    assert.equal(got.event, 'veyo://close-requested');
    assert.equal(got.payload, null);
    assert.deepEqual(await invoke(driver, 'plugin:window|is_visible', { label: 'main' }), { ok: true, value: true });
  });
});

describe('remembered login', () => {
  test('survives a restart of the program', async () => {
    const first = await startDriver(freshHome());
    try {
      await first.driver.get('veyo-app://localhost/index.html');
      await until(async () => (await first.driver.getTitle()) === 'ready', 15000, 'the test page');
      const saved = await invoke(first.driver, 'save_login_remember', { email: ' co@truong.vn ', password: ' bí mật ' });
      assert.deepEqual(saved, { ok: true, value: true });
    } finally {
      await first.stop();
    }
    const second = await startDriver(freshHome());
    try {
      await second.driver.get('veyo-app://localhost/index.html');
      await until(async () => (await second.driver.getTitle()) === 'ready', 15000, 'the test page');
      assert.deepEqual(await invoke(second.driver, 'load_login_remember', {}), {
        ok: true,
        value: { email: 'co@truong.vn', password: ' bí mật ' },
      });
      assert.deepEqual(await invoke(second.driver, 'clear_login_remember', {}), { ok: true, value: null });
      assert.deepEqual(await invoke(second.driver, 'load_login_remember', {}), { ok: true, value: null });
    } finally {
      await second.stop();
    }
  });
});

// The program started as a user starts it (no driver); its output is kept (the page's
// console goes to standard error). `edit` may change its environment.
function startProgram(h, edit = () => {}) {
  const env = { ...envFor(h), VEYO_BENCH_MARKS: '1' };
  edit(env);
  const proc = spawn(binary, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  const out = { stdout: '', stderr: '' };
  proc.stdout.on('data', (d) => (out.stdout += d));
  proc.stderr.on('data', (d) => (out.stderr += d));
  const exited = new Promise((resolve) => proc.on('exit', (code, signal) => resolve({ code, signal })));
  return { proc, out, exited };
}

describe('answers that come late', () => {
  let session;
  let driver;
  before(async () => {
    session = await startDriver(freshHome());
    driver = session.driver;
    await driver.manage().setTimeouts({ script: 120000 });
    await driver.get(`veyo-app://localhost/index.html?port=${helper.port}`);
    await until(async () => (await driver.getTitle()) === 'ready', 15000, 'the test page');
  });
  after(async () => {
    helper.release();
    await session?.stop();
  });

  const fetchOf = (pathAndQuery) => ({ url: `http://127.0.0.1:${helper.port}${pathAndQuery}`, method: 'GET', headers: [] });

  // WebKit drops the script context it shares between messages once none came for 10 to
  // 20 s, and makes a new one for the next. The call below is answered after such a drop
  // and after a new context was made, and the new one is dropped in its turn.
  const quiet = () => new Promise((r) => setTimeout(r, Number(process.env.VEYO_E2E_QUIET_MS ?? 22000)));
  test('a call answered after the shared script context changed leaves the program running', async () => {
    const answers = driver.executeAsyncScript(
      `const [a, b, done] = arguments;
       const shell = window.__veyoShell;
       const settled = (p) => p.then((v) => ({ ok: true, v }), (e) => ({ ok: false, e, type: typeof e }));
       Promise.all([settled(shell.invoke('plugin:http|fetch', a)), settled(shell.invoke('plugin:http|fetch', b))]).then(done);`,
      fetchOf('/held?tag=late'),
      fetchOf(`/slow?ms=${2 * Number(process.env.VEYO_E2E_QUIET_MS ?? 22000)}&drop=1`),
    );
    await until(async () => helper.heldCount() === 1, 10000, 'the held call');
    await quiet();
    assert.equal((await invoke(driver, 'get_lesson_storage_dir', {})).ok, true);
    helper.release();
    const [answer, refusal] = await answers;
    assert.equal(answer.ok, true, JSON.stringify(answer));
    assert.deepEqual(JSON.parse(answer.v.body), { tag: 'late' });
    assert.equal(refusal.ok, false);
    assert.equal(refusal.type, 'string');
    assert.match(refusal.e, /^network error: /);

    await quiet();
    assert.deepEqual(await invoke(driver, 'plugin:window|is_visible', { label: 'main' }), { ok: true, value: true });
  });

  test('an answer for a page that is gone reaches no call of the next page', async () => {
    // The old page's calls wait; the next page's calls take the same numbers.
    await driver.executeScript(
      `for (let i = 0; i < 10; i++) window.__veyoShell.invoke('plugin:http|fetch', arguments[0]);`,
      fetchOf('/held?tag=old'),
    );
    await until(async () => helper.heldCount() === 10, 10000, "the old page's calls");
    await driver.navigate().refresh();
    await until(async () => (await driver.getTitle()) === 'ready', 15000, 'the page again');
    const tags = driver.executeAsyncScript(
      `const [request, done] = arguments;
       const calls = [];
       for (let i = 0; i < 10; i++)
         calls.push(window.__veyoShell.invoke('plugin:http|fetch', request).then((r) => JSON.parse(r.body).tag, (e) => 'refused: ' + e));
       Promise.all(calls).then(done);`,
      fetchOf('/held?tag=new'),
    );
    await until(async () => helper.heldCount() === 20, 10000, "the next page's calls");
    helper.release();
    assert.deepEqual(await tags, Array(10).fill('new'));
  });
});

describe('start-up', () => {
  test('a frame made at the first script of the first page cannot load the asset scheme, even over forged compiled rules; the app can', async () => {
    const h = freshHome();
    const lesson = path.join(h.home, 'Documents/VEYO Lesson/lessons/early/bin');
    fs.mkdirSync(lesson, { recursive: true });
    fs.writeFileSync(path.join(lesson, 'picture.png'), onePixelPng);
    const probe = async () => {
      const { proc, out, exited } = startProgram(h);
      try {
        await until(() => /early-asset-probe \{.*\}/.test(out.stderr), 20000, 'the early probe');
        return JSON.parse(/early-asset-probe (\{.*?\})/.exec(out.stderr)[1]);
      } finally {
        proc.kill('SIGTERM');
        await exited;
      }
    };
    assert.deepEqual(await probe(), { frame: 'error', top: 'load' }, 'a first start');
    // Whoever can write the data folder replaces the compiled rules the start left there
    // (under the names they have) with rules that block nothing.
    const blockNothing = [{ trigger: { 'url-filter': '^never-a-scheme:' }, action: { type: 'block' } }];
    execFileSync(forgeRules, [path.join(h.appDir, 'content-rules'), JSON.stringify(blockNothing)]);
    assert.deepEqual(await probe(), { frame: 'error', top: 'load' }, 'a start over forged compiled rules');
  });

  test('a lesson storage or store that cannot be opened ends the start with its text and no window', async () => {
    const cases = [
      // Found before the web view starts.
      ['the lesson storage', (h) => fs.writeFileSync(path.join(h.home, 'Documents'), 'not a folder'), /^Failed to setup app: Failed to create lesson storage: /m],
      // Found after the window is built, before it shows.
      ['the store', (h) => fs.mkdirSync(path.join(h.appDir, 'manifests.db'), { recursive: true }), /^Failed to setup app: .+/m],
    ];
    for (const [what, breakIt, text] of cases) {
      const h = freshHome();
      breakIt(h);
      const { out, exited } = startProgram(h);
      const { code, signal } = await exited;
      assert.deepEqual({ code, signal }, { code: 1, signal: null }, what);
      assert.match(out.stderr, text, what);
      assert.doesNotMatch(out.stdout, /bench-mark window-shown/, `${what}: no window was shown`);
    }
  });
});

describe('content rules with their usual place unusable', () => {
  // Somewhere nothing can be made: a path under a plain file.
  const unusable = (h, name) => {
    const file = path.join(h.home, `not-a-folder-${name}`);
    fs.writeFileSync(file, 'in the way');
    return path.join(file, name);
  };
  const dataFolderTaken = (h) => {
    fs.mkdirSync(h.appDir, { recursive: true });
    fs.writeFileSync(path.join(h.appDir, 'content-rules'), 'in the way');
  };

  // The page's flag, and what a lesson page in a frame gets done in a few seconds: the
  // asset probe reports only if the frame loads, and then tells whether the rules on the
  // asset scheme hold; the nested probe whether those on other loopback ports do.
  async function framesUnder(h) {
    const session = await startDriver(h);
    try {
      const { driver } = session;
      await driver.get('veyo-app://localhost/index.html');
      await until(async () => (await driver.getTitle()) === 'ready', 15000, 'the test page');
      const report = (src, name) =>
        driver.executeAsyncScript(
          `const [src, name, done] = arguments;
           const timer = setTimeout(() => done('no frame'), 6000);
           addEventListener('message', (e) => {
             if (!e.data || e.data.hostile !== name) return;
             clearTimeout(timer);
             const { hostile, ...rest } = e.data;
             done(rest);
           });
           const f = document.createElement('iframe');
           f.src = src;
           document.getElementById('frames').appendChild(f);`,
          src,
          name,
        );
      const dir = path.join(h.appDir, 'another-lesson');
      fs.mkdirSync(dir, { recursive: true });
      fs.writeFileSync(path.join(dir, 'picture.png'), onePixelPng);
      const service = `http://127.0.0.1:${helper.port}/hostile`;
      const to = encodeURIComponent(`http://127.0.0.1:${other.port}/rules-place`);
      return {
        flag: await driver.executeScript('return window.__VEYO_FRAMES_BLOCKED__ ?? null'),
        asset: await report(`${service}/asset-probe.html?dir=${encodeURIComponent(dir)}`, 'asset-probe'),
        loopback: await report(`${service}/nested.html?to=${to}`, 'nested'),
        output: session.output(),
      };
    } finally {
      await session.stop();
    }
  }
  const fenced = {
    flag: null,
    asset: { script: 'error', scriptRan: false, img: 'error', missing: 'error' },
    loopback: { img: 'error', fetch: 'refused', xhr: 'refused' },
  };
  const compiledIn = (folder) => fs.existsSync(path.join(folder, 'content-rules/ContentRuleList-veyo-loopback'));

  test('elsewhere they compile and hold: a frame loads and reaches no other loopback port', async () => {
    const cases = [
      [
        'the data folder\'s place is a file: the runtime folder',
        (h) => dataFolderTaken(h),
        (h, output) => {
          assert.match(output, /content rules veyo-loopback refused in \S+\/content-rules: /);
          assert.ok(compiledIn(path.join(h.runtime, appId)), 'compiled in the runtime folder');
        },
      ],
      [
        'and the runtime folder cannot be made: a private temporary folder, gone once the rules hold',
        (h) => {
          dataFolderTaken(h);
          h.runtime = unusable(h, 'run');
          h.env = { TMPDIR: path.join(h.home, 'tmp') };
          fs.mkdirSync(h.env.TMPDIR);
        },
        (h, output) => {
          assert.match(output, /no folder \S+ for the content rules: /);
          assert.doesNotMatch(output, /content rules veyo-loopback refused in \S+\/veyo-rules-/);
          const left = fs.readdirSync(h.env.TMPDIR).filter((n) => n.startsWith('veyo-rules-'));
          assert.deepEqual(left, [], 'the private folder is removed');
        },
      ],
      [
        'the temporary folder takes no files: the runtime folder stands in for it',
        (h) => {
          h.env = { TMPDIR: unusable(h, 'tmp') };
        },
        (h, output) => {
          assert.match(output, /the temporary folder \S+ takes no files; using \S+\/run\n/);
          assert.ok(compiledIn(h.appDir), 'compiled in the data folder');
        },
      ],
    ];
    for (const [what, breakIt, check] of cases) {
      const h = freshHome();
      breakIt(h);
      const { output, ...got } = await framesUnder(h);
      assert.deepEqual(got, fenced, what);
      check(h, output);
    }
    assert.deepEqual(other.hits, [], 'nothing reached the other program');
  });

  test('with no place at all no frame loads, and the page is told', async () => {
    const h = freshHome();
    dataFolderTaken(h);
    h.runtime = unusable(h, 'run');
    h.env = { TMPDIR: unusable(h, 'tmp') };
    const { output, ...got } = await framesUnder(h);
    assert.deepEqual(got, { flag: true, asset: 'no frame', loopback: 'no frame' });
    assert.match(output, /no loopback rules: frames will not load/);
    assert.deepEqual(other.hits, [], 'nothing reached the other program');
  });
});

// Every entry under dir with its kind and size, as sorted lines.
function listTree(dir) {
  const lines = [];
  (function walk(d) {
    for (const entry of fs.readdirSync(d, { withFileTypes: true })) {
      const full = path.join(d, entry.name);
      const stat = fs.lstatSync(full);
      lines.push(`${path.relative(dir, full)} ${entry.isDirectory() ? 'dir' : stat.size}`);
      if (entry.isDirectory()) walk(full);
    }
  })(dir);
  return lines.sort();
}

describe('start without a display', () => {
  test('ends with a text naming the display, and touches none of the user\'s files', async () => {
    const cases = [
      ['no display set', undefined, /^Cannot open a display: DISPLAY is not set/m],
      ['a display that is not there', ':4711', /^Cannot open display ":4711"/m],
    ];
    for (const [what, display, text] of cases) {
      const h = freshHome();
      // Lessons at the old location and web view data that a start would move or set aside.
      const old = path.join(h.appDir, 'lessons/early/bin');
      fs.mkdirSync(old, { recursive: true });
      fs.writeFileSync(path.join(old, 'picture.png'), onePixelPng);
      fs.mkdirSync(path.join(h.appDir, 'WebKitCache'), { recursive: true });
      const before = listTree(h.home);
      const { out, exited } = startProgram(h, (env) => {
        delete env.DISPLAY;
        delete env.WAYLAND_DISPLAY;
        if (display) env.DISPLAY = display;
      });
      const { code, signal } = await exited;
      assert.deepEqual({ code, signal }, { code: 1, signal: null }, what);
      assert.match(out.stderr, text, what);
      assert.deepEqual(listTree(h.home), before, `${what}: nothing created, moved or set aside`);
    }
  });
});

describe('exit', () => {
  test('SIGINT asks the page, which exits with 0, and the web view data is removed', async () => {
    const h = freshHome();
    const proc = spawn(binary, [], { env: envFor(h), stdio: ['ignore', 'pipe', 'pipe'] });
    let stderr = '';
    proc.stderr.on('data', (d) => {
      stderr += d;
    });
    proc.stdout.resume();
    const exited = new Promise((resolve) => proc.on('exit', (code, signal) => resolve({ code, signal })));
    const storage = path.join(h.appDir, 'storage');
    await until(() => fs.existsSync(storage) && fs.existsSync(path.join(h.appDir, 'WebKitCache')), 15000, 'web view data');
    await new Promise((r) => setTimeout(r, 1500));
    proc.kill('SIGINT');
    const { code, signal } = await exited;
    assert.equal(signal, null);
    assert.equal(code, 0);
    assert.doesNotMatch(stderr, /the exit did not finish in time/, 'the page answered; no watchdog was needed');
    assert.equal((stderr.match(/\[app-exit\] graceful exit requested \(origin=ctrl_c\)/g) || []).length, 1);
    for (const name of ['WebKitCache', 'CacheStorage', 'storage', 'mediakeys', 'localstorage', 'hsts-storage.sqlite', 'cookies']) {
      assert.ok(!fs.existsSync(path.join(h.appDir, name)), `${name} removed`);
    }
  });
});
