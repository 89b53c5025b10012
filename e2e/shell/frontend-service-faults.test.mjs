// The service misbehaving on each screen's calls, in the real window: an error status,
// a body that is not JSON, a long silence that ends in a closed connection, and a
// connection closed at once. Every screen shows its message, and nothing the user
// typed or the page queued is lost: forms keep their fields, queues keep their work,
// caches and stored lessons stay, and the same action goes through once the fault is
// gone. One program start for the whole file; faults are switched between cases.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { buildDir, freshHome, invoke, setNetwork, standin, startDriver, until } from './helpers.mjs';

const program = process.env.VEYO_PROGRAM || path.join(buildDir, 'src/app/veyo-desktop');
const APP = 'veyo-app://localhost';
const login = { email: 'giaovien@veyo.test', password: 'veyo1234' };

// The messages of the page's messages module, as the user reads them.
const MSG = {
  offline: 'Không có kết nối mạng, bạn hiện đang ở chế độ Offline.',
  server: 'Máy chủ đang gặp sự cố. Vui lòng thử lại sau.',
  generic: 'Đã xảy ra lỗi. Vui lòng thử lại.',
  missingToken: 'Thiếu access token từ máy chủ.',
  manifestFallback: 'Đã có lỗi xảy ra, vui lòng thử lại sau!',
  downloadFallback: 'Không tải được bài học. Vui lòng thử lại.',
  downloadTitle: 'Không tải được bài học',
  empty: 'Không có dữ liệu',
  contactEmpty: 'Chưa có thông tin liên hệ.',
  saveFailed: 'Lưu thất bại. Vui lòng thử lại.',
  connectionFailed: 'Lỗi kết nối. Vui lòng thử lại.',
};

// The faults, as the stand-in injects them.
const FAULTS = {
  // An error status with the service's own error body.
  server: { status: 500 },
  // A success status whose body is cut off mid-JSON.
  garbage: { status: 200, rawBody: '{"success": true, "data": {"acc', contentType: 'application/json' },
  // Nothing at all for a while, then the connection closes without an answer.
  silence: { delayMs: 2500, drop: true },
  // The connection closed at once.
  closed: { drop: true },
};
const KINDS = Object.keys(FAULTS);

const home = freshHome();
let session;
let driver;
// What each case showed and left, for the closing note.
const seen = [];

const js = (script, ...args) => driver.executeScript(script, ...args);
const exists = (selector) => js('return !!document.querySelector(arguments[0])', selector);
const textOf = (selector) => js('return document.querySelector(arguments[0])?.textContent.trim() ?? null', selector);
const valueOf = (selector) => js('return document.querySelector(arguments[0])?.value ?? null', selector);
const click = (selector) =>
  js(
    `const el = document.querySelector(arguments[0]);
     if (!el) throw new Error('nothing matches ' + arguments[0]);
     el.click();`,
    selector,
  );
const dialogText = () => js("const d = document.querySelector('.alert-backdrop'); return d ? d.innerText : null");
const rowIds = () => js("return [...document.querySelectorAll('.lesson-table__row')].map((r) => r.dataset.rowId)");

async function fault(kind, pathPattern, method) {
  const reply = await standin('POST', '/__test__/faults', { path: pathPattern, ...(method ? { method } : {}), ...FAULTS[kind] });
  assert.equal(reply.status, 201, JSON.stringify(reply.body));
}
const clearFaults = () => standin('DELETE', '/__test__/faults');

function note(screen, kind, shown, left) {
  seen.push({ screen, kind, shown, left });
}

async function setting(key) {
  const reply = await invoke(driver, 'get_app_setting', { key });
  assert.ok(reply.ok, String(reply.error));
  return reply.value === null ? null : JSON.parse(reply.value);
}

// A real click, tried again while a fading cover still lies over the element.
async function clickFree(selector, what = `a click on ${selector}`) {
  await until(
    async () => {
      const found = await driver.findElements(By.css(selector));
      if (found.length === 0) return false;
      try {
        await found[0].click();
        return true;
      } catch (error) {
        if (['ElementClickInterceptedError', 'StaleElementReferenceError', 'ElementNotInteractableError'].includes(error.name))
          return false;
        throw error;
      }
    },
    15000,
    what,
  );
}
const press = (label, within = '') => clickFree(`${within} [aria-label="${label}"]`.trim(), `a click on "${label}"`);

