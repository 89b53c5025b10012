// Run by scripts/test.d/60-shell-e2e.sh in a session whose keyring exists but is locked.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { freshHome, invoke, startDriver, until } from './helpers.mjs';

test('a locked keyring is an error of the store, never a password dialog', { skip: !process.env.VEYO_E2E_LOCKED_KEYRING }, async () => {
  const session = await startDriver(freshHome());
  try {
    const { driver } = session;
    await driver.get('veyo-app://localhost/index.html');
    await until(async () => (await driver.getTitle()) === 'ready', 15000, 'the test page');
    // A call that waited on a prompt would end by the store's time-out, with another text.
    const locked = "The keyring is locked; unlock it in the desktop's password manager and try again";
    const saved = await invoke(driver, 'save_login_remember', { email: 'a@b.vn', password: 'pw' });
    assert.deepEqual(saved, { ok: false, error: locked, type: 'string' });
    // Nothing readable: no entry (null) or the locked entry's error, never a prompt.
    const loaded = await invoke(driver, 'load_login_remember', {});
    assert.ok(loaded.ok ? loaded.value === null : loaded.error === locked, JSON.stringify(loaded));
    // The page still works: the other commands answer.
    assert.equal((await invoke(driver, 'launch_elapsed_ms', {})).ok, true);
  } finally {
    await session.stop();
  }
});
