import { appConfig } from '@/config'
import { isDesktopShell } from '@/native/shell'

// --- transport -------------------------------------------------------------

let shellHttp = null

// Inside the shell through its HTTP facility (which holds the allow-list),
// outside through the browser's own fetch.
export async function platformFetch(url, options = {}) {
  if (isDesktopShell()) {
    if (!shellHttp) shellHttp = import('@/native/shellHttp')
    const { shellFetch } = await shellHttp
    return shellFetch(url, options)
  }
  return fetch(url, options)
}

export function getApiBaseUrl() {
  let base = appConfig.apiBaseUrl
  if (base === 'same-origin' && typeof window !== 'undefined') base = window.location.origin
  base = String(base || '')
  return base.endsWith('/') ? base.slice(0, -1) : base
}

export function isOffline() {
  return typeof navigator !== 'undefined' && navigator.onLine === false
}

export function isNetworkFailure(status) {
  return status === 0
}

export function logRequestFailure(url, error) {
  const message =
    error !== null && typeof error === 'object' && typeof error.message === 'string'
      ? error.message
      : String(error)
  console.error(`[http] request thất bại: ${url} — ${message}`)
  if (/scope/i.test(message)) {
    console.error(
      `[http] ${url} bị chặn bởi danh sách cho phép fetch trong quyền của ứng dụng; hãy thêm tên miền của nó vào đó.`,
    )
  }
}

// --- session access ----------------------------------------------------------

// The session store plugs itself in here; until then requests go unsigned.
let session = {
  getAccessToken: () => null,
  hasValidSession: () => false,
  refresh: async () => false,
}
let navigateToLogin = () => {}

export function setSessionAccess(access) {
  session = { ...session, ...access }
}

export function setLoginNavigator(fn) {
  navigateToLogin = fn
}

let refreshSlot = null

// One token refresh at a time for the whole page: every caller that arrives
// while one runs waits for that same result.
export function refreshSessionShared() {
  if (!refreshSlot) {
    refreshSlot = Promise.resolve()
      .then(() => session.refresh())
      .then(
        (ok) => ok === true,
        () => false,
      )
      .finally(() => {
        refreshSlot = null
      })
  }
  return refreshSlot
}

// --- apiRequest ---------------------------------------------------------------

function buildHeaders(callerHeaders, method) {
  const headers = new Headers(callerHeaders ?? {})
  if (!headers.has('Content-Type') && method !== 'GET') {
    headers.set('Content-Type', 'application/json')
  }
  const token = session.getAccessToken()
  if (token) headers.set('Authorization', `Bearer ${token}`)
  return headers
}

async function resultOf(response) {
  const result = { status: response.status, headers: response.headers }
  if (response.status === 204) return result
  let text = ''
  try {
    text = await response.text()
  } catch {
    text = ''
  }
  if (!text) {
    result.data = null
    return result
  }
  try {
    result.data = JSON.parse(text)
  } catch {
    result.data = null
  }
  return result
}

// A success whose body is not a JSON object (a proxy's HTML page, a cut body)
// answers nothing: what is kept from an earlier answer must stay.
export function hasReadableBody(result) {
  return result.data !== null && typeof result.data === 'object'
}

function failedResult() {
  return { status: 0, headers: new Headers() }
}

async function send(path, options) {
  const method = String(options.method || 'GET').toUpperCase()
  const url = `${getApiBaseUrl()}${path}`
  try {
    const response = await platformFetch(url, {
      ...options,
      method,
      headers: buildHeaders(options.headers, method),
    })
    return { response }
  } catch (error) {
    logRequestFailure(url, error)
    return { response: null }
  }
}

// Never rejects: a request that got no answer has status 0.
export async function apiRequest(path, options = {}) {
  const first = await send(path, options)
  if (!first.response) return failedResult()
  const { response } = first

  if (response.status !== 401 || path.startsWith('/api/v1/auth/')) {
    return resultOf(response)
  }
  if (!session.getAccessToken()) return resultOf(response)

  const refreshed = await refreshSessionShared()
  if (!refreshed) {
    if (!isOffline() && !session.hasValidSession()) {
      try {
        Promise.resolve(navigateToLogin()).catch(() => {})
      } catch {
        // navigation is best effort
      }
    }
    return resultOf(response)
  }

  const retry = await send(path, options)
  if (!retry.response) return failedResult()
  return resultOf(retry.response)
}
