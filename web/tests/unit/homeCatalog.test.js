import { describe, expect, it, vi } from 'vitest'
import {
  chooseFilter,
  completionPercent,
  createHomeCatalog,
  matchesSearch,
  toOptions,
  toRows,
} from '@/views/home/homeCatalog'

// A promise the test settles by hand.
function deferred() {
  let resolve
  let reject
  const promise = new Promise((res, rej) => {
    resolve = res
    reject = rej
  })
  return { promise, resolve, reject }
}

const flush = () => new Promise((r) => setTimeout(r, 0))

// Catalogue services whose every call waits until the test answers it.
function manualServices() {
  const calls = []
  const call = (name) =>
    vi.fn((arg) => {
      const d = deferred()
      calls.push({ name, arg, ...d })
      return d.promise
    })
  const services = {
    loadCatalogGrades: call('grades'),
    loadUserGradeId: call('userGrade'),
    loadThematics: call('themes'),
    loadUserThematicId: call('userTheme'),
    loadGradeLessons: call('gradeLessons'),
    loadThematicLessons: call('themeLessons'),
  }
  const pending = (name, arg) => {
    const found = calls.find(
      (c) => c.name === name && (arg === undefined || c.arg === arg) && !c.done,
    )
    if (!found) throw new Error(`no pending ${name}(${arg ?? ''})`)
    found.done = true
    return found
  }
  return { services, calls, pending }
}

const GRADES = [
  { id: 'g1', name: 'Lớp 1' },
  { id: 'g2', name: 'Lớp 2' },
]
const THEMES = [
  { id: 't1', name: 'Thiên nhiên' },
  { id: 't2', name: 'Giao thông' },
]
const lessons = (prefix, n) =>
  Array.from({ length: n }, (_, i) => ({ id: `${prefix}-${i}`, title: `${prefix} ${i}` }))

describe('the catalogue drops loads that a newer one overtook', () => {
  it('lessons of an earlier grade never land under a later grade', async () => {
    const { services, pending } = manualServices()
    const catalog = createHomeCatalog({ services, isQueued: () => false })
    const reset = catalog.resetCatalog('grade')
    pending('grades').resolve(GRADES)
    pending('userGrade').resolve('g1')
    await flush()
    expect(catalog.state.selectedCatalogFilterId).toBe('g1')

    catalog.chooseFilterId('g2')
    // g2 answers first, then the slower g1 load comes in.
    pending('gradeLessons', 'g2').resolve(lessons('g2', 2))
    await flush()
    pending('gradeLessons', 'g1').resolve(lessons('g1', 5))
    await reset
    await flush()
    expect(catalog.state.selectedCatalogFilterId).toBe('g2')
    expect(catalog.state.rows.map((r) => r.id)).toEqual(['g2-0', 'g2-1'])
    expect(catalog.state.lessonsLoading).toBe(false)
  })

  it('a mode switched back and forth shows the options and lessons of the last mode only', async () => {
    const { services, pending } = manualServices()
    const catalog = createHomeCatalog({ services, isQueued: () => false })
    catalog.resetCatalog('grade')
    pending('grades').resolve(GRADES)
    pending('userGrade').resolve('g2')
    await flush()
    pending('gradeLessons', 'g2').resolve(lessons('g2', 1))
    await flush()

    catalog.setMode('red')
    catalog.setMode('default')
    // The grade reset of the second switch answers before the theme reset.
    const resets = [
      pending('themes'),
      pending('userTheme'),
      pending('grades'),
      pending('userGrade'),
    ]
    resets[2].resolve(GRADES)
    resets[3].resolve('g1')
    await flush()
    resets[0].resolve(THEMES)
    resets[1].resolve('t2')
    await flush()
    expect(catalog.state.veyoMode).toBe('default')
    expect(catalog.options.value.map((o) => o.id)).toEqual(['g1', 'g2'])
    expect(catalog.state.themeOptions).toEqual([])
    expect(catalog.state.selectedCatalogFilterId).toBe('g1')
    expect(catalog.state.optionsLoading).toBe(false)
    pending('gradeLessons', 'g1').resolve(lessons('g1', 3))
    await flush()
    expect(catalog.state.rows.map((r) => r.id)).toEqual(['g1-0', 'g1-1', 'g1-2'])
  })

  it('a reset outdates a lessons load that is still running', async () => {
    const { services, pending } = manualServices()
    const onRowsLoaded = vi.fn()
    const catalog = createHomeCatalog({ services, isQueued: () => false, onRowsLoaded })
    catalog.resetCatalog('grade')
    pending('grades').resolve(GRADES)
    pending('userGrade').resolve(null)
    await flush()
    const slow = pending('gradeLessons', 'g1')

    catalog.setMode('red')
    slow.resolve(lessons('g1', 4))
    await flush()
    expect(catalog.state.rows).toEqual([])
    expect(onRowsLoaded).not.toHaveBeenCalled()
    pending('themes').resolve(THEMES)
    pending('userTheme').resolve('t2')
    await flush()
    pending('themeLessons', 't2').resolve(lessons('t2', 1))
    await flush()
    expect(catalog.state.rows.map((r) => r.id)).toEqual(['t2-0'])
    expect(onRowsLoaded).toHaveBeenCalledTimes(1)
  })
})

