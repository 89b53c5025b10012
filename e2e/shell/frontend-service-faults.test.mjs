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
import { freshHome, invoke, setNetwork, standin, until } from './helpers.mjs';
import { APP, appWindow, networkBack, registrant, teacher as login } from './pages.mjs';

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
// What each case showed and left, for the closing note.
const seen = [];

const app = appWindow(home);
const { page } = app;

async function fault(kind, pathPattern, method) {
  const reply = await standin('POST', '/__test__/faults', { path: pathPattern, ...(method ? { method } : {}), ...FAULTS[kind] });
  assert.equal(reply.status, 201, JSON.stringify(reply.body));
}
const clearFaults = () => standin('DELETE', '/__test__/faults');

function note(screen, kind, shown, left) {
  seen.push({ screen, kind, shown, left });
}

before(async () => {
  setNetwork(true);
  assert.equal((await standin('POST', '/__test__/reset')).status, 200);
  await app.start();
  // A login remembered by an earlier file would fill the form.
  assert.equal((await invoke(app.driver, 'clear_login_remember', {})).ok, true);
  await app.driver.get(`${APP}/`);
  await page.splashGone();
  await page.waitFor('[data-screen="login"]', 'the login screen', 20000);
});

after(async () => {
  await clearFaults();
  networkBack();
  process.stderr.write(`service faults, what the user saw:\n${seen.map((s) => JSON.stringify(s)).join('\n')}\n`);
  await standin('POST', '/__test__/reset');
  await app.stop();
});

test('login: each fault gives its message, the form keeps what was typed', async () => {
  const expected = { server: MSG.server, garbage: MSG.missingToken, silence: MSG.offline, closed: MSG.offline };
  await page.typeInto('input[name="identifier"]', login.email);
  await page.typeInto('input[name="password"]', login.password);
  await page.clickFree('[data-testid="remember-me"]');
  for (const kind of KINDS) {
    await fault(kind, '/api/v1/auth/login', 'POST');
    await page.clickFree('[data-testid="login-button"]');
    if (kind === 'silence') {
      // While no answer comes, a second press sends nothing more.
      await app.driver.sleep(300);
      await page.clickFree('[data-testid="login-button"]');
    }
    const shown = await page.toast(expected[kind], `login, ${kind}`);
    assert.equal(await page.valueOf('input[name="identifier"]'), login.email);
    assert.equal(await page.valueOf('input[name="password"]'), login.password);
    assert.equal(await app.driver.findElement(By.css('[data-testid="remember-me"]')).getAttribute('aria-pressed'), 'true');
    assert.equal(await page.location(), '/login');
    assert.deepEqual(await invoke(app.driver, 'load_login_remember', {}), { ok: true, value: null }, 'nothing remembered');
    await clearFaults();
    note('login', kind, shown, 'form kept, not signed in, nothing remembered');
  }
  const tries = (await standin('GET', '/__test__/requests?path=/api/v1/auth/login')).body.requests;
  assert.equal(tries.length, KINDS.length, 'one request per press that was not already waiting');
  // Once the service answers, the same form signs in.
  await fault('server', '/api/v1/notifications', 'GET');
  await page.clickFree('[data-testid="login-button"]');
  await page.waitFor('[data-screen="home"]', 'the home screen', 30000);
  assert.deepEqual(await invoke(app.driver, 'load_login_remember', {}), { ok: true, value: login });
  // The notifications fault stays for the next test to look at.
});

