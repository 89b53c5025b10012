import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { appConfig } from '@/config'
import { LOGIN_MESSAGES, OFFLINE_MESSAGE, PHONE_MESSAGE } from '@/messages'
import { apiRequest, setLoginNavigator } from '@/services/api/http'
import { resetAppStorageMemory } from '@/services/storage/appStorage'
import { resetTrackingForTests } from '@/services/tracking'
import { connectUserStore, useUserStore } from '@/stores/user'
import { createFakeService, fakeJwt, NO_ANSWER, setOnline } from '../support/fakeService'
import { installFakeShell, settingsHandlers } from '../support/fakeShell'

const KEY = 'veyo_desktop_auth_v1'
const MIN = 60_000
const HOUR = 60 * MIN
const T0 = new Date('2025-03-01T08:00:00.000Z').getTime()

let fake
let service
let settings

function install(routes = {}) {
  service = createFakeService({
    'GET /api/v1/users/me': (req) =>
      req.auth === 'Bearer good'
        ? { status: 200, body: { data: { full_name: 'Cô Lan', roles: 'teacher' } } }
        : { status: 401, body: { error: { code: 'USER_TOKEN_EXPIRED' } } },
    'POST /api/v1/tracking/login-sessions/start': () => 201,
    'POST /api/v1/tracking/login-sessions/end': () => 204,
    'POST /api/v1/auth/logout': () => ({ status: 200, body: { data: {} } }),
    ...routes,
  })
  settings = settingsHandlers()
  fake = installFakeShell({ ...settings.handlers, 'plugin:http|fetch': service.shellFetch })
  return connectUserStore(useUserStore())
}

const stored = () => settings.store.get(KEY)
const record = (fields) =>
  JSON.stringify({
    v: 1,
    accessToken: 'good',
    refreshToken: 'r1',
    offlineToken: null,
    tokenType: 'Bearer',
    accessExpiresAt: T0 + HOUR,
    refreshExpiresAt: T0 + 30 * 24 * HOUR,
    persistSession: true,
    ...fields,
  })

beforeEach(() => {
  setActivePinia(createPinia())
  resetAppStorageMemory()
  resetTrackingForTests()
  appConfig.apiBaseUrl = 'http://api.test'
  setLoginNavigator(vi.fn())
  vi.useFakeTimers({ toFake: ['Date'] })
  vi.setSystemTime(T0)
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  vi.spyOn(console, 'error').mockImplementation(() => {})
})
afterEach(() => {
  fake?.uninstall()
  fake = null
  resetTrackingForTests()
  vi.useRealTimers()
  setOnline(true)
})

describe('token pairs and the clock', () => {
  it.each([
    [
      'a lifetime of 3600 s and no refresh token: valid for 59 minutes',
      { access_token: 'a', access_expires_in: 3600 },
      { accessExpiresAt: T0 + HOUR, refreshExpiresAt: null },
      [
        [59 * MIN - 1, true],
        [59 * MIN, false],
      ],
    ],
    [
      "no lifetime: the token's own exp",
      { access_token: fakeJwt({ exp: (T0 + 2 * HOUR) / 1000 }) },
      { accessExpiresAt: T0 + 2 * HOUR },
      [
        [HOUR, true],
        [2 * HOUR, false],
      ],
    ],
    [
      'no lifetime and no readable exp: never expires by our clock',
      { access_token: 'opaque' },
      { accessExpiresAt: null },
      [[1000 * 24 * HOUR, true]],
    ],
    [
      'a lifetime of 0: expired at once, valid while the refresh token is',
      { access_token: 'a', access_expires_in: 0, refresh_token: 'r', refresh_expires_in: 600 },
      { accessExpiresAt: T0, refreshExpiresAt: T0 + 10 * MIN },
      [
        [0, true],
        [9 * MIN - 1, true],
        [9 * MIN, false],
      ],
    ],
  ])('%s', (_name, reply, expected, checks) => {
    const user = install()
    expect(user.applyTokenPair(reply, true)).toBe(true)
    expect(user.$state).toMatchObject(expected)
    for (const [after, valid] of checks) {
      vi.setSystemTime(T0 + after)
      // Nothing in the store changes: only the clock moved.
      expect([after, user.hasValidSession, user.isAuthenticated]).toEqual([after, valid, valid])
    }
  })

  it('writes the record in its order, deletes it for a pair not to persist, refuses no token', async () => {
    const user = install()
    user.applyTokenPair(
      { access_token: 'a', refresh_token: 'r', offline_token: 'o', access_expires_in: 60 },
      true,
    )
    await vi.waitFor(() => expect(stored()).toBeDefined())
    expect(stored()).toBe(
      JSON.stringify({
        v: 1,
        accessToken: 'a',
        refreshToken: 'r',
        offlineToken: 'o',
        tokenType: 'Bearer',
        accessExpiresAt: T0 + MIN,
        refreshExpiresAt: null,
        persistSession: true,
      }),
    )
    expect(user.applyTokenPair({ refresh_token: 'x' }, true)).toBe(false)
    expect(user.accessToken).toBe('a')
    user.applyTokenPair({ access_token: 'b' }, false)
    await vi.waitFor(() => expect(stored()).toBeUndefined())
    expect(user.persistSession).toBe(false)
  })
})

