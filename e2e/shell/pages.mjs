// The page steps of the real-window tests (the program with the built front end, run by
// scripts/test.d/65 against the stand-in service): what a teacher does on a screen and
// what the tests read back from it. pageSteps() binds them to a driver; a test that
// restarts the program passes a function that answers the current one.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { By } from 'selenium-webdriver';
import { buildDir, invoke, root, setNetwork, standin, standinUrl, startDriver, until } from './helpers.mjs';

export const APP = 'veyo-app://localhost';
// The real program, not the shell's test build.
export const appProgram = process.env.VEYO_PROGRAM || path.join(buildDir, 'src/app/veyo-desktop');
// Pictures go to docs/screens only when asked to.
export const screensDir = process.env.VEYO_UPDATE_SCREENS ? path.join(root, 'docs/screens') : buildDir;
// The stand-in's teacher.
export const teacher = Object.freeze({ email: 'giaovien@veyo.test', password: 'veyo1234' });

// One program at a time in a home folder, with the page steps on its window; driver and
// session are those of the current start (no driver once stopped). A route of null
// loads nothing.
export function appWindow(home, program = appProgram) {
  const app = {
    home,
    session: null,
    driver: null,
    async start(route = '/', inHome = home) {
      assert.ok(fs.existsSync(program), `build the program first: ${program}`);
      app.session = await startDriver(inHome, program);
      app.driver = app.session.driver;
      if (route !== null) await app.driver.get(`${APP}${route}`);
      return app.driver;
    },
    async stop() {
      await app.session?.stop();
      app.driver = null;
    },
  };
  app.page = pageSteps(() => app.driver);
  return app;
}

// The network back for the files that follow, when a test took it away.
export function networkBack() {
  try {
    setNetwork(true);
  } catch {
    /* outside the tests' own network namespace */
  }
}

// The completion and the review a teacher queued, once both reached the service; the
// stand-in's state then.
export function queuedWorkDelivered() {
  return until(
    async () => {
      const s = (await standin('GET', '/__test__/state')).body.state;
      return s.reviews.length > 0 && s.completionRequests.length > 0 ? s : null;
    },
    20000,
    'the queued work to reach the service',
  );
}

// A teacher who signs up; the stand-in forgets them at its reset.
export const registrant = Object.freeze({
  tenLop: '3A',
  tenGiaoVien: 'Vũ Minh Châu',
  email: 'minh.chau@truong.vn',
  dienThoai: '0901234567',
  matKhau: 'matkhau9',
  nhapLaiMatKhau: 'matkhau9',
  siSo: '29',
});

// WebKit writes the page's console to the program's stdout; an uncaught exception or
// an unhandled rejection shows there as a JS error.
export function uncaughtErrors(session) {
  return session
    .output()
    .split('\n')
    .filter((line) => /CONSOLE JS ERROR /.test(line));
}

// The usage records the stand-in received, oldest first.
export async function trackingLog() {
  const { body } = await standin('GET', '/__test__/requests?path=/api/v1/tracking/*');
  return body.requests.map((r) => ({ path: r.path.replace('/api/v1/tracking/', ''), status: r.status, body: r.body }));
}

// An access token of the stand-in's teacher, for calls made beside the page.
export async function accessToken(login = teacher) {
  const res = await fetch(`${standinUrl}/api/v1/auth/login`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify(login),
  });
  return (await res.json()).data.access_token;
}

// A lesson's manifest response as the service gives it to the page.
export async function fetchManifest(lessonId, token) {
  const res = await fetch(`${standinUrl}/api/v1/lessons/${lessonId}/manifest`, {
    method: 'POST',
    headers: { authorization: `Bearer ${token}`, 'content-type': 'application/json' },
    body: '{}',
  });
  return res.json();
}

// The signed payload inside a manifest response.
export function manifestPayload(manifestResponse) {
  return JSON.parse(Buffer.from(manifestResponse.data.manifest.payload, 'base64').toString('utf8'));
}

const retriedClicks = ['ElementClickInterceptedError', 'StaleElementReferenceError', 'ElementNotInteractableError'];