test('notifications after a login: a failed load closes the modal, nothing is marked read', async () => {
  // The first login above met a 500 here; the others each meet one fault.
  const cases = KINDS.filter((k) => k !== 'server');
  const check = async (kind) => {
    await page.onHomeList('the home screen');
    // The notifications load a moment after the home screen opens.
    await until(
      async () =>
        (await standin('GET', '/__test__/requests?path=/api/v1/notifications')).body.requests.some((r) => r.outcome !== 'pending'),
      20000,
      'the notifications request to end',
    );
    await app.driver.sleep(500);
    assert.equal(await page.exists('[data-testid="notification-text"]'), false, `no notifications shown (${kind})`);
    const read = (await standin('GET', '/__test__/state')).body.state.notificationsRead[login.email];
    assert.deepEqual(read, [], `nothing marked read (${kind})`);
    note('notifications', kind, 'the modal closed without a message', 'nothing marked read');
  };
  await check('server');
  await clearFaults();
  for (const kind of cases) {
    await page.logout();
    await standin('DELETE', '/__test__/requests');
    await fault(kind, '/api/v1/notifications', 'GET');
    await page.signIn();
    await check(kind);
    await clearFaults();
  }
  // With the service back, the next login shows all three, still unread.
  await page.logout();
  await page.signIn();
  assert.equal((await page.readNotifications()).length, 3);
});

async function freshHomeScreen() {
  await clearFaults();
  await app.driver.get(`${APP}/home`);
  await page.onHomeList('the home screen');
}

test('catalogue: each fault on the lessons of a grade, the cached list never lost', async () => {
  await freshHomeScreen();
  // Lớp 2 seen once online, so its list is cached.
  await page.chooseOption('Lớp 2');
  await until(async () => (await page.rowIds()).join() === 'bh-201,bh-202', 10000, 'the lessons of Lớp 2');
  const expected = {
    server: { rows: '', text: MSG.empty },
    garbage: { rows: '', text: MSG.empty },
    // No answer: the cached list, which neither failure before wiped.
    silence: { rows: 'bh-201,bh-202', text: null },
    closed: { rows: 'bh-201,bh-202', text: null },
  };
  for (const kind of KINDS) {
    await page.chooseOption('Lớp 1');
    await until(async () => (await page.rowIds()).length === 32, 15000, 'the lessons of Lớp 1');
    await fault(kind, '/api/v1/lessons', 'GET');
    await page.chooseOption('Lớp 2');
    await until(
      async () =>
        !(await page.exists('.lesson-table__loading')) && (await page.rowIds()).join() === expected[kind].rows,
      20000,
      `the list under ${kind}`,
    );
    const shown = (await page.rowIds()).length ? `rows ${(await page.rowIds()).join()} (from the cache)` : await page.textOf('.lesson-table__empty');
    if (expected[kind].text) assert.equal(await page.textOf('.lesson-table__empty'), expected[kind].text);
    await clearFaults();
    note('catalogue', kind, shown, 'cached lessons of the grade kept');
  }
  // The cache still holds the grade's lessons: offline they come back.
  await fault('closed', '/api/v1/lessons', 'GET');
  await page.chooseOption('Lớp 1');
  await until(async () => (await page.rowIds()).length === 32, 15000, 'Lớp 1 from the cache');
  await page.chooseOption('Lớp 2');
  await until(async () => (await page.rowIds()).join() === 'bh-201,bh-202', 15000, 'Lớp 2 from the cache');
  await clearFaults();
  await page.chooseOption('Lớp 1');
  await until(async () => (await page.rowIds()).length === 32, 15000, 'the lessons of Lớp 1');
});