describe('start-up check', () => {
  const expiredAccess = { accessExpiresAt: T0 - MIN }

  it.each([
    ['not JSON', '{"v":1,'],
    ['another version', record({ v: 2 })],
    ['no access token', record({ accessToken: '' })],
    ['not to be persisted', record({ persistSession: false })],
    ['an array', '[1]'],
  ])('a stored record that is %s is no session and stays as it was', async (_n, text) => {
    const user = install()
    settings.store.set(KEY, text)
    await user.bootstrapOnce()
    expect(user.hasValidSession).toBe(false)
    expect(user.sessionBootstrapped).toBe(true)
    expect(stored()).toBe(text)
    expect(service.requests).toEqual([])
  })

  it('restores a valid session and loads the profile', async () => {
    const user = install()
    settings.store.set(KEY, record())
    await user.bootstrapOnce()
    expect(user.hasValidSession).toBe(true)
    expect(user.profile).toEqual({ full_name: 'Cô Lan', roles: 'teacher' })
  })

  it('refreshes an expired access token at start and keeps the new pair', async () => {
    const user = install({
      'POST /api/v1/auth/refresh': (req) =>
        req.body.refresh_token === 'r1' && req.auth === null
          ? {
              status: 200,
              body: { data: { access_token: 'good', refresh_token: 'r2', access_expires_in: 900 } },
            }
          : 401,
    })
    settings.store.set(KEY, record({ accessToken: 'old', ...expiredAccess }))
    await user.bootstrapOnce()
    expect(service.paths()).toEqual(['POST /api/v1/auth/refresh', 'GET /api/v1/users/me'])
    expect(user.user).not.toBeNull()
    await vi.waitFor(() => expect(JSON.parse(stored()).refreshToken).toBe('r2'))
  })

  it('offline with the access token expired: keeps the session, sends nothing', async () => {
    setOnline(false)
    const user = install()
    settings.store.set(KEY, record(expiredAccess))
    await user.bootstrapOnce()
    expect(user.hasValidSession).toBe(true)
    expect(user.user).toBeNull()
    expect(service.requests).toEqual([])
  })

  it.each([
    ['online', true],
    ['offline', false],
  ])('%s with both tokens run out: the record is deleted', async (_n, online) => {
    setOnline(online)
    const user = install()
    settings.store.set(KEY, record({ ...expiredAccess, refreshExpiresAt: T0 - MIN }))
    await user.bootstrapOnce()
    expect(user.hasValidSession).toBe(false)
    await vi.waitFor(() => expect(stored()).toBeUndefined())
  })

  it('a refresh answered 401 signs the user out and deletes the record', async () => {
    const user = install({ 'POST /api/v1/auth/refresh': () => 401 })
    settings.store.set(KEY, record(expiredAccess))
    await user.bootstrapOnce()
    expect(user.hasValidSession).toBe(false)
    await vi.waitFor(() => expect(stored()).toBeUndefined())
  })

  it("a refresh answered 500 keeps the session; the profile's 401 then clears it", async () => {
    const user = install({ 'POST /api/v1/auth/refresh': () => 500 })
    settings.store.set(KEY, record({ accessToken: 'old', ...expiredAccess }))
    await user.bootstrapOnce()
    // Start-up refresh, the profile request, and apiRequest's own refresh.
    expect(service.paths()).toEqual([
      'POST /api/v1/auth/refresh',
      'GET /api/v1/users/me',
      'POST /api/v1/auth/refresh',
    ])
    expect(user.hasValidSession).toBe(false)
    await vi.waitFor(() => expect(stored()).toBeUndefined())
  })

  // Only a 401 signs out: a service outage at launch must not cost a teacher
  // the session and with it the lessons kept offline.
  it.each([
    ['answered 500', { status: 500, body: { error: { code: 'INTERNAL' } } }],
    ['answered 503', 503],
    ['not answered', NO_ANSWER],
  ])('a profile request %s keeps the session and its record', async (_n, answer) => {
    const user = install({ 'GET /api/v1/users/me': () => answer })
    settings.store.set(KEY, record())
    await user.bootstrapOnce()
    expect(service.paths()).toEqual(['GET /api/v1/users/me'])
    expect([user.hasValidSession, user.user]).toEqual([true, null])
    expect(stored()).toBe(record())
  })

  it.each([
    ['online', true, false],
    ['offline', false, true],
  ])('an unexpected failure %s: cleared when online, kept offline', async (_n, online, kept) => {
    setOnline(online)
    const user = install()
    settings.store.set(KEY, record())
    user.fetchProfile = () => {
      throw new Error('boom')
    }
    user.isAccessExpired = () => {
      throw new Error('boom')
    }
    await user.bootstrapOnce()
    expect(user.sessionBootstrapped).toBe(true)
    expect(user.hasValidSession).toBe(kept)
  })

  it('runs once for every waiter and never again in the page life', async () => {
    const user = install()
    settings.store.set(KEY, record())
    await Promise.all([user.bootstrapOnce(), user.bootstrapOnce()])
    user.clear()
    await user.bootstrapOnce()
    expect(service.of('GET', '/api/v1/users/me')).toHaveLength(1)
  })
})