export function pageSteps(driverOrGetter) {
  const driver = typeof driverOrGetter === 'function' ? driverOrGetter : () => driverOrGetter;
  const js = (script, ...args) => driver().executeScript(script, ...args);
  const exists = (selector) => js('return !!document.querySelector(arguments[0])', selector);
  const textOf = (selector) => js('return document.querySelector(arguments[0])?.textContent.trim() ?? null', selector);
  const valueOf = (selector) => js('return document.querySelector(arguments[0])?.value ?? null', selector);
  const location = () => js('return location.pathname');

  // A click from inside the page, on whatever lies over the element.
  const click = (selector) =>
    js(
      `const el = document.querySelector(arguments[0]);
       if (!el) throw new Error('nothing matches ' + arguments[0]);
       el.click();`,
      selector,
    );

  const waitFor = (selector, what = selector, ms = 20000) => until(() => exists(selector), ms, what);

  // What still moves an element: a transition of the page around it, or a running
  // animation that ends (decorations pulse for ever) on it or on a box around it; ''
  // when nothing. Under load "the same place twice" proves nothing, as the page's
  // animation clock stands still while no frame is drawn.
  const movingOf = (el) =>
    js(
      `const el = arguments[0];
       const moving = document.getAnimations()
         .filter((a) => a.playState === 'running' && a.effect?.getTiming().iterations !== Infinity
           && a.effect?.target?.contains(el))
         .map((a) => a.animationName || a.transitionProperty || 'an animation');
       const swap = el.closest('[class*="-enter-active"], [class*="-leave-active"]');
       if (swap) moving.push(swap.className);
       return moving.join(', ');`,
      el,
    );

  // A real click once the element stands still (a click aimed at a panel or a dialog
  // that slides in lands beside it), tried again while a fading cover or a leaving dialog
  // still lies over it; a time-out names what moves it or lies on top. `target` is a CSS
  // selector or a locator.
  async function clickFree(target, what = `a click on ${target}`) {
    const locator = typeof target === 'string' ? By.css(target) : target;
    let refused = 'no such element';
    let last = null;
    try {
      await until(
        async () => {
          const found = await driver().findElements(locator);
          if (found.length === 0) return false;
          last = found[0];
          try {
            const moving = await movingOf(last);
            if (moving) {
              refused = `still moving: ${moving}`;
              return false;
            }
            await last.click();
            return true;
          } catch (error) {
            if (!retriedClicks.includes(error.name)) throw error;
            refused = `${error.name}: ${error.message}`;
            return false;
          }
        },
        15000,
        what,
      );
    } catch (error) {
      const top = last
        ? await js(
            `const r = arguments[0].getBoundingClientRect();
             const t = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
             return JSON.stringify(r) + ' top=' + (t ? t.outerHTML.slice(0, 300) : 'none');`,
            last,
          ).catch(() => 'gone')
        : 'never found';
      throw new Error(`${error.message} (${refused}; ${top})`);
    }
  }

  // A labelled button; dialogs and regions carry labels too, hence "button".
  const press = (label, within = '') =>
    clickFree(`${within} button[aria-label="${label}"]`.trim(), `a click on "${label}"`);

  // A button by its text.
  const pressText = (text) =>
    clickFree(By.xpath(`//button[normalize-space(.)="${text}"]`), `a click on the button "${text}"`);

  async function typeInto(selector, value) {
    const el = await driver().findElement(By.css(selector));
    await el.clear();
    await el.sendKeys(value);
  }

  // A field emptied the way the page's own input event sees it, then typed into.
  async function retype(selector, value) {
    const el = await driver().findElement(By.css(selector));
    await el.clear();
    await js('arguments[0].value = ""; arguments[0].dispatchEvent(new Event("input", { bubbles: true }))', el);
    await el.sendKeys(value);
  }

  // The splash opens by its button, or by itself 5 s after launch; the cover of a
  // change of screen opens by itself.
  async function splashGone() {
    await until(
      async () => {
        await js('document.querySelector(\'button[aria-label="Mở ứng dụng"]\')?.click()');
        return js(`const top = document.elementFromPoint(innerWidth / 2, innerHeight / 2);
          return !document.querySelector('[data-testid="splash"]') && !!top && !top.closest('.splash-stage')`);
      },
      30000,
      'the splash to open',
    );
  }

  // Past the start-up splash onto a built screen. Right after a load the app may not be
  // mounted yet, so "no splash" alone says nothing; and the first screen is built while
  // the splash still slides away, so "a screen" alone says nothing either.
  async function passSplash() {
    await until(
      async () => {
        await js('document.querySelector(\'button[aria-label="Mở ứng dụng"]\')?.click()');
        return js('return !!document.querySelector("[data-screen]") && !document.querySelector(\'[data-testid="splash"]\')');
      },
      30000,
      'the splash to open',
    );
  }

  // Loads a route of the app afresh and waits for its screen. Offline at start the page
  // says so once, as the splash goes; the notice is in the way of the clicks.
  async function openRoute(route, screen) {
    await driver().get(`${APP}${route}`);
    await passSplash();
    await waitFor(`[data-screen="${screen}"]`, `the ${screen} screen`);
    if (await js('return navigator.onLine === false')) {
      await waitFor('.alert-btn--confirm', 'the offline notice', 5000);
      await driver().findElement(By.css('.alert-btn--confirm')).click();
      await until(async () => !(await exists('.alert-backdrop')), 5000, 'the offline notice to close');
    }
  }

  // Past the splash, on the lesson list with its rows loaded.
  async function onHomeList(what = 'the lesson list') {
    await until(
      async () => {
        await js('document.querySelector(\'button[aria-label="Mở ứng dụng"]\')?.click()');
        return (await exists('[data-screen="home"] .lesson-table__row')) && !(await exists('[data-testid="splash"]'));
      },
      40000,
      what,
    );
  }

  const rowIds = () => js("return [...document.querySelectorAll('.lesson-table__row')].map((r) => r.dataset.rowId)");
  const downloadedMark = (lessonId) =>
    js(
      'return document.querySelector(`.lesson-table__row[data-row-id="${arguments[0]}"] [data-offline]`)?.dataset.offline ?? null',
      lessonId,
    );

  // An entry of the catalogue's drop-down (grade or theme).
  async function chooseOption(name) {
    await click('[data-testid="catalog-select"]');
    await waitFor('[role="option"]', 'the drop-down list', 5000);
    await js(
      `const option = [...document.querySelectorAll('[role="option"]')].find((o) => o.innerText.trim() === arguments[0]);
       if (!option) throw new Error('no option ' + arguments[0]);
       option.click();`,
      name,
    );
  }

  // The stage takes clicks once it has faded in.
  async function popupTakesClicks() {
    await until(
      () => js("return getComputedStyle(document.querySelector('.popup-stage')).pointerEvents === 'auto'"),
      5000,
      'the popup to take clicks',
    );
  }

  async function openPopup(lessonId) {
    await click(`.lesson-table__row[data-row-id="${lessonId}"]`);
    await waitFor('[data-testid="lesson-popup"] [data-testid="popup-main"]', 'the popup', 5000);
    await popupTakesClicks();
  }

  // The viewer's cover video (the grade's opening or closing one) wound on to its last
  // moment, as a teacher waiting for it would see it end.
  const windCoverVideo = () =>
    js(`const v = document.querySelector('video.cover-video');
      if (v && v.duration > 1 && v.currentTime < v.duration - 0.5) v.currentTime = v.duration - 0.3;`);

  // A lesson of the list opened in the viewer by the popup's "Bắt đầu", past its opening
  // videos.
  async function startLesson(lessonId) {
    await openPopup(lessonId);
    await click('[data-testid="popup-start"]');
    await until(async () => (await location()) === `/menu-info/${lessonId}`, 15000, 'the viewer');
    await waitFor('[data-screen="menu_info"]', 'the viewer screen');
    await until(
      async () => (await windCoverVideo(), !(await exists('[data-testid="opening-cover"]'))),
      40000,
      'the opening videos to end',
    );
  }

  // The viewer's home tile, in its right panel; resolves once the home screen's route is
  // reached, failing when that takes longer than `ms` after the press.
  async function homeByTile(ms = 20000) {
    await press('Show right panel');
    await waitFor('[data-testid="right-panel"]', 'the right panel', 5000);
    await press('home', '[data-testid="right-panel"]');
    await until(async () => (await location()) === '/home', ms, `the home screen within ${ms} ms of the home tile`);
  }

  // A lesson of one item with one media entry taken to its end: "next", then the grade's
  // closing video wound on to its last moment, until the review screen.
  async function finishLesson() {
    await until(async () => ((await textOf('[data-testid="lesson-name"]')) ?? '') !== '', 20000, 'the lesson item');
    await press('next');
    await until(async () => (await windCoverVideo(), await exists('[data-screen="danhgia"]')), 40000, 'the review screen');
  }

  // "Tải xuống" in the open popup; resolves once the progress modal is up.
  async function startDownload() {
    await click('[data-testid="popup-main"]');
    await waitFor('[data-testid="download-modal"]', 'the progress modal', 5000);
  }

  // Until the progress modal has closed on the popup again.
  async function downloadDone(what = 'the download to finish', ms = 60000) {
    await until(
      async () => !(await exists('[data-testid="download-modal"]')) && (await exists('[data-testid="popup-main"]')),
      ms,
      what,
    );
  }

  const dialogText = () => js("const d = document.querySelector('.alert-backdrop'); return d ? d.innerText : null");
  const alertShown = () =>
    js(`const d = document.querySelector('.alert-backdrop');
        return d ? { title: d.querySelector('.alert-title')?.textContent.trim(),
                     message: d.querySelector('.alert-message')?.textContent.trim() } : null`);

  // The toast with exactly this text, then dismissed.
  async function toast(text, what) {
    const shown = await until(
      async () => (await js('return document.querySelector(".notification-panel")?.innerText?.trim() || ""')) || null,
      20000,
      `a toast (${what})`,
    );
    assert.equal(shown, text, what);
    await js('document.querySelector(".notification-root")?.click()');
    await until(async () => !(await exists('.notification-panel')), 5000, 'the toast to go');
    return shown;
  }

  // An app setting as the page stored it, parsed; null when there is none.
  async function setting(key) {
    const reply = await invoke(driver(), 'get_app_setting', { key });
    assert.ok(reply.ok, String(reply.error));
    return reply.value === null ? null : JSON.parse(reply.value);
  }

  // The network gone (see setNetwork) and the service unreachable at these paths, as
  // loopback still reaches the stand-in; the page's offline notice confirmed.
  async function goOffline(paths = ['/*']) {
    for (const p of paths) assert.equal((await standin('POST', '/__test__/faults', { path: p, drop: true })).status, 201);
    setNetwork(false);
    await until(() => js('return navigator.onLine === false'), 10000, 'the page to go offline');
    await until(async () => /Chế độ Offline/.test((await dialogText()) || ''), 10000, 'the offline notice');
    await click('.alert-btn--confirm');
  }

  async function goOnline() {
    await standin('DELETE', '/__test__/faults');
    setNetwork(true);
    await until(() => js('return navigator.onLine === true'), 10000, 'the page to come online');
  }

  // Through the login form; what the keyring refilled is replaced.
  async function signIn(login = teacher) {
    await retype('input[name="identifier"]', login.email);
    await retype('input[name="password"]', login.password);
    await clickFree('[data-testid="login-button"]');
    await waitFor('[data-screen="home"]', 'the home screen after signing in', 30000);
  }

  async function logout() {
    await press('Cài đặt');
    // A press on the sliding panel would land beside its button.
    await waitFor('section.settings', 'the settings panel');
    await settle();
    await pressText('Đăng xuất');
    await press('Có');
    await waitFor('[data-screen="login"]', 'the login screen');
    await splashGone();
  }

  // The opening notifications one by one, each closed by "Đóng"; their texts. Each
  // shown is marked, so that the next is known by being another element (the same
  // text may come twice), and the end by the modal emptying as it closes.
  async function readNotifications() {
    await waitFor('[data-testid="notification-text"]', 'the notifications');
    const next = () =>
      until(
        () =>
          js(`const box = document.querySelector('[data-testid="notification-text"]');
              const shown = box?.firstElementChild;
              if (!shown) return { done: true };
              if (shown.dataset.read || shown.matches('.modau__status:not(.modau__status--dim)')) return null;
              shown.dataset.read = '1';
              return { text: box.textContent.trim() };`),
        20000,
        'the next notification',
      );
    const shown = [];
    for (let n = await next(); !n.done; n = await next()) {
      shown.push(n.text);
      await press('Đóng', '[data-type="modau"]');
    }
    return shown;
  }

  // From the login screen to the registration form.
  async function openRegistration() {
    await press('Đăng ký');
    await waitFor('[data-screen="register"]', 'the registration screen');
    await splashGone();
  }

  // The registration form filled: the first ward and school, then the typed fields.
  async function fillRegistration(values) {
    await until(async () => ((await textOf('[data-field="khoiId"]')) ?? '').includes('Lớp 1'), 20000, 'the lists');
    const choose = async (field, index) => {
      await driver().findElement(By.css(`[data-field="${field}"] button[aria-haspopup="listbox"]`)).click();
      await waitFor('[role="option"]', 'the options', 5000);
      await (await driver().findElements(By.css('[role="option"]')))[index].click();
    };
    await choose('xaPhuongId', 0);
    await until(async () => (await driver().findElements(By.css('[data-field="truongId"] button'))).length > 0, 5000, 'schools');
    await driver().sleep(300);
    await choose('truongId', 0);
    for (const [field, value] of Object.entries(values)) {
      await driver().findElement(By.css(`input[data-field="${field}"]`)).sendKeys(value);
    }
  }

  // The login form as a remembered login fills it: both fields, the password hidden,
  // "remember" ticked.
  async function refilledWith(login, what = 'the identifier refilled') {
    await until(async () => (await valueOf('input[name="identifier"]')) === login.email, 20000, what);
    assert.equal(await valueOf('input[name="password"]'), login.password);
    assert.equal(await js('return document.querySelector(\'input[name="password"]\').type'), 'password');
    assert.equal(await driver().findElement(By.css('[data-testid="remember-me"]')).getAttribute('aria-pressed'), 'true');
  }

  // The review screen's stars and text, then "Đồng ý" and the way home.
  async function rate(stars, feedback) {
    await press(`Chọn ${stars} sao`);
    await driver().findElement(By.css('textarea')).sendKeys(feedback);
  }
  async function sendReview(ms = 30000) {
    await press('Đồng ý');
    await until(async () => (await location()) === '/home', ms, `the way home within ${ms} ms`);
  }

  // The viewer's video once it plays; srcPattern (a regular expression's source) picks
  // which source counts.
  function videoPlaying(ms = 30000, srcPattern = '') {
    return until(
      () =>
        js(
          `const v = document.querySelector('[data-testid="stage-video"]');
           return v && new RegExp(arguments[0]).test(v.src) && v.readyState >= 2 && v.currentTime > 0.2
             ? { src: v.src, duration: v.duration } : null`,
          srcPattern,
        ),
      ms,
      'the lesson video to play',
    );
  }

  // The viewer's picture once a new one (not `previous`) has loaded.
  function newPicture(previous, what = 'a picture of the lesson') {
    return until(
      () =>
        js(
          `const i = document.querySelector('[data-testid="stage-picture"]');
           return i && i.src !== arguments[0] && i.complete && i.naturalWidth > 0 ? i.src : null`,
          previous,
        ),
      10000,
      what,
    );
  }

  // The download as the page runs it, through the commands only: the manifest from the
  // service, its hand-over, then the files. Resolves to the files' {ok, value} or
  // {ok: false, error}. The page does not know of this download: its rows' status check,
  // which purges a stored lesson whose files are missing, may land between the two
  // commands; the lesson is then handed over again, as a teacher pressing "Tải xuống"
  // again would.
  async function downloadByCommands(lessonId, token) {
    const manifestResponse = await fetchManifest(lessonId, token);
    for (let attempt = 1; ; attempt += 1) {
      const processed = await invoke(driver(), 'process_lesson_manifest', { manifestResponse, lessonId });
      assert.ok(processed.ok, String(processed.error));
      const downloaded = await invoke(driver(), 'download_lesson_assets', { lessonId });
      if (downloaded.ok || attempt === 3 || !/Manifest not stored/.test(String(downloaded.error))) return downloaded;
    }
  }

  const slider = 'section.settings [role="slider"]';
  const volumeShown = async () => Number(await driver().findElement(By.css(slider)).getAttribute('aria-valuenow'));

  // A real press at a quarter of the settings panel's volume slider, once the panel has
  // slid in and the slider stands still; the volume it set, read once the page has had
  // the press.
  async function pressVolume() {
    await waitFor(slider, 'the settings panel', 10000);
    const el = await driver().findElement(By.css(slider));
    await until(async () => !(await movingOf(el)), 10000, 'the slider to stand still');
    const rect = await el.getRect();
    const dx = Math.round(-rect.width / 4);
    // Nothing (a leaving dialog, a cover) lies over the point pressed.
    await until(
      () =>
        js(
          `const r = arguments[0].getBoundingClientRect();
           const top = document.elementFromPoint(r.left + r.width / 2 + arguments[1], r.top + r.height / 2);
           return !!top && arguments[0].contains(top)`,
          el,
          dx,
        ),
      10000,
      'the slider to be uncovered',
    );
    await js(
      `window.__volumePressed = false;
       arguments[0].addEventListener('pointerdown', () => (window.__volumePressed = true), { once: true });`,
      el,
    );
    await driver().actions().move({ origin: el, x: dx, y: 0 }).press().release().perform();
    await until(() => js('return window.__volumePressed'), 10000, 'the slider to get the press');
    return volumeShown();
  }

  // Transitions over and pictures loaded, decoded and painted.
  async function settle() {
    await js('return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))');
    await until(
      () =>
        js(`return !document.querySelector('[class*="-enter-active"], [class*="-leave-active"]')
          && document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.getTiming().iterations === Infinity)
          && [...document.images].every((img) => img.complete)`),
      10000,
      'the page to settle',
    );
    // A picture counts as complete before WebKit has decoded and painted it.
    await driver().executeAsyncScript(`const done = arguments[arguments.length - 1];
      Promise.all([...document.images].map((img) => img.decode().catch(() => {})))
        .then(() => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 250))));`);
  }

  // The window as a PNG, base64. Drawn without compositing, WebKit answers a screenshot
  // after its next repaint, which a page where nothing moves never makes: meanwhile a
  // box that draws nothing (a pixel whose colour is transparent either way) changes
  // every frame. Bounded all the same, to fail rather than hang.
  async function screenshot() {
    await js(`let box = document.getElementById('veyo-repaint');
      if (!box) {
        box = document.createElement('div');
        box.id = 'veyo-repaint';
        box.style.cssText = 'position: fixed; left: 0; top: 0; width: 1px; height: 1px; pointer-events: none; z-index: 2147483647';
        document.documentElement.appendChild(box);
      }
      let even = false;
      const tick = () => {
        even = !even;
        box.style.backgroundColor = even ? 'rgba(0, 0, 0, 0)' : 'rgba(255, 255, 255, 0)';
        box.dataset.frame = requestAnimationFrame(tick);
      };
      cancelAnimationFrame(Number(box.dataset.frame));
      tick();`);
    let timer;
    try {
      return await Promise.race([
        driver().takeScreenshot(),
        new Promise((resolve, reject) => {
          timer = setTimeout(() => reject(new Error('the screenshot did not come in 30 s')), 30000);
        }),
      ]);
    } finally {
      clearTimeout(timer);
      await js(`const box = document.getElementById('veyo-repaint');
        if (box) cancelAnimationFrame(Number(box.dataset.frame));`);
    }
  }

  // The window as it is now, into `dir` (docs/screens when asked to, else the build).
  async function save(name, dir = screensDir) {
    fs.mkdirSync(dir, { recursive: true });
    const file = path.join(dir, name);
    fs.writeFileSync(file, Buffer.from(await screenshot(), 'base64'));
    process.stderr.write(`screenshot saved at ${file}\n`);
    return file;
  }

  return {
    js,
    exists,
    textOf,
    valueOf,
    location,
    click,
    waitFor,
    clickFree,
    press,
    pressText,
    typeInto,
    retype,
    splashGone,
    passSplash,
    openRoute,
    onHomeList,
    rowIds,
    downloadedMark,
    chooseOption,
    openPopup,
    startLesson,
    homeByTile,
    finishLesson,
    popupTakesClicks,
    startDownload,
    downloadDone,
    dialogText,
    alertShown,
    toast,
    setting,
    goOffline,
    goOnline,
    signIn,
    logout,
    readNotifications,
    openRegistration,
    fillRegistration,
    refilledWith,
    rate,
    sendReview,
    videoPlaying,
    newPicture,
    downloadByCommands,
    volumeShown,
    pressVolume,
    settle,
    screenshot,
    save,
  };
}
