import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { resetAppStorageMemory } from '@/services/storage/appStorage'
import {
  acceptRememberedLogin,
  clearRememberedLogin,
  loadRememberedLogin,
  saveRememberedLogin,
} from '@/services/rememberLoginVault'
import { installFakeShell, settingsHandlers } from '../support/fakeShell'

const KEY = 'com.veyo.desktop-app/login/remembered-login.v1'
const SECRET = 'mật khẩu bí mật'

let fake
let settings
let keyring // what the credential store holds, or null
let keyringFails
let warn

function installShell() {
  settings = settingsHandlers()
  fake = installFakeShell({
    ...settings.handlers,
    save_login_remember: ({ email, password }) => {
      if (keyringFails) throw 'org.freedesktop.Secret.Error.IsLocked'
      keyring = { email: email.trim(), password }
      return true
    },
    load_login_remember: () => {
      if (keyringFails) throw 'org.freedesktop.Secret.Error.IsLocked'
      return keyring
    },
    clear_login_remember: () => {
      if (keyringFails) throw 'org.freedesktop.Secret.Error.IsLocked'
      keyring = null
      return null
    },
  })
}

beforeEach(() => {
  resetAppStorageMemory()
  localStorage.clear()
  keyring = null
  keyringFails = false
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
})
afterEach(() => {
  fake?.uninstall()
  fake = null
  // No part of a login is ever written to the console.
  expect(JSON.stringify(warn.mock.calls)).not.toContain(SECRET)
})

describe('acceptRememberedLogin', () => {
  it.each([
    [
      { email: '  co@lan.vn ', password: ' x ' },
      { email: 'co@lan.vn', password: ' x ' },
    ],
    [{ email: '   ', password: 'x' }, null],
    [{ email: 'co@lan.vn', password: '' }, null],
    [{ email: 'co@lan.vn' }, null],
    [{ email: 5, password: 'x' }, null],
    [['co@lan.vn', 'x'], null],
    [null, null],
    ['co@lan.vn', null],
  ])('%j gives %j', (value, expected) => {
    expect(acceptRememberedLogin(value)).toEqual(expected)
  })
})

describe('inside the shell', () => {
  beforeEach(installShell)

  it('a login only in the credential store is returned and copied to the app setting once', async () => {
    keyring = { email: 'co@lan.vn', password: SECRET }
    expect(await loadRememberedLogin()).toEqual(keyring)
    expect(JSON.parse(settings.store.get(KEY))).toEqual(keyring)
    expect(await loadRememberedLogin()).toEqual(keyring)
    expect(fake.callsOf('load_login_remember')).toHaveLength(1)
  })

  it.each([
    ['a blank identifier', { email: '  ', password: 'x' }],
    ['an empty password', { email: 'co@lan.vn', password: '' }],
  ])('an app-setting copy with %s is ignored and the credential store asked', async (_n, copy) => {
    settings.store.set(KEY, JSON.stringify(copy))
    keyring = { email: 'co@lan.vn', password: SECRET }
    expect(await loadRememberedLogin()).toEqual(keyring)
    expect(fake.callsOf('load_login_remember')).toHaveLength(1)
  })

  it('saves the identifier trimmed and the password exactly, in both places', async () => {
    await saveRememberedLogin('  co@lan.vn  ', `  ${SECRET} `)
    const login = { email: 'co@lan.vn', password: `  ${SECRET} ` }
    expect(settings.store.get(KEY)).toBe(JSON.stringify(login))
    expect(fake.callsOf('save_login_remember')).toEqual([login])
  })

  it('a locked credential store: the save keeps the app copy, a load finds nothing more', async () => {
    keyringFails = true
    await saveRememberedLogin('co@lan.vn', SECRET)
    expect(JSON.parse(settings.store.get(KEY)).password).toBe(SECRET)
    settings.store.delete(KEY)
    expect(await loadRememberedLogin()).toBeNull()
    expect(warn.mock.calls.map((c) => c[0])).toEqual([
      '[rememberLoginVault] Keyring/OS secret store không lưu được; vẫn giữ bản trong DB mã hóa.',
      '[rememberLoginVault] Không đọc được OS secret store, thử DB mã hóa.',
    ])
  })

  it('after a clear whose credential-store call failed, the login comes back at the next load', async () => {
    await saveRememberedLogin('co@lan.vn', SECRET)
    keyringFails = true
    await clearRememberedLogin()
    expect(settings.store.has(KEY)).toBe(false)
    expect(warn.mock.calls.at(-1)[0]).toBe('[rememberLoginVault] clear keyring không thành công.')
    keyringFails = false
    expect(await loadRememberedLogin()).toEqual({ email: 'co@lan.vn', password: SECRET })
  })
})

describe('outside the shell', () => {
  it('calls no command and remembers only until the page is reloaded', async () => {
    await saveRememberedLogin('co@lan.vn', SECRET)
    expect(localStorage.getItem(KEY)).toBeNull()
    expect(await loadRememberedLogin()).toEqual({ email: 'co@lan.vn', password: SECRET })
    resetAppStorageMemory()
    expect(await loadRememberedLogin()).toBeNull()
    await clearRememberedLogin()
  })
})