describe('refresh on request of apiRequest', () => {
  it.each([
    ['online', true, false],
    ['offline', false, true],
  ])('a refresh answered 401 %s', async (_n, online, kept) => {
    setOnline(online)
    const user = install({ 'POST /api/v1/auth/refresh': () => 401 })
    settings.store.set(KEY, record({ accessToken: 'old' }))
    await user.hydrateFromDisk()
    const result = await apiRequest('/api/v1/users/me')
    expect(result.status).toBe(401)
    expect(user.hasValidSession).toBe(kept)
  })

  it('a refresh reply without a refresh token leaves none to refresh with again', async () => {
    const user = install({
      'POST /api/v1/auth/refresh': () => ({
        status: 200,
        body: { data: { access_token: 'good' } },
      }),
    })
    settings.store.set(KEY, record({ accessToken: 'old' }))
    await user.hydrateFromDisk()
    expect((await apiRequest('/api/v1/users/me')).status).toBe(200)
    expect(user.refreshToken).toBeNull()
    expect(user.canRefresh()).toBe(false)
    expect(await user.refreshAccessToken()).toBe(false)
    expect(service.of('POST', '/api/v1/auth/refresh')).toHaveLength(1)
  })

  it('a refresh that gets no answer, or no JSON, keeps the session', async () => {
    const user = install({ 'POST /api/v1/auth/refresh': () => NO_ANSWER })
    user.applyTokenPair({ access_token: 'a', refresh_token: 'r' }, true)
    expect(await user.refreshAccessToken()).toBe(false)
    service.routes['POST /api/v1/auth/refresh'] = () => ({ status: 200, body: undefined })
    expect(await user.refreshAccessToken()).toBe(false)
    expect(user.accessToken).toBe('a')
  })
})