test('lesson popup: each fault on the manifest shows the download failure, nothing is stored', async () => {
  const LESSON = 'bh-102';
  await freshHomeScreen();
  const lessonDir = path.join(home.home, 'Documents/VEYO Lesson/lessons', LESSON);
  const expected = { server: MSG.manifestFallback, garbage: MSG.downloadFallback, silence: MSG.offline, closed: MSG.offline };
  for (const kind of KINDS) {
    await fault(kind, `/api/v1/lessons/${LESSON}/manifest`, 'POST');
    await page.openPopup(LESSON);
    await page.click('[data-testid="popup-main"]');
    const text = await until(page.dialogText, 20000, `the failure (${kind})`);
    assert.match(text, new RegExp(MSG.downloadTitle));
    assert.ok(text.includes(expected[kind]), `manifest, ${kind}: ${text}`);
    await page.click('.alert-btn--confirm');
    await until(async () => !(await page.exists('[data-testid="download-modal"]')), 5000, 'the modal to close');
    const status = await invoke(app.driver, 'get_lesson_offline_status', { lessonId: LESSON });
    assert.deepEqual([status.value.manifestStored, status.value.assetsReady], [false, false]);
    assert.equal(fs.existsSync(lessonDir) ? fs.readdirSync(path.join(lessonDir, 'bin')).length : 0, 0);
    await clearFaults();
    await page.js('document.querySelector(\'[data-testid="popup-close"]\')?.click()');
    await until(async () => !(await page.exists('[data-testid="lesson-popup"]')), 5000, 'the popup to close');
    note('lesson popup (manifest)', kind, text.replace(/\s+/g, ' ').trim(), 'no manifest stored, no file');
  }
  // The same download goes through once the service answers.
  await page.openPopup(LESSON);
  await page.click('[data-testid="popup-main"]');
  await until(
    async () => !(await page.exists('[data-testid="download-modal"]')) && (await page.textOf('[data-testid="popup-main"]')) === 'Bắt đầu',
    60000,
    'the download to finish',
  );
  assert.equal(await page.dialogText(), null);
  await page.click('[data-testid="popup-close"]');
  await until(async () => !(await page.exists('[data-testid="lesson-popup"]')), 5000, 'the popup to close');
});

