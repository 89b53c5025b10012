import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { appConfig } from '@/config'
import { setSessionAccess } from '@/services/api/http'
import {
  listLessons,
  loadCatalogGrades,
  loadGradeLessons,
  loadThematicLessons,
  loadThematics,
  loadUserGradeId,
  loadUserThematicId,
} from '@/services/catalog'
import { catalogKey, resetCatalogMigration } from '@/services/storage/offlineCatalog'

const BASE = 'http://api.test'
let fetchMock
let originalBase
let answers

function setOnline(online) {
  Object.defineProperty(navigator, 'onLine', { configurable: true, get: () => online })
}

// The service as a table of path -> [status, body]; a missing path has no answer.
function serve(table) {
  answers = table
}

beforeEach(() => {
  localStorage.clear()
  resetCatalogMigration()
  originalBase = appConfig.apiBaseUrl
  appConfig.apiBaseUrl = BASE
  setSessionAccess({ getAccessToken: () => 't', hasValidSession: () => true })
  answers = {}
  fetchMock = vi.fn(async (url) => {
    const path = String(url).slice(BASE.length)
    if (!(path in answers)) throw new TypeError('Failed to fetch')
    const [status, body] = answers[path]
    return new Response(typeof body === 'string' ? body : JSON.stringify(body), { status })
  })
  vi.stubGlobal('fetch', fetchMock)
  vi.spyOn(console, 'error').mockImplementation(() => {})
  setOnline(true)
})

afterEach(() => {
  appConfig.apiBaseUrl = originalBase
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
  setOnline(true)
})

const GRADES = [
  { id: 'khoi-1', name: 'Lớp 1', upload_files: { begin: 'b.mp4' } },
  { id: 'khoi-2', name: 'Lớp 2' },
]
const LESSONS = [{ id: 'bh-1', title: 'Một', is_completed: false, status: 'show' }]
const THEMES = [
  { id: 't1', name: 'Một', is_visible: true },
  { id: 't2', name: 'Ẩn', is_visible: false },
  { id: 't3', name: 'Không cờ' },
]

function cached(name) {
  const text = localStorage.getItem(catalogKey(name))
  return text === null ? null : JSON.parse(text)
}