async function pressText(text) {
  const el = await until(
    () => driver.findElements(By.xpath(`//button[normalize-space(.)="${text}"]`)).then((found) => found[0]),
    10000,
    `the button "${text}"`,
  );
  await el.click();
}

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

// The toast with exactly this text, then dismissed.
async function toast(text, what) {
  const shown = await until(
    async () => {
      const t = await js('return document.querySelector(".notification-panel")?.innerText?.trim() || ""');
      return t || null;
    },
    20000,
    `a toast (${what})`,
  );
  assert.equal(shown, text, what);
  await js('document.querySelector(".notification-root")?.click()');
  await until(async () => !(await exists('.notification-panel')), 5000, 'the toast to go');
  return shown;
}

async function typeInto(selector, value) {
  const el = await driver.findElement(By.css(selector));
  await el.clear();
  await el.sendKeys(value);
}

async function onHomeList(what) {
  await until(
    async () => {
      await js('document.querySelector(\'button[aria-label="Mở ứng dụng"]\')?.click()');
      return (await exists('[data-screen="home"] .lesson-table__row')) && !(await exists('[data-testid="splash"]'));
    },
    40000,
    what,
  );
}

async function chooseOption(name) {
  await click('[data-testid="catalog-select"]');
  await until(() => exists('[role="option"]'), 5000, 'the drop-down list');
  await js(
    `const option = [...document.querySelectorAll('[role="option"]')].find((o) => o.innerText.trim() === arguments[0]);
     if (!option) throw new Error('no option ' + arguments[0]);
     option.click();`,
    name,
  );
}

async function openPopup(lessonId) {
  await click(`.lesson-table__row[data-row-id="${lessonId}"]`);
  await until(() => exists('[data-testid="lesson-popup"] [data-testid="popup-main"]'), 5000, 'the popup');
  await until(
    () => js("return getComputedStyle(document.querySelector('.popup-stage')).pointerEvents === 'auto'"),
    5000,
    'the popup to take clicks',
  );
}

async function logout() {
  await press('Cài đặt');
  await pressText('Đăng xuất');
  await press('Có');
  await until(() => exists('[data-screen="login"]'), 20000, 'the login screen');
  await splashGone();
}

async function signIn() {
  await typeInto('input[name="identifier"]', login.email);
  await typeInto('input[name="password"]', login.password);
  await clickFree('[data-testid="login-button"]');
  await until(() => exists('[data-screen="home"]'), 30000, 'the home screen after signing in');
}

before(async () => {
  assert.ok(fs.existsSync(program), `build the program first: ${program}`);
  setNetwork(true);
  assert.equal((await standin('POST', '/__test__/reset')).status, 200);
  session = await startDriver(home, program);
  driver = session.driver;
  await driver.get(`${APP}/`);
  // A login remembered by an earlier file would fill the form.
  assert.equal((await invoke(driver, 'clear_login_remember', {})).ok, true);
  await driver.get(`${APP}/`);
  await splashGone();
  await until(() => exists('[data-screen="login"]'), 20000, 'the login screen');
});

after(async () => {
  await clearFaults();
  try {
    setNetwork(true);
  } catch {
    /* outside the tests' own network namespace */
  }
  process.stderr.write(`service faults, what the user saw:\n${seen.map((s) => JSON.stringify(s)).join('\n')}\n`);
  await standin('POST', '/__test__/reset');
  await session?.stop();
});

