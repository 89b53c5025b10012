import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { appConfig } from '@/config'
import { api, buildQuery, manifestPath } from '@/services/api/endpoints'
import {
  apiRequest,
  getApiBaseUrl,
  platformFetch,
  refreshSessionShared,
  setLoginNavigator,
  setSessionAccess,
} from '@/services/api/http'
import { installFakeShell } from '../support/fakeShell'

const BASE = 'http://api.test'

function jsonResponse(status, body, headers = {}) {
  return new Response(
    body === undefined ? null : typeof body === 'string' ? body : JSON.stringify(body),
    {
      status,
      headers: { 'Content-Type': 'application/json', ...headers },
    },
  )
}

let originalBase
let fetchMock
let session

beforeEach(() => {
  originalBase = appConfig.apiBaseUrl
  appConfig.apiBaseUrl = BASE
  fetchMock = vi.fn()
  vi.stubGlobal('fetch', fetchMock)
  session = { token: null, valid: false, refresh: vi.fn(async () => false) }
  setSessionAccess({
    getAccessToken: () => session.token,
    hasValidSession: () => session.valid,
    refresh: () => session.refresh(),
  })
  setLoginNavigator(vi.fn())
})

afterEach(() => {
  appConfig.apiBaseUrl = originalBase
  vi.unstubAllGlobals()
  Object.defineProperty(navigator, 'onLine', { configurable: true, get: () => true })
})

describe('apiRequest results', () => {
  it('gives status 0, no data, empty headers and one log line on a network failure', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {})
    fetchMock.mockRejectedValue(new TypeError('Failed to fetch'))
    const result = await apiRequest('/api/v1/settings', { method: 'GET' })
    expect(result.status).toBe(0)
    expect('data' in result).toBe(false)
    expect([...result.headers.keys()]).toEqual([])
    expect(log).toHaveBeenCalledTimes(1)
    expect(log.mock.calls[0][0]).toMatch(
      /^\[http\] request thất bại: http:\/\/api\.test\/api\/v1\/settings — Failed to fetch$/,
    )
  })

  it('adds the allow-list hint when the refusal mentions the scope', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {})
    fetchMock.mockRejectedValue('url not allowed on the configured scope: http://api.test/x')
    await apiRequest('/x')
    expect(log).toHaveBeenCalledTimes(2)
  })

  it.each([
    ['204 has no data', () => new Response(null, { status: 204 }), 204, undefined, false],
    ['non-JSON body gives null', () => jsonResponse(200, '<html>oops'), 200, null, true],
    ['empty body gives null', () => new Response('', { status: 200 }), 200, null, true],
    ['JSON body', () => jsonResponse(200, { data: { a: 1 } }), 200, { data: { a: 1 } }, true],
    [
      '500 JSON',
      () => jsonResponse(500, { error: { code: 'X' } }),
      500,
      { error: { code: 'X' } },
      true,
    ],
  ])('%s', async (_name, make, status, data, hasData) => {
    fetchMock.mockResolvedValue(make())
    const result = await apiRequest('/api/v1/settings')
    expect(result.status).toBe(status)
    expect('data' in result).toBe(hasData)
    if (hasData) expect(result.data).toEqual(data)
  })
})