describe('catalogue loads', () => {
  it('online keeps each list, and the kept lists answer when the service gives no response', async () => {
    serve({
      '/api/v1/grades': [200, { data: GRADES }],
      '/api/v1/lessons?grade_id=khoi-1': [200, { data: LESSONS }],
      '/api/v1/thematics': [200, { data: THEMES }],
      '/api/v1/lessons?thematic_id=t1': [200, { data: LESSONS }],
      '/api/v1/users/me': [
        200,
        { data: { grade_id: ' khoi-1 ', thematic_ids: ['', ' t2 ', 't3'] } },
      ],
    })
    expect(await loadCatalogGrades()).toEqual(GRADES)
    expect(await loadGradeLessons('khoi-1')).toEqual(LESSONS)
    expect((await loadThematics()).map((t) => t.id)).toEqual(['t1', 't3'])
    expect(await loadThematicLessons('t1')).toEqual(LESSONS)
    expect(await loadUserGradeId()).toBe('khoi-1')
    expect(await loadUserThematicId()).toBe('t2')

    expect(cached('grades')).toMatchObject({ grades: GRADES })
    expect(typeof cached('grades').fetchedAt).toBe('string')
    expect(cached('lessons.khoi-1')).toMatchObject({ gradeId: 'khoi-1', lessons: LESSONS })
    expect(cached('thematics').thematics.map((t) => t.id)).toEqual(['t1', 't3'])
    expect(cached('lessons.thematic.t1')).toMatchObject({ thematicId: 't1', lessons: LESSONS })
    expect(cached('user')).toMatchObject({ gradeId: 'khoi-1' })

    serve({}) // no answer at all: status 0
    expect(await loadCatalogGrades()).toEqual(GRADES)
    expect(await loadGradeLessons('khoi-1')).toEqual(LESSONS)
    expect((await loadThematics()).map((t) => t.id)).toEqual(['t1', 't3'])
    expect(await loadThematicLessons('t1')).toEqual(LESSONS)
    expect(await loadUserGradeId()).toBe('khoi-1')
    expect(await loadUserThematicId()).toBeNull()

    // Offline: the same lists, without a request.
    setOnline(false)
    fetchMock.mockClear()
    expect(await loadCatalogGrades()).toEqual(GRADES)
    expect(await loadGradeLessons('khoi-1')).toEqual(LESSONS)
    expect(await loadUserGradeId()).toBe('khoi-1')
    expect(await loadUserThematicId()).toBeNull()
    expect(fetchMock).not.toHaveBeenCalled()
  })

  it('offline with an empty cache answers empty lists and null without a request', async () => {
    setOnline(false)
    expect(await loadCatalogGrades()).toEqual([])
    expect(await loadGradeLessons('khoi-1')).toEqual([])
    expect(await loadThematics()).toEqual([])
    expect(await loadThematicLessons('t1')).toEqual([])
    expect(await loadUserGradeId()).toBeNull()
    expect(await loadUserThematicId()).toBeNull()
    expect(fetchMock).not.toHaveBeenCalled()
  })

  it('another status gives empty lists and leaves the kept lists for the next offline start', async () => {
    serve({ '/api/v1/grades': [200, { data: GRADES }] })
    await loadCatalogGrades()
    serve({
      '/api/v1/grades': [500, { success: false }],
      '/api/v1/users/me': [500, {}],
    })
    expect(await loadCatalogGrades()).toEqual([])
    expect(await loadUserGradeId()).toBeNull()
    expect(cached('grades').grades).toEqual(GRADES)
    expect(cached('user')).toBeNull()
  })

  it('a 200 reply without a list is an empty list, and is kept', async () => {
    serve({ '/api/v1/grades': [200, { data: { not: 'a list' } }] })
    expect(await loadCatalogGrades()).toEqual([])
    expect(cached('grades').grades).toEqual([])
  })

  it.each([
    ['a cut body', '{"success": true, "data": [{"id'],
    ['a proxy error page', '<html><body>502 Bad Gateway</body></html>'],
    ['an empty body', ''],
  ])(
    'a 200 reply with %s is an empty list and leaves every kept list as it was',
    async (_name, body) => {
      const good = {
        '/api/v1/grades': [200, { data: GRADES }],
        '/api/v1/lessons?grade_id=khoi-1': [200, { data: LESSONS }],
        '/api/v1/thematics': [200, { data: THEMES }],
        '/api/v1/lessons?thematic_id=t1': [200, { data: LESSONS }],
        '/api/v1/users/me': [200, { data: { grade_id: 'khoi-1' } }],
      }
      serve(good)
      const loads = [
        loadCatalogGrades,
        () => loadGradeLessons('khoi-1'),
        loadThematics,
        () => loadThematicLessons('t1'),
        loadUserGradeId,
      ]
      const kept = []
      for (const load of loads) kept.push(await load())
      serve(Object.fromEntries(Object.keys(good).map((path) => [path, [200, body]])))
      for (const load of loads) expect(await load()).toEqual(load === loadUserGradeId ? null : [])
      setOnline(false)
      for (const [i, load] of loads.entries()) expect(await load()).toEqual(kept[i])
      expect(kept[2].map((t) => t.id)).toEqual(['t1', 't3'])
    },
  )

  it('a kept lesson list of another id reads as nothing', async () => {
    localStorage.setItem(
      catalogKey('lessons.khoi-1'),
      JSON.stringify({ fetchedAt: 'x', gradeId: 'khoi-9', lessons: LESSONS }),
    )
    setOnline(false)
    expect(await loadGradeLessons('khoi-1')).toEqual([])
  })

  it('a user without a grade is kept with gradeId null', async () => {
    serve({ '/api/v1/users/me': [200, { data: { grade_id: '  ', thematic_ids: null } }] })
    expect(await loadUserGradeId()).toBeNull()
    expect(await loadUserThematicId()).toBeNull()
    expect(cached('user')).toMatchObject({ gradeId: null })
    setOnline(false)
    expect(await loadUserGradeId()).toBeNull()
  })

  it('sends null parameters as the text null', async () => {
    serve({ '/api/v1/lessons?grade_id=null': [200, { data: [] }] })
    expect((await listLessons({ grade_id: null, thematic_id: undefined })).status).toBe(200)
  })
})