describe('reset and restore', () => {
  function answeringServices(overrides = {}) {
    return {
      loadCatalogGrades: async () => GRADES,
      loadUserGradeId: async () => 'g2',
      loadThematics: async () => THEMES,
      loadUserThematicId: async () => 't1',
      loadGradeLessons: async (id) => lessons(id, 3),
      loadThematicLessons: async (id) => lessons(id, 2),
      ...overrides,
    }
  }

  it.each([
    ['the user grade', 'grade', null, 'g2'],
    ['a preferred id', 'grade', 'g1', 'g1'],
    ['a preferred id not among the options falls back to the first', 'grade', 'zz', 'g1'],
    ['the user theme', 'theme', null, 't1'],
  ])('chooses %s', async (_name, kind, preferred, expected) => {
    const catalog = createHomeCatalog({ services: answeringServices(), isQueued: () => false })
    await catalog.resetCatalog(kind, preferred)
    expect(catalog.state.selectedCatalogFilterId).toBe(expected)
    expect(catalog.state.rows.length).toBeGreaterThan(0)
  })

  it('a user without a grade gets the first grade; failed loads leave empty lists', async () => {
    const catalog = createHomeCatalog({
      services: answeringServices({ loadUserGradeId: async () => null }),
      isQueued: () => false,
    })
    await catalog.resetCatalog('grade')
    expect(catalog.state.selectedCatalogFilterId).toBe('g1')

    vi.spyOn(console, 'warn').mockImplementation(() => {})
    const failing = createHomeCatalog({
      services: answeringServices({
        loadCatalogGrades: async () => Promise.reject(new Error('x')),
      }),
      isQueued: () => false,
    })
    await failing.resetCatalog('grade')
    expect(failing.state.gradeOptions).toEqual([])
    expect(failing.state.selectedCatalogFilterId).toBeNull()
    expect(failing.state.rows).toEqual([])
    expect(failing.state.optionsLoading).toBe(false)
    vi.restoreAllMocks()
  })

  it('switching mode clears the search and the selected lesson', async () => {
    const catalog = createHomeCatalog({ services: answeringServices(), isQueued: () => false })
    await catalog.resetCatalog('grade')
    catalog.state.searchQuery = 'abc'
    catalog.selectRow(catalog.state.rows[1])
    catalog.setMode('red')
    expect(catalog.state.searchQuery).toBe('')
    expect(catalog.state.selectedLessonId).toBeNull()
    expect(catalog.state.rows).toEqual([])
    expect(catalog.setMode('red')).toBe(false)
  })

  it('restores mode, theme, search and selected lesson; the selected id stays without its row', async () => {
    const catalog = createHomeCatalog({ services: answeringServices(), isQueued: () => false })
    await catalog.restore({
      veyoMode: 'red',
      selectedCatalogFilterId: 't2',
      searchQuery: 't2 1',
      viewMode: 'lessons',
      selectedLessonId: 't2-1',
    })
    expect(catalog.state.veyoMode).toBe('red')
    expect(catalog.state.selectedCatalogFilterId).toBe('t2')
    expect(catalog.state.searchQuery).toBe('t2 1')
    expect(catalog.state.selectedRow?.name).toBe('t2 1')
    expect(catalog.shownRows.value.map((r) => r.badge)).toEqual(['BÀI 2'])

    await catalog.restore({
      veyoMode: 'default',
      selectedCatalogFilterId: 'g1',
      selectedLessonId: 'gone',
    })
    expect(catalog.state.selectedLessonId).toBe('gone')
    expect(catalog.state.selectedRow).toBeNull()
  })

  it('a status reply updates the row and the selected row', async () => {
    const catalog = createHomeCatalog({ services: answeringServices(), isQueued: () => false })
    await catalog.resetCatalog('grade')
    catalog.selectRow(catalog.state.rows[0])
    catalog.updateOffline('g2-0', { manifestStored: true, assetsReady: true })
    expect(catalog.state.rows[0].offlineReady).toBe(true)
    expect(catalog.state.selectedRow.offlineReady).toBe(true)
    catalog.updateOffline('g2-0', { manifestStored: true, assetsReady: false })
    expect(catalog.state.selectedRow.offlineReady).toBe(false)
  })
})