describe('password login', () => {
  function loginRoutes(status = 200, body) {
    return {
      'POST /api/v1/auth/login': () => ({
        status,
        body: body ?? {
          data: {
            access_token: 'good',
            refresh_token: 'r',
            access_expires_in: 900,
            refresh_expires_in: 86400,
          },
        },
      }),
    }
  }

  it.each([
    [
      'an e-mail with blanks and capitals',
      '  Co.Lan@Truong.EDU.vn ',
      { email: 'co.lan@truong.edu.vn' },
    ],
    ['+84 and a mobile number with blanks', ' +84 912 345 678', { phone: '0912345678' }],
    ['a landline', '02438123456', { phone: '02438123456' }],
  ])('sends %s', async (_n, identifier, fields) => {
    const user = install(loginRoutes())
    const outcome = await user.loginWithPassword(identifier, ' p w ')
    expect(outcome).toEqual({ ok: true })
    expect(service.of('POST', '/api/v1/auth/login')[0].body).toEqual({
      password: ' p w ',
      ...fields,
    })
  })

  it('refuses a number starting 01 before any request', async () => {
    const user = install(loginRoutes())
    expect(await user.loginWithPassword('0123456789', 'x')).toEqual({
      ok: false,
      message: PHONE_MESSAGE,
    })
    expect(service.requests).toEqual([])
  })

  it.each([
    [
      'wrong password',
      401,
      { error: { code: 'INVALID_CREDENTIALS' } },
      LOGIN_MESSAGES.invalidCredentials,
    ],
    ['unknown user', 404, { error: { code: 'USER_NOT_FOUND' } }, LOGIN_MESSAGES.invalidCredentials],
    ['locked account', 403, { error: { code: 'ACCOUNT_LOCKED' } }, 'Tài khoản đã bị khóa'],
    ['a reply without a token', 200, { data: {} }, 'Thiếu access token từ máy chủ.'],
  ])('%s', async (_n, status, body, message) => {
    const user = install(loginRoutes(status, body))
    expect(await user.loginWithPassword('co@lan.vn', 'x')).toEqual({ ok: false, message })
    expect(user.hasValidSession).toBe(false)
    expect(user.pendingMoDauModal).toBe(false)
  })

  it('no answer from the service gives the offline message', async () => {
    const user = install({ 'POST /api/v1/auth/login': () => NO_ANSWER })
    expect(await user.loginWithPassword('co@lan.vn', 'x')).toEqual({
      ok: false,
      message: OFFLINE_MESSAGE,
    })
  })

  it('persists the session, starts login tracking, then asks for the opening notices once', async () => {
    const user = install(loginRoutes())
    await user.loginWithPassword('co@lan.vn', 'x')
    expect(service.paths()).toEqual([
      'POST /api/v1/auth/login',
      'GET /api/v1/users/me',
      'POST /api/v1/tracking/login-sessions/start',
    ])
    await vi.waitFor(() => expect(JSON.parse(stored()).accessToken).toBe('good'))
    expect(user.consumePendingMoDauModal()).toBe(true)
    expect(user.consumePendingMoDauModal()).toBe(false)
  })

  it('a profile request that fails after the token reply: failure, yet the session is valid', async () => {
    const user = install({
      ...loginRoutes(),
      'GET /api/v1/users/me': () => ({ status: 500, body: {} }),
    })
    const outcome = await user.loginWithPassword('co@lan.vn', 'x')
    expect(outcome).toEqual({ ok: false, message: 'Máy chủ đang gặp sự cố. Vui lòng thử lại sau.' })
    expect(user.hasValidSession).toBe(true)
    expect(service.of('POST', '/api/v1/tracking/login-sessions/start')).toEqual([])
  })

  it('a registration that signs the user in never asks for the opening notices', async () => {
    const user = install()
    const outcome = await user.authorizeWithTokens({ access_token: 'good' }, true)
    expect(outcome).toEqual({ ok: true })
    expect(user.consumePendingMoDauModal()).toBe(false)
  })
})

describe('logout', () => {
  it('ends the tracked session, then sends the logout, then forgets everything', async () => {
    const user = install({
      'POST /api/v1/auth/login': () => ({
        status: 200,
        body: { data: { access_token: 'good', refresh_token: 'r' } },
      }),
    })
    await user.loginWithPassword('co@lan.vn', 'x')
    await user.logout()
    expect(service.paths().slice(-2)).toEqual([
      'POST /api/v1/tracking/login-sessions/end',
      'POST /api/v1/auth/logout',
    ])
    expect(service.of('POST', '/api/v1/tracking/login-sessions/end')[0].body.end_reason).toBe(
      'logout',
    )
    expect(service.of('POST', '/api/v1/auth/logout')[0].body).toEqual({ refresh_token: 'r' })
    expect(user.$state).toMatchObject({ accessToken: null, user: null, pendingMoDauModal: false })
    await vi.waitFor(() => expect(stored()).toBeUndefined())
  })

  it('without a refresh token sends no logout request; without network it still clears', async () => {
    const user = install({ 'POST /api/v1/auth/logout': () => NO_ANSWER })
    user.applyTokenPair({ access_token: 'good' }, true)
    await user.logout()
    expect(service.of('POST', '/api/v1/auth/logout')).toEqual([])
    user.applyTokenPair({ access_token: 'good', refresh_token: 'r' }, true)
    await user.logout()
    expect(service.of('POST', '/api/v1/auth/logout')).toHaveLength(1)
    expect(user.hasValidSession).toBe(false)
  })
})
