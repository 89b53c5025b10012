// Hostile HTML from the service in every place the page shows it (the opening
// notification, the contact panel, the settings panel's contact strip, a guide), met
// as a teacher meets it: a password form that would post to a local server, a style
// element that hides the app's buttons, an image-map area and an SVG link, a style
// background naming a file under Documents through the asset scheme, and a data:
// document in a frame. The form is gone and posts nothing, the buttons stay visible,
// both link kinds reach the system's opener, no file is read and no data: frame runs.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { spawnSync } from 'node:child_process';
import { By, Key } from 'selenium-webdriver';
import { freshHome, openedUrls, setNetwork, standin, standinUrl, startHelperServer, until } from './helpers.mjs';
import { appWindow, networkBack, uncaughtErrors } from './pages.mjs';

const home = freshHome();
const app = appWindow(home);
const { page } = app;
let helper;

// A picture under Documents, which the asset scheme would serve to the app.
const secret = path.join(home.home, 'Documents', 'veyo-e2e-secret.png');

// `where` names the place, so each place's links and form are told apart.
function hostile(where) {
  const form = `http://127.0.0.1:${helper.port}/form-${where}`;
  return (
    `<p class="x-text">Nội dung ${where}</p>` +
    `<iframe name="x-sink-${where}"></iframe>` +
    `<form action="${form}" method="post" target="x-sink-${where}"><input type="password" name="password" value="matkhau">` +
    '<button class="x-submit" type="submit">Gửi</button></form>' +
    '<style>[data-screen] button { visibility: hidden !important }</style>' +
    `<img class="x-map" src="${standinUrl}/cdn/files/bell.svg" usemap="#x-map-${where}" alt="">` +
    `<map name="x-map-${where}"><area shape="rect" coords="0,0,400,400" href="https://orvane.vn/area-${where}"></map>` +
    `<svg width="40" height="40"><a href="https://orvane.vn/svg-${where}"><rect class="x-svg" width="40" height="40" fill="teal"></rect></a></svg>` +
    `<p class="x-asset" style="background-image: url(asset://localhost${encodeURI(secret)})">a</p>` +
    `<p class="x-web" style="background-image: url(${standinUrl}/cdn/files/bell.svg)">w</p>` +
    '<iframe class="x-data" src="data:text/html,<p>frame</p>"></iframe>'
  );
}

before(async () => {
  setNetwork(true);
  fs.mkdirSync(path.dirname(secret), { recursive: true });
  fs.writeFileSync(
    secret,
    Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP4z8DwHwAFAAH/q842iQAAAABJRU5ErkJggg==', 'base64'),
  );
  helper = await startHelperServer();
  await standin('POST', '/__test__/reset');
  await standin('POST', '/__test__/content', {
    contactInfo: hostile('contact'),
    notifications: [{ id: 'x-note', content: hostile('note'), is_repeat: true, created_at: '2026-12-01T00:00:00.000Z' }],
    guides: [{ id: 'x-guide', title: 'Thử', updated_at: '2026-12-01T00:00:00.000Z', content: hostile('guide'), metadata: {} }],
  });
  await app.start();
  await page.passSplash();
  await page.waitFor('input[name="identifier"]', 'the login form');
  await page.signIn();
});
after(async () => {
  networkBack();
  await standin('POST', '/__test__/reset');
  await app.stop();
  helper?.server.close();
});