test('panels: profile, contact and the class information under each fault', async () => {
  await freshHomeScreen();
  // Profile: every field shows its empty mark, and the panel says why.
  const profileExpected = { server: MSG.server, garbage: MSG.generic, silence: MSG.offline, closed: MSG.offline };
  for (const kind of KINDS) {
    await fault(kind, '/api/v1/users/me', 'GET');
    await page.press('Hồ sơ');
    const shown = await until(() => page.textOf('[data-testid="profile-error"]'), 20000, `the profile failure (${kind})`);
    assert.equal(shown, profileExpected[kind]);
    assert.equal(await page.textOf('[data-field="full_name"]'), '—');
    note('profile', kind, shown, 'nothing stored');
    await clearFaults();
    await page.press('Bài học');
    await until(async () => !(await page.exists('section.profile')), 10000, 'the profile panel to close');
  }
  await page.press('Hồ sơ');
  await until(async () => (await page.textOf('[data-field="full_name"]')) === 'Nguyễn Thị Minh Anh', 20000, 'the profile');
  await page.press('Bài học');

  // Contact: cached by a visit online first.
  await page.press('Liên hệ');
  await until(async () => ((await page.textOf('[data-testid="contact-text"]')) ?? '').includes('Tổng đài hỗ trợ'), 20000, 'the contact');
  const closeContact = async () => {
    await page.press('Bài học');
    await until(
      async () => !(await page.exists('[data-testid="contact-text"], .lien-he__status')),
      10000,
      'the contact panel to close',
    );
  };
  await closeContact();
  const contactExpected = { server: MSG.contactEmpty, garbage: MSG.contactEmpty, silence: 'Tổng đài hỗ trợ', closed: 'Tổng đài hỗ trợ' };
  for (const kind of KINDS) {
    await fault(kind, '/api/v1/contact-info', 'GET');
    await page.press('Liên hệ');
    const shown = await until(
      async () => {
        // One look, so that the panel cannot start loading between two.
        return page.js(`const el = document.querySelector('[data-testid="contact-text"]');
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
  await page.press('Liên hệ');
  await until(async () => ((await page.textOf('[data-testid="contact-text"]')) ?? '').includes('Tổng đài hỗ trợ'), 20000, 'the cached contact');
  await clearFaults();
  await page.press('Bài học');

  // Class information: the edited fields stay in the form.
  const expected = { server: MSG.saveFailed, garbage: null, silence: MSG.connectionFailed, closed: MSG.connectionFailed };
  await page.press('Cài đặt');
  for (const kind of KINDS) {
    if (!(await page.exists('[data-testid="name-input"]'))) {
      await page.pressText('Đổi thông tin');
      await page.waitFor('[data-testid="name-input"]', 'the class form', 10000);
    }
    await page.typeInto('[data-testid="name-input"]', `1A-${kind}`);
    await fault(kind, '/api/v1/users/me', 'PATCH');
    await page.pressText('Lưu');
    await page.press('Có');
    if (expected[kind] === null) {
      // A success status: the page takes the change as saved.
      await until(async () => !(await page.exists('[data-testid="name-input"]')), 10000, 'the form to close');
      note('class information', kind, 'taken as saved (success status)', 'nothing kept');
    } else {
      await until(async () => (await page.textOf('.settings__error')) === expected[kind], 20000, `the save failure (${kind})`);
      assert.equal(await page.valueOf('[data-testid="name-input"]'), `1A-${kind}`);
      note('class information', kind, expected[kind], 'form kept with the edit');
    }
    await clearFaults();
  }
  // The last failure left the form open with its edit: saved as it is once the service answers.
  assert.equal(await page.valueOf('[data-testid="name-input"]'), `1A-${KINDS.at(-1)}`);
  await page.typeInto('[data-testid="name-input"]', '1A');
  await page.pressText('Lưu');
  await page.press('Có');
  await until(async () => !(await page.exists('[data-testid="name-input"]')), 10000, 'the saved form to close');
  await page.press('Bài học');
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
    await app.driver.get(`${APP}/menu-info/${lessonId}`);
    await page.splashGone();
    await page.waitFor('[data-screen="menu_info"]', 'the viewer', 20000);
    await page.finishLesson();
    await page.rate(3, `Nhận xét ${kind}`);
    await page.sendReview();
    await clearFaults();
  }
  // The success status of the garbage case counts as delivered; everything else waits.
  const waiting = order.filter((k) => k !== 'garbage');
  const queuedCompletions = await page.setting(QUEUES.completions);
  const queuedReviews = (await page.setting(QUEUES.reviews)).map((e) => e.review.feedback);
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
  await until(async () => (await page.setting(QUEUES.completions)).length === 0, 10000, 'the completion queue to empty');
  assert.deepEqual(await page.setting(QUEUES.reviews), []);
});

test('registration: each fault on the send shows its message, the preview keeps the form', async () => {
  await freshHomeScreen();
  await standin('POST', '/__test__/config', { registerReturnsTokens: false });
  await page.logout();
  await page.openRegistration();
  const values = registrant;
  await page.fillRegistration(values);
  await page.press('Gửi đăng ký');
  await page.waitFor('[data-testid="registration-preview"]', 'the preview', 10000);
  const expected = { server: MSG.server, garbage: MSG.generic, silence: MSG.offline, closed: MSG.offline };
  for (const kind of KINDS) {
    await fault(kind, '/api/v1/auth/register', 'POST');
    await page.press('Đăng ký', '[data-testid="registration-preview"]');
    const shown = await page.toast(expected[kind], `registration, ${kind}`);
    assert.equal(await page.exists('[data-testid="registration-preview"]'), true, 'the preview stays');
    await clearFaults();
    note('registration', kind, shown, 'preview and form kept');
  }
  // The form behind the preview still holds every field.
  for (const [field, value] of Object.entries(values)) {
    assert.equal(await page.valueOf(`input[data-field="${field}"]`), value, field);
  }
  await page.press('Đăng ký', '[data-testid="registration-preview"]');
  await until(
    async () => (await page.textOf('[data-testid="register-status"]')) === 'Đăng ký thành công. Vui lòng đăng nhập.',
    20000,
    'the registration to go through',
  );
  const sent = (await standin('GET', '/__test__/requests?path=/api/v1/auth/register&method=POST')).body.requests;
  assert.deepEqual(sent.map((r) => r.status).at(-1), 201);
  assert.equal(sent.at(-1).body.email, values.email);
});
