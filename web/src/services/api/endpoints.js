import { apiRequest, getApiBaseUrl, logRequestFailure, platformFetch } from './http'

// Ids from the service are percent-encoded where they enter a URL, so an id
// holding "/", "?" or "#" cannot reach another endpoint.
export function pathSegment(value) {
  return encodeURIComponent(String(value))
}

// Parameters in the caller's order; undefined is left out, null is sent as
// the text "null".
export function buildQuery(params) {
  const parts = []
  for (const [name, value] of params) {
    if (value === undefined) continue
    parts.push(
      `${encodeURIComponent(name)}=${encodeURIComponent(value === null ? 'null' : String(value))}`,
    )
  }
  return parts.length > 0 ? `?${parts.join('&')}` : ''
}

function get(path, options = {}) {
  return apiRequest(path, { ...options, method: 'GET' })
}

function withBody(method, path, body, options = {}) {
  const headers = new Headers(options.headers ?? {})
  if (!headers.has('Content-Type')) headers.set('Content-Type', 'application/json')
  return apiRequest(path, {
    ...options,
    method,
    headers,
    body: JSON.stringify(body ?? {}),
  })
}

export const api = Object.freeze({
  login: (body) => withBody('POST', '/api/v1/auth/login', body),
  logout: (body) => withBody('POST', '/api/v1/auth/logout', body),
  register: (body) => withBody('POST', '/api/v1/auth/register', body),
  getMe: () => get('/api/v1/users/me'),
  updateMe: (body) => withBody('PATCH', '/api/v1/users/me', body),
  getSettings: () => get('/api/v1/settings'),
  getLatestVersion: () => get('/api/v1/versions/latest'),
  getGrades: (educationLevelId) =>
    get(`/api/v1/grades${buildQuery([['education_level_id', educationLevelId]])}`),
  getAllGrades: () => get('/api/v1/grades/all'),
  getThematics: () => get('/api/v1/thematics'),
  getLessonsByGrade: (gradeId) => get(`/api/v1/lessons${buildQuery([['grade_id', gradeId]])}`),
  getLessonsByThematic: (thematicId) =>
    get(`/api/v1/lessons${buildQuery([['thematic_id', thematicId]])}`),
  getLesson: (id) => get(`/api/v1/lessons/${pathSegment(id)}`),
  getLessonItems: (lessonId) => get(`/api/v1/lesson-items/list/${pathSegment(lessonId)}`),
  getLessonItem: (itemId) => get(`/api/v1/lesson-items/items/${pathSegment(itemId)}`),
  getContactInfo: () => get('/api/v1/contact-info'),
  getGuides: (page, pageSize) =>
    get(
      `/api/v1/guides${buildQuery([
        ['page', page],
        ['page_size', pageSize],
      ])}`,
    ),
  getNotifications: () => get('/api/v1/notifications'),
  markNotificationsRead: (body) => withBody('POST', '/api/v1/notifications/read', body),
  postLessonCompletion: (body) => withBody('POST', '/api/v1/lesson-completions', body),
  postLessonCompletionsBatch: (body) => withBody('POST', '/api/v1/lesson-completions/batch', body),
  postLessonReview: (body) => withBody('POST', '/api/v1/lesson-reviews', body),
  getLessonReviewScreen: (lessonId) =>
    get(`/api/v1/lesson-reviews/screen${buildQuery([['lesson_id', lessonId]])}`),
  startLoginSession: (body) => withBody('POST', '/api/v1/tracking/login-sessions/start', body),
  endLoginSession: (body) => withBody('POST', '/api/v1/tracking/login-sessions/end', body),
  startLessonOpen: (body) => withBody('POST', '/api/v1/tracking/lesson-opens/start', body),
  endLessonOpen: (body) => withBody('POST', '/api/v1/tracking/lesson-opens/end', body),
  postDownload: (body) => withBody('POST', '/api/v1/tracking/downloads', body),
  getProvinces: () => get('/api/v1/provinces'),
  getWards: (provinceId) => get(`/api/v1/wards${buildQuery([['province_id', provinceId]])}`),
  getEducationLevels: () => get('/api/v1/education-levels'),
  getSchools: (provinceId, wardId, educationLevelId) =>
    get(
      `/api/v1/schools${buildQuery([
        ['province_id', provinceId],
        ['ward_id', wardId],
        ['education_level_id', educationLevelId],
      ])}`,
    ),
})

// The two requests that bypass apiRequest build their paths here too.
export const refreshPath = '/api/v1/auth/refresh'

// The token refresh goes around apiRequest: no Bearer header, no retry, no
// refresh of its own. Answers {status, data}: status 0 when no response came,
// data null when the body is not JSON (both logged as apiRequest logs them).
export async function requestTokenRefresh(refreshToken) {
  const url = `${getApiBaseUrl()}${refreshPath}`
  let response
  try {
    response = await platformFetch(url, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ refresh_token: refreshToken }),
    })
  } catch (error) {
    logRequestFailure(url, error)
    return { status: 0, data: null }
  }
  if (response.status !== 200) return { status: response.status, data: null }
  try {
    return { status: 200, data: await response.json() }
  } catch (error) {
    logRequestFailure(url, error)
    return { status: 200, data: null }
  }
}

export function manifestPath(lessonId) {
  return `/api/v1/lessons/${pathSegment(lessonId)}/manifest`
}