describe('rows, options and search', () => {
  it('makes rows in service order with fallbacks, completion and queued completions', () => {
    const rows = toRows(
      [
        { id: 'a', title: ' Một ', is_completed: true, status: 'show' },
        { id: 'b', title: 'Hai', is_completed: false, status: 'hide' },
        { id: 'c', title: 'Ba' },
        { title: '   ' },
      ],
      (id) => id === 'b',
    )
    expect(rows).toEqual([
      {
        id: 'a',
        badge: 'BÀI 1',
        name: 'Một',
        completed: true,
        lessonStatus: 'show',
        offlineReady: false,
      },
      {
        id: 'b',
        badge: 'BÀI 2',
        name: 'Hai',
        completed: true,
        lessonStatus: 'hide',
        offlineReady: false,
      },
      {
        id: 'c',
        badge: 'BÀI 3',
        name: 'Ba',
        completed: false,
        lessonStatus: undefined,
        offlineReady: false,
      },
      {
        id: 'lesson-3',
        badge: 'BÀI 4',
        name: 'Bài học 4',
        completed: false,
        lessonStatus: undefined,
        offlineReady: false,
      },
    ])
  })

  it('makes options: trimmed, empty ids skipped, hidden themes skipped, name falls back to id', () => {
    const records = [
      { id: ' g1 ', name: ' Lớp 1 ' },
      { id: '', name: 'x' },
      { id: 'g3', name: '  ' },
      { id: 'g4', name: 'Ẩn', is_visible: false },
    ]
    expect(toOptions(records, 'grade').map((o) => [o.id, o.name])).toEqual([
      ['g1', 'Lớp 1'],
      ['g3', 'g3'],
      ['g4', 'Ẩn'],
    ])
    expect(toOptions(records, 'theme').map((o) => o.id)).toEqual(['g1', 'g3'])
    expect(chooseFilter([], 'g1')).toBeNull()
  })

  it.each([
    ['Hóa học', 'hoa hoc', true],
    ['Hóa học', '  HÓA ', true],
    ['Đồng hồ', 'dong', false],
    ['Đồng hồ', 'đồng', true],
    ['Phép cộng trong phạm vi 5', 'pham cong', true],
    ['Phép cộng', 'cộng trừ', false],
    ['Bất kỳ', '', true],
  ])('%s matches %j: %s', (name, query, expected) => {
    expect(matchesSearch(name, query)).toBe(expected)
  })

  it('the rail counts all rows, not only the shown ones', async () => {
    const rows = Array.from({ length: 8 }, (_, i) => ({ completed: i < 3 }))
    expect(completionPercent(rows)).toBe(38)
    expect(completionPercent([])).toBe(0)
    const catalog = createHomeCatalog({
      services: {
        loadCatalogGrades: async () => GRADES,
        loadUserGradeId: async () => 'g1',
        loadGradeLessons: async () =>
          Array.from({ length: 8 }, (_, i) => ({
            id: `l${i}`,
            title: `Bài ${i}`,
            is_completed: i < 3,
          })),
      },
      isQueued: () => false,
    })
    await catalog.resetCatalog('grade')
    catalog.state.searchQuery = 'Bài 7'
    expect(catalog.shownRows.value.length).toBe(1)
    expect(catalog.railPercent.value).toBe(38)
  })
})