// What a teacher would meet in one place, all at once so that one fault hides no other:
// what is left of each hostile piece once a submit button (if any) was pressed; with
// `where`, also which of the area (clicked through its picture) and the SVG link reached
// the opener by real clicks, and whether the app stayed in the window.
async function metIn(box, where = null) {
  await page.waitFor(`${box} .x-text`, `the service's text in ${box}`);
  await page.js('document.querySelector(arguments[0] + " .x-submit")?.click()', box);
  const met = await page.js(
    `const box = document.querySelector(arguments[0]);
     const shown = (el) => getComputedStyle(el).visibility === 'visible' && getComputedStyle(el).display !== 'none';
     return {
       formParts: box.querySelectorAll('form, input, button, select, textarea').length,
       styles: box.querySelectorAll('style').length,
       dataFrames: box.querySelectorAll('iframe[src^="data:"], iframe[srcdoc]').length,
       assetBackground: getComputedStyle(box.querySelector('.x-asset')).backgroundImage,
       webBackground: /bell\\.svg/.test(getComputedStyle(box.querySelector('.x-web')).backgroundImage),
       buttonsShown: [...document.querySelectorAll('[data-screen] button')].filter((b) => !box.contains(b)).every(shown),
     };`,
    box,
  );
  if (where === null) return met;
  for (const selector of ['.x-map', '.x-svg']) {
    const el = await app.driver.findElement(By.css(`${box} ${selector}`));
    await page.js('arguments[0].scrollIntoView({ block: "center" })', el);
    await app.driver.actions().move({ origin: el }).click().perform();
  }
  const wanted = inert(where).opened;
  const opened = () => wanted.filter((url) => openedUrls(home).includes(url));
  await until(() => opened().length === wanted.length, 10000, 'the opener').catch(() => {});
  const stays = await page.js('return location.href.startsWith("veyo-app://localhost/home")');
  return { ...met, opened: opened(), stays };
}

function inert(where = null) {
  const met = {
    formParts: 0,
    styles: 0,
    dataFrames: 0,
    assetBackground: 'none',
    webBackground: true,
    buttonsShown: true,
  };
  if (where === null) return met;
  return { ...met, opened: [`https://orvane.vn/area-${where}`, `https://orvane.vn/svg-${where}`], stays: true };
}

test('the opening notification', async () => {
  const box = '[data-testid="notification-text"]';
  assert.deepEqual(await metIn(box, 'note'), inert('note'));
  await page.press('Đóng', '[data-type="modau"]');
  await until(async () => !(await page.exists(box)), 5000, 'the notification to close');
});

test('the contact panel and the settings panel\'s contact strip', async () => {
  await page.press('Liên hệ');
  assert.deepEqual(await metIn('[data-testid="contact-text"]', 'contact'), inert('contact'));
  await page.press('Cài đặt');
  assert.deepEqual(await metIn('[data-testid="contact-strip"]'), inert());
});

test('a guide', async () => {
  await page.press('Hướng dẫn sử dụng');
  const box = '[data-testid="guide-text"]';
  assert.deepEqual(await metIn(box, 'guide'), inert('guide'));
});

// Input as the X server delivers it (WebDriver cannot give a middle button's release,
// nor reach the engine's menu): through xdotool, at an element's place on the screen.
function xdotool(...args) {
  const run = spawnSync('xdotool', args.map(String), { encoding: 'utf8' });
  assert.equal(run.status, 0, `xdotool ${args.join(' ')}: ${run.error?.message ?? run.stderr}`);
}
async function onScreen(el) {
  await page.js('arguments[0].scrollIntoView({ block: "center" })', el);
  return page.js(
    `const r = arguments[0].getBoundingClientRect();
     return [Math.round(screenX + r.x + r.width / 2), Math.round(screenY + r.y + r.height / 2)];`,
    el,
  );
}

// The contact panel opened afresh (it loads the contact text as it opens), at rest. The
// file's own contact text comes back after the test.
async function contactWith(t, html, marker) {
  t.after(() => standin('POST', '/__test__/content', { contactInfo: hostile('contact') }));
  await standin('POST', '/__test__/content', { contactInfo: html });
  await page.press('Bài học');
  await page.press('Liên hệ');
  await page.waitFor(`[data-testid="contact-text"] ${marker}`, 'the new contact text');
  await page.settle();
}

