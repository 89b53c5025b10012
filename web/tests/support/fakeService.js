// A small stand-in of the service for unit tests: routes by "METHOD /path" (or
// by a whole URL, "GET" when no method is named), a log of every request, and
// the two transports the page uses (the browser's fetch and the shell's HTTP
// facility). A route answers with a status, {status, body}, a Response, an
// Error (thrown by fetch), NO_ANSWER (the network fails), or a function of the
// request that returns one of these.
import { vi } from 'vitest'

export const NO_ANSWER = Symbol('no answer')

// A token in JWT form with the given claims (the signature is never checked).
export function fakeJwt(claims) {
  const piece = (value) =>
    btoa(JSON.stringify(value)).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '')
  return `${piece({ alg: 'HS256', typ: 'JWT' })}.${piece(claims)}.c2ln`
}

export function jsonResponse(status, body) {
  return new Response(body === undefined ? null : JSON.stringify(body), {
    status,
    headers: { 'Content-Type': 'application/json' },
  })
}

export function createFakeService(routes = {}) {
  const requests = []

  function routeOf(method, url, pathname) {
    const bare = url.split('?')[0]
    const keys = [`${method} ${url}`, `${method} ${bare}`, `${method} ${pathname}`]
    if (method === 'GET') keys.push(url, bare)
    return routes[keys.find((key) => Object.hasOwn(routes, key))]
  }

  async function answer(method, url, headers, bodyText) {
    const { pathname } = new URL(url)
    let body
    try {
      body = bodyText ? JSON.parse(bodyText) : undefined
    } catch {
      body = bodyText
    }
    const auth = headers.get('Authorization')
    const request = { method, url, path: pathname, body, rawBody: bodyText ?? null, auth }
    requests.push(request)
    const route = routeOf(method, url, pathname)
    if (route === undefined) return { status: 404, body: { error: { code: 'NOT_FOUND' } } }
    const out = typeof route === 'function' ? await route(request) : route
    if (typeof out === 'number') return { status: out }
    if (out === NO_ANSWER || out instanceof Response || out instanceof Error) return out
    return { status: out.status ?? 200, body: out.body }
  }

  return {
    requests,
    routes,
    paths: () => requests.map((r) => `${r.method} ${r.path}`),
    of: (method, path) => requests.filter((r) => r.method === method && r.path === path),

    // The browser road.
    fetch: async (input, options = {}) => {
      const method = String(options.method || 'GET').toUpperCase()
      const out = await answer(method, String(input), new Headers(options.headers), options.body)
      if (out === NO_ANSWER) throw new TypeError('Failed to fetch')
      if (out instanceof Error) throw out
      if (out instanceof Response) return out
      return out.status === 204
        ? new Response(null, { status: 204 })
        : jsonResponse(out.status, out.body)
    },

    // The shell's HTTP facility (`plugin:http|fetch`).
    shellFetch: async ({ url, method, headers, body }) => {
      const out = await answer(method, url, new Headers(headers), body)
      if (out === NO_ANSWER) throw 'network error: Connection refused'
      if (out instanceof Error) throw `network error: ${out.message}`
      if (out instanceof Response) throw new Error('a Response answers only the browser road')
      return {
        status: out.status,
        statusText: '',
        url,
        headers: [['content-type', 'application/json']],
        body: out.body === undefined ? '' : JSON.stringify(out.body),
        bodyEncoding: 'utf8',
      }
    },
  }
}

// The service as the page's fetch. `calls` lists {url, method, body} with the
// body as sent; `callsTo` those to one URL (its query aside).
export function installFakeFetch(routes = {}) {
  const service = createFakeService({ ...routes })
  vi.stubGlobal('fetch', vi.fn(service.fetch))
  const view = (r) => ({ url: r.url, method: r.method, body: r.rawBody })
  return {
    service,
    routes: service.routes,
    get calls() {
      return service.requests.map(view)
    },
    callsTo: (url, method = 'GET') =>
      service.requests.filter((r) => r.method === method && r.url.split('?')[0] === url).map(view),
  }
}

export function setOnline(online) {
  Object.defineProperty(navigator, 'onLine', { configurable: true, get: () => online })
}