test('login: each fault gives its message, the form keeps what was typed', async () => {
  const expected = { server: MSG.server, garbage: MSG.missingToken, silence: MSG.offline, closed: MSG.offline };
  await typeInto('input[name="identifier"]', login.email);
  await typeInto('input[name="password"]', login.password);
  await clickFree('[data-testid="remember-me"]');
  for (const kind of KINDS) {
    await fault(kind, '/api/v1/auth/login', 'POST');
    await clickFree('[data-testid="login-button"]');
    if (kind === 'silence') {
      // While no answer comes, a second press sends nothing more.
      await driver.sleep(300);
      await clickFree('[data-testid="login-button"]');
    }
    const shown = await toast(expected[kind], `login, ${kind}`);
    assert.equal(await valueOf('input[name="identifier"]'), login.email);
    assert.equal(await valueOf('input[name="password"]'), login.password);
    assert.equal(await driver.findElement(By.css('[data-testid="remember-me"]')).getAttribute('aria-pressed'), 'true');
    assert.equal(await js('return location.pathname'), '/login');
    assert.deepEqual(await invoke(driver, 'load_login_remember', {}), { ok: true, value: null }, 'nothing remembered');
    await clearFaults();
    note('login', kind, shown, 'form kept, not signed in, nothing remembered');
  }
  const tries = (await standin('GET', '/__test__/requests?path=/api/v1/auth/login')).body.requests;
  assert.equal(tries.length, KINDS.length, 'one request per press that was not already waiting');
  // Once the service answers, the same form signs in.
  await fault('server', '/api/v1/notifications', 'GET');
  await clickFree('[data-testid="login-button"]');
  await until(() => exists('[data-screen="home"]'), 30000, 'the home screen');
  assert.deepEqual(await invoke(driver, 'load_login_remember', {}), { ok: true, value: login });
  // The notifications fault stays for the next test to look at.
});

test('notifications after a login: a failed load closes the modal, nothing is marked read', async () => {
  // The first login above met a 500 here; the others each meet one fault.
  const cases = KINDS.filter((k) => k !== 'server');
  const check = async (kind) => {
    await onHomeList('the home screen');
    // The notifications load a moment after the home screen opens.
    await until(
      async () =>
        (await standin('GET', '/__test__/requests?path=/api/v1/notifications')).body.requests.some((r) => r.outcome !== 'pending'),
      20000,
      'the notifications request to end',
    );
    await driver.sleep(500);
    assert.equal(await exists('[data-testid="notification-text"]'), false, `no notifications shown (${kind})`);
    const read = (await standin('GET', '/__test__/state')).body.state.notificationsRead[login.email];
    assert.deepEqual(read, [], `nothing marked read (${kind})`);
    note('notifications', kind, 'the modal closed without a message', 'nothing marked read');
  };
  await check('server');
  await clearFaults();
  for (const kind of cases) {
    await logout();
    await standin('DELETE', '/__test__/requests');
    await fault(kind, '/api/v1/notifications', 'GET');
    await signIn();
    await check(kind);
    await clearFaults();
  }
  // With the service back, the next login shows all three, still unread.
  await logout();
  await signIn();
  await until(() => exists('[data-testid="notification-text"]'), 20000, 'the notifications');
  let count = 0;
  while (await exists('[data-testid="notification-text"]')) {
    await press('Đóng', '[data-type="modau"]');
    await driver.sleep(200);
    count += 1;
  }
  assert.equal(count, 3);
});

async function freshHomeScreen() {
  await clearFaults();
  await driver.get(`${APP}/home`);
  await onHomeList('the home screen');
}

test('catalogue: each fault on the lessons of a grade, the cached list never lost', async () => {
  await freshHomeScreen();
  // Lớp 2 seen once online, so its list is cached.
  await chooseOption('Lớp 2');
  await until(async () => (await rowIds()).join() === 'bh-201,bh-202', 10000, 'the lessons of Lớp 2');
  const expected = {
    server: { rows: '', text: MSG.empty },
    garbage: { rows: '', text: MSG.empty },
    // No answer: the cached list, which neither failure before wiped.
    silence: { rows: 'bh-201,bh-202', text: null },
    closed: { rows: 'bh-201,bh-202', text: null },
  };
  for (const kind of KINDS) {
    await chooseOption('Lớp 1');
    await until(async () => (await rowIds()).length === 32, 15000, 'the lessons of Lớp 1');
    await fault(kind, '/api/v1/lessons', 'GET');
    await chooseOption('Lớp 2');
    await until(
      async () =>
        !(await exists('.lesson-table__loading')) && (await rowIds()).join() === expected[kind].rows,
      20000,
      `the list under ${kind}`,
    );
    const shown = (await rowIds()).length ? `rows ${(await rowIds()).join()} (from the cache)` : await textOf('.lesson-table__empty');
    if (expected[kind].text) assert.equal(await textOf('.lesson-table__empty'), expected[kind].text);
    await clearFaults();
    note('catalogue', kind, shown, 'cached lessons of the grade kept');
  }
  // The cache still holds the grade's lessons: offline they come back.
  await fault('closed', '/api/v1/lessons', 'GET');
  await chooseOption('Lớp 1');
  await until(async () => (await rowIds()).length === 32, 15000, 'Lớp 1 from the cache');
  await chooseOption('Lớp 2');
  await until(async () => (await rowIds()).join() === 'bh-201,bh-202', 15000, 'Lớp 2 from the cache');
  await clearFaults();
  await chooseOption('Lớp 1');
  await until(async () => (await rowIds()).length === 32, 15000, 'the lessons of Lớp 1');
});