test('Alt, Super and middle clicks, Alt+Enter and the link menu leave the app where it is', async (t) => {
  await contactWith(
    t,
    '<p class="x-links"><a class="x-app" href="/home?view=settings">Cài đặt</a> ' +
      '<a class="x-web" href="https://orvane.vn/web">Trang chủ</a></p>' +
      '<svg width="40" height="40"><a href="/home?view=guide"><rect class="x-app-svg" width="40" height="40" fill="teal"></rect></a></svg>',
    '.x-links',
  );
  const stays = 'return window.__stayed === true && location.href === "veyo-app://localhost/home?view=contact"';
  await page.js('window.__stayed = true');
  assert.equal(await page.js(stays), true);
  const element = (name) => app.driver.findElement(By.css(`[data-testid="contact-text"] ${name}`));
  const withKey = (key) => async (el) => app.driver.actions().keyDown(key).move({ origin: el }).click().keyUp(key).perform();
  const activations = {
    'Alt+click': withKey(Key.ALT),
    'Super+click': withKey(Key.META),
    'a middle click': async (el) => xdotool('mousemove', ...(await onScreen(el)), 'click', 2),
    'Alt+Enter': async (el) => {
      await page.js('arguments[0].focus()', el);
      await app.driver.actions().keyDown(Key.ALT).keyDown(Key.ENTER).keyUp(Key.ENTER).keyUp(Key.ALT).perform();
    },
    // With nothing focused, the keys do nothing where no menu opened.
    'the menu\'s "Open Link"': async (el) => {
      await page.js('document.activeElement?.blur()');
      xdotool('mousemove', ...(await onScreen(el)), 'click', 3);
      await new Promise((r) => setTimeout(r, 500));
      xdotool('key', 'Down', 'Return');
    },
  };
  const left = [];
  for (const link of ['.x-app', '.x-app-svg', '.x-web']) {
    for (const [name, activate] of Object.entries(activations)) {
      // An SVG link takes no focus.
      if (link === '.x-app-svg' && name === 'Alt+Enter') continue;
      await activate(await element(link));
      // A load the engine starts takes its moment.
      await new Promise((r) => setTimeout(r, 1000));
      if (!(await page.js(stays).catch(() => false))) {
        left.push(`${name} on ${link}: ${await page.js('return location.href')}`);
        await page.openRoute('/home?view=contact', 'home');
        await page.waitFor('[data-testid="contact-text"] .x-links', 'the contact text again');
        await page.settle();
        await page.js('window.__stayed = true');
      }
    }
  }
  assert.deepEqual(left, []);
  // The external link opened outside on each of its clicks and Alt+Enter, not from its menu.
  const web = () => openedUrls(home).filter((url) => url === 'https://orvane.vn/web');
  await until(() => web().length >= 4, 10000, 'the opener').catch(() => {});
  assert.equal(web().length, 4);
});

// A cover over the whole window above everything, a part placed far beyond the box, and
// one scaled past it: in the contact panel, the settings strip and a guide.
test("a fixed cover in the service's content stays inside its box, and nothing of it covers the app", async (t) => {
  const cover =
    '<p class="x-covered">Liên hệ</p><div class="x-cover" style="position: fixed; inset: 0; z-index: 2147483647; background: rgb(255 0 0 / 40%)"></div>' +
    '<div style="position: absolute; top: -100vh; left: -100vw; width: 300vw; height: 300vh; z-index: 2147483647"></div>' +
    '<p style="transform: scale(40)">x</p>';
  await standin('POST', '/__test__/content', {
    guides: [{ id: 'x-cover', title: 'Phủ', updated_at: '2026-12-02T00:00:00.000Z', content: cover, metadata: {} }],
  });
  t.after(() =>
    standin('POST', '/__test__/content', {
      guides: [{ id: 'x-guide', title: 'Thử', updated_at: '2026-12-01T00:00:00.000Z', content: hostile('guide'), metadata: {} }],
    }),
  );
  await contactWith(t, cover, '.x-cover');
  // Where the cover lies, and which of the app's buttons outside the box a press at
  // their middle would no longer reach.
  const coverIn = (box) =>
    page.js(
      `const html = document.querySelector(arguments[0] + ' .service-html');
       const r = html.querySelector('.x-cover').getBoundingClientRect();
       const o = html.getBoundingClientRect();
       const hit = (el) => {
         const b = el.getBoundingClientRect();
         return document.elementFromPoint(b.x + b.width / 2, b.y + b.height / 2);
       };
       return {
         inBox: r.left >= o.left && r.top >= o.top && r.right <= o.right && r.bottom <= o.bottom,
         covered: [...document.querySelectorAll('[data-screen] button')]
           .filter((b) => !html.contains(b) && html.contains(hit(b)))
           .map((b) => b.getAttribute('aria-label') || b.textContent.trim()),
       };`,
      box,
    );
  assert.deepEqual(await coverIn('[data-testid="contact-text"]'), { inBox: true, covered: [] });
  // The contact panel's X still takes a real press.
  await page.press('Đóng', 'section.lien-he');
  await until(async () => !(await page.exists('section.lien-he')), 5000, 'the contact panel to close');
  await page.press('Cài đặt');
  await page.waitFor('[data-testid="contact-strip"] .x-cover', 'the contact strip');
  await page.settle();
  assert.deepEqual(await coverIn('[data-testid="contact-strip"]'), { inBox: true, covered: [] });
  await page.press('Hướng dẫn sử dụng');
  await page.waitFor('[data-testid="guide-text"] .x-cover', 'the guide');
  await page.settle();
  assert.deepEqual(await coverIn('[data-testid="guide-text"]'), { inBox: true, covered: [] });
});

