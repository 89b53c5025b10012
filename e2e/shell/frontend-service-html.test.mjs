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

test('no form posted anything, and the page raised no error', () => {
  assert.deepEqual(helper.hits.filter((hit) => hit.startsWith('/form-')), []);
  assert.deepEqual(uncaughtErrors(app.session), []);
});