test('lesson popup: each fault on the manifest shows the download failure, nothing is stored', async () => {
  const LESSON = 'bh-102';
  await freshHomeScreen();
  const lessonDir = path.join(home.home, 'Documents/VEYO Lesson/lessons', LESSON);
  const expected = { server: MSG.manifestFallback, garbage: MSG.downloadFallback, silence: MSG.offline, closed: MSG.offline };
  for (const kind of KINDS) {
    await fault(kind, `/api/v1/lessons/${LESSON}/manifest`, 'POST');
    await openPopup(LESSON);
    await click('[data-testid="popup-main"]');
    const text = await until(dialogText, 20000, `the failure (${kind})`);
    assert.match(text, new RegExp(MSG.downloadTitle));
    assert.ok(text.includes(expected[kind]), `manifest, ${kind}: ${text}`);
    await click('.alert-btn--confirm');
    await until(async () => !(await exists('[data-testid="download-modal"]')), 5000, 'the modal to close');
    const status = await invoke(driver, 'get_lesson_offline_status', { lessonId: LESSON });
    assert.deepEqual([status.value.manifestStored, status.value.assetsReady], [false, false]);
    assert.equal(fs.existsSync(lessonDir) ? fs.readdirSync(path.join(lessonDir, 'bin')).length : 0, 0);
    await clearFaults();
    await js('document.querySelector(\'[data-testid="popup-close"]\')?.click()');
    await until(async () => !(await exists('[data-testid="lesson-popup"]')), 5000, 'the popup to close');
    note('lesson popup (manifest)', kind, text.replace(/\s+/g, ' ').trim(), 'no manifest stored, no file');
  }
  // The same download goes through once the service answers.
  await openPopup(LESSON);
  await click('[data-testid="popup-main"]');
  await until(
    async () => !(await exists('[data-testid="download-modal"]')) && (await textOf('[data-testid="popup-main"]')) === 'Bắt đầu',
    60000,
    'the download to finish',
  );
  assert.equal(await dialogText(), null);
  await click('[data-testid="popup-close"]');
  await until(async () => !(await exists('[data-testid="lesson-popup"]')), 5000, 'the popup to close');
});

