// The service's catalogue (grades, themes and their lessons) with the
// catalogue cache behind it: online the service's lists are kept, offline or
// without an answer the kept ones come back.
import { api, buildQuery, pathSegment } from '@/services/api/endpoints'
import { apiRequest, hasReadableBody, isOffline } from '@/services/api/http'
import { offlineCatalog } from '@/services/storage/offlineCatalog'

// Parameters in field order; undefined is left out, null sent as "null".
export function buildQueryPath(path, params = {}) {
  return `${path}${buildQuery(Object.entries(params ?? {}))}`
}

function get(path, options = {}) {
  return apiRequest(path, { ...options, method: 'GET' })
}

export const listGrades = (params, options) =>
  get(buildQueryPath('/api/v1/grades', params), options)
export const listAllGrades = (options) => get('/api/v1/grades/all', options)
export const listThematics = (params, options) =>
  get(buildQueryPath('/api/v1/thematics', params), options)
export const listLessons = (params, options) =>
  get(buildQueryPath('/api/v1/lessons', params), options)
export const getLesson = (id, options) => get(`/api/v1/lessons/${pathSegment(id)}`, options)

export function responseList(body) {
  return body !== null && typeof body === 'object' && Array.isArray(body.data) ? body.data : []
}

function listOf(value) {
  return Array.isArray(value) ? value : []
}

function trimmedText(value) {
  if (typeof value === 'string') return value.trim()
  if (typeof value === 'number' && Number.isFinite(value)) return String(value)
  return ''
}

// One kept answer: from the service when online (and kept), from the cache
// offline or when no answer came, `none` on any other status. `pick` takes
// what is kept from the service's answer.
async function loadKept({ request, pick, keep, cached, none }) {
  if (isOffline()) return cached()
  const result = await request()
  if (result.status === 200 && hasReadableBody(result)) {
    const value = pick(result.data)
    await keep(value)
    return value
  }
  if (result.status === 0) return cached()
  return none
}

// One list; `pick` narrows the service's list before it is kept.
function loadList({ pick = (list) => list, ...rest }) {
  return loadKept({ ...rest, pick: (body) => pick(responseList(body)), none: [] })
}

export function loadCatalogGrades() {
  return loadList({
    request: () => listGrades(),
    keep: (grades) => offlineCatalog.saveGrades(grades),
    cached: async () => listOf((await offlineCatalog.readGrades())?.grades),
  })
}

export function loadGradeLessons(gradeId) {
  return loadList({
    request: () => listLessons({ grade_id: gradeId }),
    keep: (lessons) => offlineCatalog.saveLessonsByGrade(gradeId, lessons),
    cached: async () => listOf((await offlineCatalog.readLessonsByGrade(gradeId))?.lessons),
  })
}

export function loadThematics() {
  return loadList({
    request: () => listThematics(),
    pick: (themes) => themes.filter((theme) => theme?.is_visible !== false),
    keep: (thematics) => offlineCatalog.saveThematics(thematics),
    cached: async () => listOf((await offlineCatalog.readThematics())?.thematics),
  })
}

export function loadThematicLessons(thematicId) {
  return loadList({
    request: () => listLessons({ thematic_id: thematicId }),
    keep: (lessons) => offlineCatalog.saveLessonsByThematic(thematicId, lessons),
    cached: async () => listOf((await offlineCatalog.readLessonsByThematic(thematicId))?.lessons),
  })
}

async function cachedUserGradeId() {
  const gradeId = (await offlineCatalog.readUser())?.gradeId
  return typeof gradeId === 'string' && gradeId !== '' ? gradeId : null
}

export function loadUserGradeId() {
  return loadKept({
    request: () => api.getMe(),
    pick: (body) => trimmedText(body?.data?.grade_id) || null,
    keep: (gradeId) => offlineCatalog.saveUser(gradeId),
    cached: cachedUserGradeId,
    none: null,
  })
}

// The user's themes are never kept: offline there is no preferred theme.
export async function loadUserThematicId() {
  if (isOffline()) return null
  const result = await api.getMe()
  if (result.status !== 200) return null
  for (const id of listOf(result.data?.data?.thematic_ids)) {
    const text = trimmedText(id)
    if (text) return text
  }
  return null
}
