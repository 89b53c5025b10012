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
import { By } from 'selenium-webdriver';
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

// What a teacher would meet in one place: a submit button pressed if there is one, then
// what is left of each hostile piece.
async function metIn(box) {
  await page.waitFor(`${box} .x-text`, `the service's text in ${box}`);
  await page.js('document.querySelector(arguments[0] + " .x-submit")?.click()', box);
  return page.js(
    `const box = document.querySelector(arguments[0]);
     const shown = (el) => !!el && getComputedStyle(el).visibility === 'visible' && getComputedStyle(el).display !== 'none';
     return {
       formParts: box.querySelectorAll('form, input, button, select, textarea').length,
       styles: box.querySelectorAll('style').length,
       dataFrames: box.querySelectorAll('iframe[src^="data:"], iframe[srcdoc]').length,
       assetBackground: getComputedStyle(box.querySelector('.x-asset')).backgroundImage,
       webBackground: /bell\\.svg/.test(getComputedStyle(box.querySelector('.x-web')).backgroundImage),
       buttonsShown: [...document.querySelectorAll('[data-screen] button')].filter((b) => !box.contains(b)).every(shown),
       assetLoads: performance.getEntriesByType('resource').filter((e) => e.name.startsWith('asset:')).length,
     };`,
    box,
  );
}

const inert = {
  formParts: 0,
  styles: 0,
  dataFrames: 0,
  assetBackground: 'none',
  webBackground: true,
  buttonsShown: true,
  assetLoads: 0,
};

// Real clicks on the area (through its picture) and on the SVG link; both reach the opener.
async function linksOpenOutside(box, where) {
  for (const selector of ['.x-map', '.x-svg']) {
    const el = await app.driver.findElement(By.css(`${box} ${selector}`));
    await page.js('arguments[0].scrollIntoView({ block: "center" })', el);
    await app.driver.actions().move({ origin: el }).click().perform();
  }
  const wanted = [`https://orvane.vn/area-${where}`, `https://orvane.vn/svg-${where}`];
  await until(() => wanted.every((url) => openedUrls(home).includes(url)), 10000, `the opener to get the links of ${where}`);
  assert.ok((await page.js('return location.href')).startsWith('veyo-app://localhost/home'), 'the app stays in the window');
}

test('the opening notification', async () => {
  const box = '[data-testid="notification-text"]';
  assert.deepEqual(await metIn(box), inert);
  await linksOpenOutside(box, 'note');
  await page.press('Đóng', '[data-type="modau"]');
  await until(async () => !(await page.exists(box)), 5000, 'the notification to close');
});

test('the contact panel and the settings panel\'s contact strip', async () => {
  await page.press('Liên hệ');
  assert.deepEqual(await metIn('[data-testid="contact-text"]'), inert);
  await linksOpenOutside('[data-testid="contact-text"]', 'contact');
  await page.press('Cài đặt');
  assert.deepEqual(await metIn('[data-testid="contact-strip"]'), inert);
});

test('a guide', async () => {
  await page.press('Hướng dẫn sử dụng');
  const box = '[data-testid="guide-text"]';
  assert.deepEqual(await metIn(box), inert);
  await linksOpenOutside(box, 'guide');
});

test('no form posted anything, and the page raised no error', () => {
  assert.deepEqual(helper.hits.filter((hit) => hit.startsWith('/form-')), []);
  assert.deepEqual(uncaughtErrors(app.session), []);
});
