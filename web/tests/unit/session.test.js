import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { appConfig } from '@/config'
import { apiRequest } from '@/services/api/http'
import { resetAppStorageMemory } from '@/services/storage/appStorage'
import { resetAnalyticsForTests, startAnalytics } from '@/services/analytics'
import { connectUserStore, useUserStore } from '@/stores/user'
import { installFakeShell, settingsHandlers } from '../support/fakeShell'

const HOUR = 3_600_000
let fake

beforeEach(() => {
  setActivePinia(createPinia())
  resetAppStorageMemory()
  appConfig.apiBaseUrl = 'http://api.test'
})
afterEach(() => {
  fake?.uninstall()
  fake = null
  vi.unstubAllGlobals()
})

function json(status, body) {
  return new Response(JSON.stringify(body), { status })
}

describe('start-up refresh and apiRequest share one refresh', () => {
  it('sends one refresh request when both meet an expired token at once', async () => {
    const { store, handlers } = settingsHandlers()
    store.set(
      'veyo_desktop_auth_v1',
      JSON.stringify({
        v: 1,
        accessToken: 'old',
        refreshToken: 'r1',
        offlineToken: null,
        tokenType: 'Bearer',
        accessExpiresAt: Date.now() - HOUR,
        refreshExpiresAt: Date.now() + HOUR,
        persistSession: true,
      }),
    )
    const requests = []
    fake = installFakeShell({
      ...handlers,
      'plugin:http|fetch': async ({ url, headers, body }) => {
        requests.push(url)
        const auth = new Headers(headers).get('Authorization')
        if (url.endsWith('/api/v1/auth/refresh')) {
          expect(JSON.parse(body)).toEqual({ refresh_token: 'r1' })
          await new Promise((r) => setTimeout(r, 20))
          const reply = {
            data: { access_token: 'new', refresh_token: 'r2', access_expires_in: 3600 },
          }
          return { status: 200, headers: [], body: JSON.stringify(reply), bodyEncoding: 'utf8' }
        }
        const status = auth === 'Bearer new' ? 200 : 401
        return { status, headers: [], body: '{"data":{}}', bodyEncoding: 'utf8' }
      },
    })
    const user = connectUserStore(useUserStore())
    await user.hydrateFromDisk()
    // A request that meets the expired token while the start-up check runs.
    const [, result] = await Promise.all([user.bootstrapOnce(), apiRequest('/api/v1/grades')])
    expect(requests.filter((u) => u.endsWith('/auth/refresh'))).toHaveLength(1)
    expect(result.status).toBe(200)
    expect(user.hasValidSession).toBe(true)
    expect(JSON.parse(store.get('veyo_desktop_auth_v1')).refreshToken).toBe('r2')
  })

  it('ignores a stored record of another version and keeps its text', async () => {
    const { store, handlers } = settingsHandlers()
    store.set('veyo_desktop_auth_v1', '{"v":2,"accessToken":"x","persistSession":true}')
    fake = installFakeShell(handlers)
    const user = useUserStore()
    await user.bootstrapOnce()
    expect(user.hasValidSession).toBe(false)
    expect(user.sessionBootstrapped).toBe(true)
    expect(store.get('veyo_desktop_auth_v1')).toContain('"v":2')
  })

  it('clears the session when the refresh is answered 401 online', async () => {
    const fetchMock = vi.fn(async () => json(401, {}))
    vi.stubGlobal('fetch', fetchMock)
    const user = connectUserStore(useUserStore())
    user.$patch({ accessToken: 'a', refreshToken: 'r', refreshExpiresAt: Date.now() + HOUR })
    expect(await user.refreshAccessToken()).toBe(false)
    expect(user.accessToken).toBeNull()
  })
})

describe('analytics start', () => {
  it('warns and stops with the built-in empty configuration, once', async () => {
    resetAnalyticsForTests()
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const first = startAnalytics()
    expect(startAnalytics()).toBe(first)
    expect(await first).toBeNull()
    expect(warn).toHaveBeenCalledTimes(1)
    expect(warn.mock.calls[0][0]).toMatch(/configuration/)
  })
})
