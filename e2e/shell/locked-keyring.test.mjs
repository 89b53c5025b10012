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
    const t0 = Date.now();
    const saved = await invoke(driver, 'save_login_remember', { email: 'a@b.vn', password: 'pw' });
    assert.deepEqual(saved, { ok: false, error: 'Credential store: the keyring is locked', type: 'string' });
    // Nothing readable: no entry (null) or the locked entry's error, never a prompt.
    const loaded = await invoke(driver, 'load_login_remember', {});
    assert.ok(loaded.ok ? loaded.value === null : /locked/.test(loaded.error), JSON.stringify(loaded));
    assert.ok(Date.now() - t0 < 5000, 'answered at once: nothing waited for a prompt');
    // The page still works: the other commands answer.
    assert.equal((await invoke(driver, 'launch_elapsed_ms', {})).ok, true);
  } finally {
    await session.stop();
  }
});