test('panels: profile, contact and the class information under each fault', async () => {
  await freshHomeScreen();
  // Profile: every field shows its empty mark, and the panel says why.
  const profileExpected = { server: MSG.server, garbage: MSG.generic, silence: MSG.offline, closed: MSG.offline };
  for (const kind of KINDS) {
    await fault(kind, '/api/v1/users/me', 'GET');
    await press('Hồ sơ');
    const shown = await until(() => textOf('[data-testid="profile-error"]'), 20000, `the profile failure (${kind})`);
    assert.equal(shown, profileExpected[kind]);
    assert.equal(await textOf('[data-field="full_name"]'), '—');
    note('profile', kind, shown, 'nothing stored');
    await clearFaults();
    await press('Bài học');
    await until(async () => !(await exists('section.profile')), 10000, 'the profile panel to close');
  }
  await press('Hồ sơ');
  await until(async () => (await textOf('[data-field="full_name"]')) === 'Nguyễn Thị Minh Anh', 20000, 'the profile');
  await press('Bài học');

  // Contact: cached by a visit online first.
  await press('Liên hệ');
  await until(async () => ((await textOf('[data-testid="contact-text"]')) ?? '').includes('Tổng đài hỗ trợ'), 20000, 'the contact');
  const closeContact = async () => {
    await press('Bài học');
    await until(
      async () => !(await exists('[data-testid="contact-text"], .lien-he__status')),
      10000,
      'the contact panel to close',
    );
  };
  await closeContact();
  const contactExpected = { server: MSG.contactEmpty, garbage: MSG.contactEmpty, silence: 'Tổng đài hỗ trợ', closed: 'Tổng đài hỗ trợ' };
  for (const kind of KINDS) {
    await fault(kind, '/api/v1/contact-info', 'GET');
    await press('Liên hệ');
    const shown = await until(
      async () => {
        // One look, so that the panel cannot start loading between two.
        return js(`const el = document.querySelector('[data-testid="contact-text"]');
          return !el || el.querySelector('.lien-he__status--loading') ? null : el.innerText.trim() || null`);
      },
      20000,
      `the contact panel under ${kind}`,
    );
    assert.ok(shown.includes(contactExpected[kind]), `contact, ${kind}: ${shown}`);
    await clearFaults();
    await closeContact();
    note('contact', kind, shown.slice(0, 80), 'cached contact kept');
  }
  // The cached contact survived every fault: offline it is still there.
  await fault('closed', '/api/v1/contact-info', 'GET');
  await press('Liên hệ');
  await until(async () => ((await textOf('[data-testid="contact-text"]')) ?? '').includes('Tổng đài hỗ trợ'), 20000, 'the cached contact');
  await clearFaults();
  await press('Bài học');

  // Class information: the edited fields stay in the form.
  const expected = { server: MSG.saveFailed, garbage: null, silence: MSG.connectionFailed, closed: MSG.connectionFailed };
  await press('Cài đặt');
  for (const kind of KINDS) {
    if (!(await exists('[data-testid="name-input"]'))) {
      await pressText('Đổi thông tin');
      await until(() => exists('[data-testid="name-input"]'), 10000, 'the class form');
    }
    await typeInto('[data-testid="name-input"]', `1A-${kind}`);
    await fault(kind, '/api/v1/users/me', 'PATCH');
    await pressText('Lưu');
    await press('Có');
    if (expected[kind] === null) {
      // A success status: the page takes the change as saved.
      await until(async () => !(await exists('[data-testid="name-input"]')), 10000, 'the form to close');
      note('class information', kind, 'taken as saved (success status)', 'nothing kept');
    } else {
      await until(async () => (await textOf('.settings__error')) === expected[kind], 20000, `the save failure (${kind})`);
      assert.equal(await valueOf('[data-testid="name-input"]'), `1A-${kind}`);
      note('class information', kind, expected[kind], 'form kept with the edit');
    }
    await clearFaults();
  }
  // The last failure left the form open with its edit: saved as it is once the service answers.
  assert.equal(await valueOf('[data-testid="name-input"]'), `1A-${KINDS.at(-1)}`);
  await typeInto('[data-testid="name-input"]', '1A');
  await pressText('Lưu');
  await press('Có');
  await until(async () => !(await exists('[data-testid="name-input"]')), 10000, 'the saved form to close');
  await press('Bài học');
});

test('viewer: completion and review under each fault are never lost', async () => {
  const QUEUES = { completions: 'veyo_pending_lesson_completions_v1', reviews: 'veyo_pending_lesson_reviews_v1' };
  // Every load of the viewer starts the page afresh, which flushes the queues: the
  // faults cover the flushes too. A success status counts as delivered, so the
  // garbage case goes first, before anything is queued.
  const order = ['garbage', 'server', 'silence', 'closed'];
  const lessons = ['bh-111', 'bh-112', 'bh-113', 'bh-114'];
  await standin('DELETE', '/__test__/requests');
  for (const [i, kind] of order.entries()) {
    const lessonId = lessons[i];
    await fault(kind, '/api/v1/lesson-completions*', 'POST');
    await fault(kind, '/api/v1/lesson-reviews', 'POST');
    await driver.get(`${APP}/menu-info/${lessonId}`);
    await splashGone();
    await until(() => exists('[data-screen="menu_info"]'), 20000, 'the viewer');
    await until(async () => ((await textOf('[data-testid="lesson-name"]')) ?? '') !== '', 20000, 'the lesson item');
    await press('next');
    // The grade's closing video comes first: wound on to its last moment.
    await until(
      async () =>
        (await exists('[data-screen="danhgia"]')) ||
        (await js(`const v = document.querySelector('video.cover-video');
          if (v && v.duration > 1 && v.currentTime < v.duration - 0.5) v.currentTime = v.duration - 0.3;
          return false`)),
      40000,
      'the review screen',
    );
    await press('Chọn 3 sao');
    await driver.findElement(By.css('textarea')).sendKeys(`Nhận xét ${kind}`);
    await press('Đồng ý');
    await until(async () => (await js('return location.pathname')) === '/home', 30000, 'the way home');
    await clearFaults();
  }
  // The success status of the garbage case counts as delivered; everything else waits.
  const waiting = order.filter((k) => k !== 'garbage');
  const queuedCompletions = await setting(QUEUES.completions);
  const queuedReviews = (await setting(QUEUES.reviews)).map((e) => e.review.feedback);
  note('viewer completion + review', 'all', `queued completions ${JSON.stringify(queuedCompletions)}`, `queued reviews ${JSON.stringify(queuedReviews)}`);
  assert.deepEqual(queuedCompletions, waiting.map((k) => lessons[order.indexOf(k)]));
  assert.deepEqual(queuedReviews, waiting.map((k) => `Nhận xét ${k}`));

  // The queues go out with the next flush, here the one of a fresh start of the page.
  await freshHomeScreen();
  const state = await until(
    async () => {
      const s = (await standin('GET', '/__test__/state')).body.state;
      return s.reviews.length >= waiting.length ? s : null;
    },
    30000,
    'the queued reviews to reach the service',
  );
  assert.deepEqual(state.reviews.map((r) => r.feedback).sort(), waiting.map((k) => `Nhận xét ${k}`).sort());
  for (const k of waiting) assert.ok(state.completions[login.email].includes(lessons[order.indexOf(k)]), k);
  await until(async () => (await setting(QUEUES.completions)).length === 0, 10000, 'the completion queue to empty');
  assert.deepEqual(await setting(QUEUES.reviews), []);
});