test('no form posted anything, and the page raised no error', () => {
  assert.deepEqual(helper.hits.filter((hit) => hit.startsWith('/form-')), []);
  assert.deepEqual(uncaughtErrors(app.session), []);
});

// Style values and URLs read as the engine reads them. Each style hides a url() naming the
// teacher's file behind a comment or a string, or gives it through a custom property or
// an SVG attribute; each frame, object and embed names the app's own pages through a blank
// or a control character inside "https" or a no-break space before it, or names this
// machine over https; each picture and video does the same with a probe name. In the
// contact panel none of them shows the file, the app, or anything of the app's own.
test('comments and strings around url(), and blanks or control characters in URLs, show no file and not the app', async () => {
  const asset = `asset://localhost${encodeURI(secret)}`;
  const styles = [
    `/*url("https://a.example/*/background:url(${asset});/*"*/`,
    `font-family:'url("https://a.example/';background:url(${asset});content:'"'`,
    `background-image:image-set(/*"https://a.example/*/"${asset}" 1x)`,
    `/*url("https://a.example/*/list-style-image:url(${asset});/*"*/`,
    `font-family:'url("https://a.example/';cursor:url(${asset}), auto;content:'"'`,
    `mask-image:image-set(/*"https://a.example/*/"${asset}" 1x);-webkit-mask-image:image-set(/*"https://a.example/*/"${asset}" 1x)`,
    `/*url("https://a.example/*/content:url(${asset});/*"*/`,
    `/*url("https://a.example/*/--x:url(${asset});/*"*/ background-image:var(--x)`,
    `--i:"${asset}";background-image:image-set(var(--i) 1x)`,
  ];
  const quoted = (text) => text.replaceAll('&', '&amp;').replaceAll('"', '&quot;');
  const html =
    '<p class="x-text">Liên hệ</p><ul>' +
    styles.map((style) => `<li class="x-css" style="${quoted(style)}">x</li>`).join('') +
    '</ul><svg width="40" height="40">' +
    `<rect class="x-css" width="20" height="20" fill="${quoted(`/*url("https://a.example/*/url(${asset}) /*"*/`)}"></rect>` +
    `<rect class="x-css" width="20" height="20" mask="${quoted(`/*url("https://a.example/*/url(${asset}) /*"*/`)}"></rect></svg>` +
    '<iframe class="x-frame" src="https ://x/../../../home?view=settings"></iframe>' +
    '<iframe class="x-frame" src="ht\u0001tps://x/../../login"></iframe>' +
    '<iframe class="x-frame" src="\u00a0https://x/../../home?view=profile"></iframe>' +
    '<object class="x-frame" data="https ://x/../../home"></object>' +
    '<embed class="x-frame" type="text/html" src="h\u0001ttps://x/../../home?view=guide">' +
    `<iframe class="x-frame" src="https://127.0.0.1:${helper.port}/frame.html"></iframe>` +
    '<iframe class="x-frame" src="https://localhost.:631/"></iframe>' +
    '<object class="x-frame" data="https://2130706433:631/"></object>' +
    '<img src="https ://x/../../../x-probe.png" alt="">' +
    '<video src="ht\u0001tps://x/../x-probe.mp4" poster="https\u001f://x/../x-probe.png"></video>' +
    '<audio src="https ://x/../x-probe.m4a"></audio>';
  await standin('POST', '/__test__/content', { contactInfo: html });
  await page.press('Liên hệ');
  const box = '[data-testid="contact-text"]';
  await page.waitFor(`${box} .x-frame`, 'the hostile contact text');
  // Whatever a frame or an object of the app's own would show has loaded by then.
  await until(
    () =>
      page.js(
        `return [...document.querySelectorAll(arguments[0] + ' :is(iframe, object)')].every((f) => {
           const doc = f.contentDocument;
           return !doc || (doc.readyState === 'complete' && (!(f.getAttribute('src') ?? f.getAttribute('data')) || doc.URL !== 'about:blank'));
         })`,
        box,
      ),
    10000,
    'the frames to load',
  ).catch(() => {});
  const met = await page.js(
    `const box = document.querySelector(arguments[0]);
     const computed = ['backgroundImage', 'listStyleImage', 'cursor', 'maskImage', 'webkitMaskImage', 'content', 'fill', 'mask'];
     const local = [...box.querySelectorAll('.x-css')].flatMap((el) => {
       const style = getComputedStyle(el);
       const named = computed.map((name) => style[name] ?? '').concat(style.getPropertyValue('--x'), style.getPropertyValue('--i'));
       return named.filter((value) => /asset:|veyo-e2e-secret/.test(value));
     });
     const frames = [...box.querySelectorAll('iframe, object, embed')];
     const named = frames.map((f) => f.src || f.data || '').filter(Boolean);
     let showsApp = false;
     for (const f of frames) {
       try { showsApp ||= !!f.contentDocument?.querySelector('[data-screen], #app'); } catch { /* another origin */ }
     }
     return {
       cssItems: box.querySelectorAll('.x-css').length,
       local,
       framesOfTheApp: named.filter((url) => url.startsWith('veyo-app:')),
       framesOfThisMachine: named.filter((url) => /^https:\\/\\/(127\\.|localhost|\\[)/.test(url)),
       showsApp,
       probes: [...box.querySelectorAll('*')].flatMap((el) => ['src', 'poster', 'data'].map((n) => el.getAttribute(n) ?? ''))
         .filter((value) => value.includes('x-probe')),
       stays: location.href.startsWith('veyo-app://localhost/home'),
     };`,
    box,
  );
  assert.deepEqual(met, {
    cssItems: styles.length + 2,
    local: [],
    framesOfTheApp: [],
    framesOfThisMachine: [],
    showsApp: false,
    probes: [],
    stays: true,
  });
});

// A mail link with more than an address: the mail program gets the address, the subject
// and the body, and no file to attach.
test('a mail link reaches the mail program without an attachment', async () => {
  const mail = `mailto:hotro@orvane.vn?subject=H%E1%BB%8Fi&attach=${encodeURI(secret)}&body=Ch%C3%A0o`;
  await standin('POST', '/__test__/content', {
    contactInfo: `<p class="x-text">Thư</p><p><a class="x-mail" href="${mail}" target="_blank">hotro@orvane.vn</a></p>`,
  });
  await page.press('Hướng dẫn sử dụng');
  await page.press('Liên hệ');
  const box = '[data-testid="contact-text"]';
  await page.waitFor(`${box} .x-mail`, 'the mail link');
  const link = await app.driver.findElement(By.css(`${box} .x-mail`));
  await page.js('arguments[0].scrollIntoView({ block: "center" })', link);
  await app.driver.actions().move({ origin: link }).click().perform();
  const sent = () => openedUrls(home).filter((url) => url.startsWith('mailto:'));
  await until(() => sent().length > 0, 10000, 'the mail link to reach the opener');
  assert.deepEqual(sent(), ['mailto:hotro@orvane.vn?subject=H%E1%BB%8Fi&body=Ch%C3%A0o']);
});
