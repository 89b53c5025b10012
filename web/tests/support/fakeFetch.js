// A fetch stand-in that answers by URL, counts the calls and can fail.
import { vi } from 'vitest'

export function jsonResponse(status, body) {
  return new Response(body === undefined ? null : JSON.stringify(body), {
    status,
    headers: { 'Content-Type': 'application/json' },
  })
}

export function installFakeFetch(routes = {}) {
  const calls = []
  const table = { ...routes }
  const fetchMock = vi.fn(async (input, init = {}) => {
    const url = String(input)
    const method = String(init.method || 'GET').toUpperCase()
    calls.push({ url, method, body: init.body ?? null })
    const key = Object.keys(table).find((k) => {
      const [m, pattern] = k.includes(' ') ? k.split(' ') : ['GET', k]
      return m === method && (url === pattern || url.split('?')[0] === pattern)
    })
    if (!key) return jsonResponse(404, { error: { code: 'NOT_FOUND' } })
    const answer = table[key]
    const value = typeof answer === 'function' ? await answer({ url, method, init }) : answer
    if (value instanceof Response) return value
    if (value instanceof Error) throw value
    return jsonResponse(value.status ?? 200, value.body)
  })
  vi.stubGlobal('fetch', fetchMock)
  return {
    calls,
    routes: table,
    callsTo: (url, method = 'GET') =>
      calls.filter((c) => c.method === method && c.url.split('?')[0] === url),
  }
}

export function setOnline(online) {
  Object.defineProperty(navigator, 'onLine', { configurable: true, get: () => online })
}