describe('apiRequest headers and URLs', () => {
  it('sends no Content-Type on GET and no Authorization without a token', async () => {
    fetchMock.mockResolvedValue(jsonResponse(200, {}))
    await apiRequest('/api/v1/settings', { method: 'GET' })
    const [url, options] = fetchMock.mock.calls[0]
    expect(url).toBe(`${BASE}/api/v1/settings`)
    expect(options.headers.has('Content-Type')).toBe(false)
    expect(options.headers.has('Authorization')).toBe(false)
  })

  it('adds JSON Content-Type to a POST and the bearer token', async () => {
    session.token = 'tok'
    fetchMock.mockResolvedValue(jsonResponse(200, {}))
    await apiRequest('/api/v1/x', { method: 'POST', body: '{}' })
    const headers = fetchMock.mock.calls[0][1].headers
    expect(headers.get('Content-Type')).toBe('application/json')
    expect(headers.get('Authorization')).toBe('Bearer tok')
  })

  it('keeps a caller Content-Type', async () => {
    fetchMock.mockResolvedValue(jsonResponse(200, {}))
    await apiRequest('/api/v1/x', { method: 'POST', headers: { 'Content-Type': 'text/plain' } })
    expect(fetchMock.mock.calls[0][1].headers.get('Content-Type')).toBe('text/plain')
  })

  it('removes one trailing slash of the base URL', async () => {
    appConfig.apiBaseUrl = `${BASE}/`
    expect(getApiBaseUrl()).toBe(BASE)
    appConfig.apiBaseUrl = 'same-origin'
    expect(getApiBaseUrl()).toBe(window.location.origin)
  })

  it('builds queries in order, skipping undefined and sending null as text', () => {
    expect(
      buildQuery([
        ['a', 1],
        ['b', undefined],
        ['c', null],
      ]),
    ).toBe('?a=1&c=null')
    expect(buildQuery([['a', undefined]])).toBe('')
  })

  it('percent-encodes ids in paths and queries', async () => {
    fetchMock.mockImplementation(async () => jsonResponse(200, {}))
    await api.getLesson('a/../b?x#y')
    await api.getLessonsByGrade('1&grade_id=2')
    await api.getLessonItems('x y')
    const urls = fetchMock.mock.calls.map((c) => c[0])
    expect(urls).toEqual([
      `${BASE}/api/v1/lessons/a%2F..%2Fb%3Fx%23y`,
      `${BASE}/api/v1/lessons?grade_id=1%26grade_id%3D2`,
      `${BASE}/api/v1/lesson-items/list/x%20y`,
    ])
    expect(manifestPath('a/b')).toBe('/api/v1/lessons/a%2Fb/manifest')
  })

  it('endpoint functions send JSON bodies with their method', async () => {
    fetchMock.mockResolvedValue(jsonResponse(200, {}))
    await api.updateMe({ class_name: '1A' })
    const [, options] = fetchMock.mock.calls[0]
    expect(options.method).toBe('PATCH')
    expect(options.body).toBe('{"class_name":"1A"}')
    expect(options.headers.get('Content-Type')).toBe('application/json')
  })
})

describe('apiRequest and the shared refresh', () => {
  it('returns a 401 under /api/v1/auth/ without a refresh', async () => {
    session.token = 'tok'
    fetchMock.mockResolvedValue(jsonResponse(401, { error: { code: 'INVALID_CREDENTIALS' } }))
    const result = await apiRequest('/api/v1/auth/login', { method: 'POST' })
    expect(result.status).toBe(401)
    expect(session.refresh).not.toHaveBeenCalled()
  })

  it('returns a 401 as it is when there is no token', async () => {
    fetchMock.mockResolvedValue(jsonResponse(401, {}))
    expect((await apiRequest('/api/v1/users/me')).status).toBe(401)
    expect(session.refresh).not.toHaveBeenCalled()
  })

  it('runs one refresh for three requests and retries each with the new token', async () => {
    session.token = 'old'
    let release
    session.refresh = vi.fn(
      () =>
        new Promise((resolve) => {
          release = () => {
            session.token = 'new'
            resolve(true)
          }
        }),
    )
    fetchMock.mockImplementation(async (_url, options) =>
      options.headers.get('Authorization') === 'Bearer new'
        ? jsonResponse(200, { ok: 1 })
        : jsonResponse(401, {}),
    )
    const pending = [apiRequest('/api/v1/a'), apiRequest('/api/v1/b'), apiRequest('/api/v1/c')]
    await vi.waitFor(() => expect(session.refresh).toHaveBeenCalledTimes(1))
    await new Promise((r) => setTimeout(r, 0))
    release()
    const results = await Promise.all(pending)
    expect(results.map((r) => r.status)).toEqual([200, 200, 200])
    expect(session.refresh).toHaveBeenCalledTimes(1)
    expect(fetchMock).toHaveBeenCalledTimes(6)
  })

  it('returns a second 401 without another refresh', async () => {
    session.token = 'tok'
    session.refresh = vi.fn(async () => true)
    fetchMock.mockImplementation(async () => jsonResponse(401, { error: {} }))
    const result = await apiRequest('/api/v1/users/me')
    expect(result.status).toBe(401)
    expect(session.refresh).toHaveBeenCalledTimes(1)
    expect(fetchMock).toHaveBeenCalledTimes(2)
  })

  it('goes to login when the refresh fails online and the session is gone', async () => {
    const navigate = vi.fn()
    setLoginNavigator(navigate)
    session.token = 'tok'
    fetchMock.mockResolvedValue(jsonResponse(401, { error: { code: 'TOKEN_EXPIRED' } }))
    const result = await apiRequest('/api/v1/users/me')
    expect(result.status).toBe(401)
    expect(result.data).toEqual({ error: { code: 'TOKEN_EXPIRED' } })
    expect(navigate).toHaveBeenCalledTimes(1)
  })

  it('does not navigate when the refresh fails offline', async () => {
    const navigate = vi.fn()
    setLoginNavigator(navigate)
    Object.defineProperty(navigator, 'onLine', { configurable: true, get: () => false })
    session.token = 'tok'
    fetchMock.mockResolvedValue(jsonResponse(401, {}))
    expect((await apiRequest('/api/v1/users/me')).status).toBe(401)
    expect(navigate).not.toHaveBeenCalled()
  })

  it('a refresh that throws counts as failed and frees the slot', async () => {
    session.refresh = vi.fn(async () => {
      throw new Error('boom')
    })
    expect(await refreshSessionShared()).toBe(false)
    session.refresh = vi.fn(async () => true)
    expect(await refreshSessionShared()).toBe(true)
  })
})