test('registration: each fault on the send shows its message, the preview keeps the form', async () => {
  await freshHomeScreen();
  await standin('POST', '/__test__/config', { registerReturnsTokens: false });
  await logout();
  await press('Đăng ký');
  await until(() => exists('[data-screen="register"]'), 20000, 'the registration screen');
  await splashGone();
  await until(async () => ((await textOf('[data-field="khoiId"]')) ?? '').includes('Lớp 1'), 20000, 'the lists');
  const choose = async (field, index) => {
    await driver.findElement(By.css(`[data-field="${field}"] button[aria-haspopup="listbox"]`)).click();
    await until(() => exists('[role="option"]'), 5000, 'the options');
    await (await driver.findElements(By.css('[role="option"]')))[index].click();
  };
  await choose('xaPhuongId', 0);
  await until(async () => (await driver.findElements(By.css('[data-field="truongId"] button'))).length > 0, 5000, 'schools');
  await driver.sleep(300);
  await choose('truongId', 0);
  const values = {
    tenLop: '2B',
    tenGiaoVien: 'Lê Thu Hà',
    email: 'thu.ha@truong.vn',
    dienThoai: '0907654321',
    matKhau: 'matkhau7',
    nhapLaiMatKhau: 'matkhau7',
    siSo: '31',
  };
  for (const [field, value] of Object.entries(values)) {
    await driver.findElement(By.css(`input[data-field="${field}"]`)).sendKeys(value);
  }
  await press('Gửi đăng ký');
  await until(() => exists('[data-testid="registration-preview"]'), 10000, 'the preview');
  const expected = { server: MSG.server, garbage: MSG.generic, silence: MSG.offline, closed: MSG.offline };
  for (const kind of KINDS) {
    await fault(kind, '/api/v1/auth/register', 'POST');
    await press('Đăng ký', '[data-testid="registration-preview"]');
    const shown = await toast(expected[kind], `registration, ${kind}`);
    assert.equal(await exists('[data-testid="registration-preview"]'), true, 'the preview stays');
    await clearFaults();
    note('registration', kind, shown, 'preview and form kept');
  }
  // The form behind the preview still holds every field.
  for (const [field, value] of Object.entries(values)) {
    assert.equal(await valueOf(`input[data-field="${field}"]`), value, field);
  }
  await press('Đăng ký', '[data-testid="registration-preview"]');
  await until(
    async () => (await textOf('[data-testid="register-status"]')) === 'Đăng ký thành công. Vui lòng đăng nhập.',
    20000,
    'the registration to go through',
  );
  const sent = (await standin('GET', '/__test__/requests?path=/api/v1/auth/register&method=POST')).body.requests;
  assert.deepEqual(sent.map((r) => r.status).at(-1), 201);
  assert.equal(sent.at(-1).body.email, values.email);
});
