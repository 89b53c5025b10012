// A small stand-in of the service for unit tests: routes by "METHOD /path",
// a log of every request, and the two transports the page uses (the browser's
// fetch and the shell's HTTP facility).

export const NO_ANSWER = Symbol('no answer')

// A token in JWT form with the given claims (the signature is never checked).
export function fakeJwt(claims) {
  const piece = (value) =>
    btoa(JSON.stringify(value)).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '')
  return `${piece({ alg: 'HS256', typ: 'JWT' })}.${piece(claims)}.c2ln`
}

export function createFakeService(routes = {}) {
  const requests = []

  async function answer(method, url, headers, bodyText) {
    const { pathname } = new URL(url)
    let body
    try {
      body = bodyText ? JSON.parse(bodyText) : undefined
    } catch {
      body = bodyText
    }
    const request = { method, path: pathname, body, auth: headers.get('Authorization') }
    requests.push(request)
    const handler = routes[`${method} ${pathname}`]
    if (!handler) return { status: 404, body: { error: { code: 'NOT_FOUND' } } }
    const out = await handler(request)
    if (out === NO_ANSWER) return NO_ANSWER
    if (typeof out === 'number') return { status: out }
    return out
  }

  return {
    requests,
    routes,
    paths: () => requests.map((r) => `${r.method} ${r.path}`),
    of: (method, path) => requests.filter((r) => r.method === method && r.path === path),

    // The browser road.
    fetch: async (url, options = {}) => {
      const method = String(options.method || 'GET').toUpperCase()
      const out = await answer(method, String(url), new Headers(options.headers), options.body)
      if (out === NO_ANSWER) throw new TypeError('Failed to fetch')
      const status = out.status
      const text = out.body === undefined ? null : JSON.stringify(out.body)
      return new Response(status === 204 ? null : text, { status })
    },

    // The shell's HTTP facility (`plugin:http|fetch`).
    shellFetch: async ({ url, method, headers, body }) => {
      const out = await answer(method, url, new Headers(headers), body)
      if (out === NO_ANSWER) throw 'network error: Connection refused'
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

export function setOnline(online) {
  Object.defineProperty(navigator, 'onLine', { configurable: true, get: () => online })
}