describe('platformFetch inside the shell', () => {
  let fake
  afterEach(() => fake?.uninstall())

  it('sends through the HTTP facility and decodes a base64 body', async () => {
    fake = installFakeShell({
      'plugin:http|fetch': () => ({
        status: 200,
        statusText: 'OK',
        url: 'https://x/y',
        headers: [['content-type', 'application/octet-stream']],
        body: btoa(String.fromCharCode(0, 255, 7)),
        bodyEncoding: 'base64',
      }),
    })
    const response = await platformFetch('https://x/y', {
      method: 'post',
      headers: { 'Content-Type': 'application/json' },
      body: '{"a":1}',
    })
    expect(fetchMock).not.toHaveBeenCalled()
    expect([...new Uint8Array(await response.arrayBuffer())]).toEqual([0, 255, 7])
    const sent = fake.callsOf('plugin:http|fetch')[0]
    expect(sent.headers.map(([name, value]) => [name.toLowerCase(), value])).toEqual([
      ['content-type', 'application/json'],
    ])
    expect({ ...sent, headers: undefined }).toEqual({
      url: 'https://x/y',
      method: 'POST',
      headers: undefined,
      body: '{"a":1}',
      bodyEncoding: 'utf8',
    })
  })

  it('turns a facility refusal into status 0 through apiRequest', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    fake = installFakeShell({
      'plugin:http|fetch': () => {
        throw 'network error: connection refused'
      },
    })
    const result = await apiRequest('/api/v1/settings')
    expect(result.status).toBe(0)
  })

  it('keeps an answer whose headers a browser would refuse as they come', async () => {
    // Browsers hold header values as bytes and throw on anything else.
    class BrowserHeaders extends Headers {
      append(name, value) {
        if ([...value].some((c) => c.codePointAt(0) > 0xff) || /[\r\n]/.test(value)) {
          throw new TypeError('Invalid header value')
        }
        super.append(name, value)
      }
    }
    vi.stubGlobal('Headers', BrowserHeaders)
    const name = 'attachment; filename="bài tiếng việt.mp4"'
    fake = installFakeShell({
      'plugin:http|fetch': () => ({
        status: 200,
        statusText: 'OK',
        headers: [
          ['content-type', 'application/json'],
          ['content-disposition', name],
          ['x-broken', 'a\nb'],
        ],
        body: '{"data":{"name":"1.0"}}',
        bodyEncoding: 'utf8',
      }),
    })
    const result = await apiRequest('/api/v1/versions/latest')
    expect(result.status).toBe(200)
    expect(result.data).toEqual({ data: { name: '1.0' } })
    const raw = result.headers.get('content-disposition')
    expect(new TextDecoder().decode(Uint8Array.from(raw, (c) => c.charCodeAt(0)))).toBe(name)
    expect(result.headers.has('x-broken')).toBe(false)
  })

  it('gives a 204 without a body', async () => {
    fake = installFakeShell({
      'plugin:http|fetch': () => ({
        status: 204,
        statusText: '',
        headers: [],
        body: '',
        bodyEncoding: 'utf8',
      }),
    })
    const result = await apiRequest('/api/v1/tracking/login-sessions/end', { method: 'POST' })
    expect(result.status).toBe(204)
    expect('data' in result).toBe(false)
  })
})
