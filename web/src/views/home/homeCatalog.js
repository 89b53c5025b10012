// The home screen's catalogue: its mode, the grade or theme chosen, the search
// and the lesson rows, with the loads that fill them.
import { computed, reactive } from 'vue'
import { HOME_TEXT } from '@/messages'
import * as catalogServices from '@/services/catalog'
import { isCompletionQueued } from '@/services/pendingQueues'

export const kindOfMode = (mode) => (mode === 'red' ? 'theme' : 'grade')

function text(value) {
  if (typeof value === 'string') return value.trim()
  if (typeof value === 'number' && Number.isFinite(value)) return String(value)
  return ''
}

export function toOptions(records, kind) {
  const options = []
  for (const record of Array.isArray(records) ? records : []) {
    if (!record || typeof record !== 'object') continue
    if (kind === 'theme' && record.is_visible === false) continue
    const id = text(record.id)
    if (!id) continue
    options.push({ id, name: text(record.name) || id })
  }
  return options
}

export function chooseFilter(options, preferredId) {
  if (preferredId !== null && preferredId !== undefined) {
    const wanted = String(preferredId)
    if (options.some((option) => option.id === wanted)) return wanted
  }
  return options.length > 0 ? options[0].id : null
}

export function toRows(lessons, isQueued = isCompletionQueued) {
  return (Array.isArray(lessons) ? lessons : []).map((lesson, i) => {
    const id = text(lesson?.id) || `lesson-${i}`
    return {
      id,
      badge: HOME_TEXT.badge(i + 1),
      name: text(lesson?.title) || HOME_TEXT.untitledLesson(i + 1),
      completed: lesson?.is_completed === true || isQueued(id),
      lessonStatus: lesson?.status,
      offlineReady: false,
    }
  })
}

function normalise(value) {
  return String(value ?? '')
    .normalize('NFD')
    .replace(/\p{M}/gu, '')
    .toLowerCase()
    .trim()
}

export function matchesSearch(name, query) {
  const q = normalise(query)
  if (!q) return true
  const n = normalise(name)
  if (n.includes(q)) return true
  return q.split(/\s+/).every((part) => n.includes(part))
}

export function completionPercent(rows) {
  if (rows.length === 0) return 0
  const done = rows.filter((row) => row.completed).length
  return Math.min(100, Math.max(0, Math.round((done / rows.length) * 100)))
}

// `services` and `isQueued` are the real ones unless a test gives its own;
// `onRowsLoaded` runs after every lessons load that ends up on screen.
export function createHomeCatalog({
  services = catalogServices,
  isQueued = isCompletionQueued,
  onRowsLoaded = () => {},
} = {}) {
  const state = reactive({
    veyoMode: 'default',
    gradeOptions: [],
    themeOptions: [],
    selectedCatalogFilterId: null,
    searchQuery: '',
    optionsLoading: false,
    lessonsLoading: false,
    rows: [],
    selectedLessonId: null,
    selectedRow: null,
  })

  // Loads run side by side; only the newest of each kind may write. A reset
  // also outdates every lessons load before it, so the rows never belong to
  // another grade or theme than the one shown.
  let resetSeq = 0
  let lessonsSeq = 0

  const kind = computed(() => kindOfMode(state.veyoMode))
  const options = computed(() => (kind.value === 'theme' ? state.themeOptions : state.gradeOptions))
  const placeholder = computed(() =>
    kind.value === 'theme' ? HOME_TEXT.themePlaceholder : HOME_TEXT.gradePlaceholder,
  )
  const shownRows = computed(() =>
    state.lessonsLoading
      ? []
      : state.rows.filter((row) => matchesSearch(row.name, state.searchQuery)),
  )
  const railPercent = computed(() => completionPercent(state.rows))

  async function loadLessons() {
    const seq = ++lessonsSeq
    const filterId = state.selectedCatalogFilterId
    if (filterId === null) {
      state.rows = []
      state.lessonsLoading = false
      return
    }
    const load = kind.value === 'theme' ? services.loadThematicLessons : services.loadGradeLessons
    state.lessonsLoading = true
    state.rows = []
    try {
      const lessons = await load(filterId)
      if (seq !== lessonsSeq) return
      state.rows = toRows(lessons, isQueued)
      onRowsLoaded()
    } catch (error) {
      if (seq === lessonsSeq) console.warn('[homeCatalog] lessons load failed', error)
    } finally {
      if (seq === lessonsSeq) state.lessonsLoading = false
    }
  }

  // Loads the options of a kind and chooses the filter; false when a newer
  // reset took over meanwhile.
  async function loadOptions(forKind, preferredId, seq) {
    state.optionsLoading = true
    let records = []
    let userChoice = null
    try {
      const both =
        forKind === 'theme'
          ? [services.loadThematics(), services.loadUserThematicId()]
          : [services.loadCatalogGrades(), services.loadUserGradeId()]
      ;[records, userChoice] = await Promise.all(both)
    } catch (error) {
      if (seq === resetSeq) console.warn('[homeCatalog] options load failed', error)
    }
    if (seq !== resetSeq) return false
    const list = toOptions(records, forKind)
    if (forKind === 'theme') state.themeOptions = list
    else state.gradeOptions = list
    state.selectedCatalogFilterId = chooseFilter(list, preferredId ?? userChoice)
    state.optionsLoading = false
    return true
  }

  // `keepSelection` keeps the selected lesson for a popup that is still using it.
  async function resetCatalog(forKind = kind.value, preferredId = null, { keepSelection } = {}) {
    const seq = ++resetSeq
    lessonsSeq += 1
    state.searchQuery = ''
    if (!keepSelection) {
      state.selectedLessonId = null
      state.selectedRow = null
    }
    state.rows = []
    state.lessonsLoading = false
    if (await loadOptions(forKind, preferredId, seq)) await loadLessons()
  }

  async function restore(snapshot) {
    const seq = ++resetSeq
    lessonsSeq += 1
    state.veyoMode = snapshot.veyoMode === 'red' ? 'red' : 'default'
    state.searchQuery = typeof snapshot.searchQuery === 'string' ? snapshot.searchQuery : ''
    state.selectedLessonId = null
    state.selectedRow = null
    state.rows = []
    if (!(await loadOptions(kind.value, snapshot.selectedCatalogFilterId ?? null, seq))) return
    await loadLessons()
    if (seq !== resetSeq) return
    const id = snapshot.selectedLessonId ?? null
    state.selectedLessonId = id
    state.selectedRow = state.rows.find((row) => row.id === id) ?? null
  }

  function setMode(mode) {
    if (state.veyoMode === mode) return false
    state.veyoMode = mode
    resetCatalog(kindOfMode(mode))
    return true
  }

  function chooseFilterId(id) {
    state.selectedCatalogFilterId = id
    return loadLessons()
  }

  function selectRow(row) {
    state.selectedLessonId = row?.id ?? null
    state.selectedRow = row ?? null
  }

  // A status reply for a lesson lands on its row and on the selected row.
  function updateOffline(lessonId, status) {
    const ready = Boolean(status?.manifestStored && status?.assetsReady)
    for (const row of state.rows) if (row.id === lessonId) row.offlineReady = ready
    if (state.selectedRow && state.selectedRow.id === lessonId)
      state.selectedRow.offlineReady = ready
  }

  return {
    state,
    kind,
    options,
    placeholder,
    shownRows,
    railPercent,
    loadLessons,
    resetCatalog,
    restore,
    setMode,
    chooseFilterId,
    selectRow,
    updateOffline,
  }
}
