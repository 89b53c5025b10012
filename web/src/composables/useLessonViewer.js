import { computed, ref, shallowRef } from 'vue'
import { isDesktopShell } from '@/native/shell'
import { api } from '@/services/api/endpoints'
import { isOffline } from '@/services/api/http'
import { getStoredLessonManifest } from '@/services/lessonOfflineClient'
import { recordLessonCompletion } from '@/services/pendingQueues'
import {
  LESSON_END_WAIT_MS,
  currentLessonOpen,
  endLessonOpen,
  endLessonOpenUnlessReviewPending,
  lessonOpenEndReason,
  markReviewPending,
  startLessonOpen,
} from '@/services/tracking'
import { waitWithCap } from '@/services/waitWithCap'
import { lookupGradeMedia } from '@/services/viewer/gradeMedia'
import {
  buildMenuGroups,
  entryMediaType,
  entryUrl,
  findManifestItem,
  initialItemId,
  navigationFlags,
  neighbours,
  sortViewerItems,
  serviceContentRecord,
  textBlocks,
} from '@/services/viewer/lessonModel'
import { createOfflineUrls } from '@/services/viewer/offlineUrls'
import { useItemAudio } from './useItemAudio'
import { useMediaLoadingState } from './useMediaLoadingState'

const nonEmpty = (value) => typeof value === 'string' && value.trim() !== ''
const lastIndexOf = (list) => (Array.isArray(list) && list.length > 0 ? list.length - 1 : 0)

// The lesson viewer's state and rules: where items and content come from, the
// menu, navigation, the grade's opening and closing videos and completion.
// `onItemShown` mirrors the current item into the route; `openReview` leaves
// for the review screen and `leaveForHome` for the home screen.
export function useLessonViewer({ settings, onItemShown, openReview, leaveForHome, audioElement }) {
  const urls = createOfflineUrls()
  const audio = useItemAudio(settings, audioElement)

  const lessonId = ref('')
  const items = shallowRef([])
  const currentId = ref('')
  const mediaIndex = ref(0)
  const contentList = shallowRef([])
  const contentLoading = ref(false)
  const gradeMedia = shallowRef(null)
  const leftOpen = ref(false)
  const rightOpen = ref(false)
  const openingPhase = ref('waiting')
  const closing = ref(false)
  const startedAt = ref(null)
  const barVisible = ref(true)

  // Plain state: nothing renders from these.
  let pending = null // null, 'last' or a media index
  let storedManifest = null
  let manifestIsSource = false
  let generation = 0 // content loads; moves with every lesson and item change
  let lessonSeq = 0 // list loads and the grade lookup; moves with every lesson
  let completed = false
  let closingDone = false
  let wantedItem = ''
  let open = null // this stay's lesson open, which its ends name
  let homeAsked = false

  const currentItem = computed(() => items.value.find((i) => i.id === currentId.value) ?? null)
  const menuGroups = computed(() => buildMenuGroups(items.value))
  const firstRecord = computed(() => contentList.value[0] ?? null)
  const bundleUrl = computed(() => {
    const url = firstRecord.value?.bundle?.entry_url
    return nonEmpty(url) ? url.trim() : ''
  })
  const mediaList = computed(() =>
    Array.isArray(firstRecord.value?.media) ? firstRecord.value.media : [],
  )
  const mediaCount = computed(() => mediaList.value.length)
  const currentMedia = computed(() => mediaList.value[mediaIndex.value])
  const mediaUrl = computed(() =>
    currentMedia.value === undefined ? '' : entryUrl(currentMedia.value),
  )
  const mediaType = computed(() =>
    currentMedia.value === undefined ? 'unknown' : entryMediaType(currentMedia.value),
  )
  const flags = computed(() =>
    navigationFlags({
      items: items.value,
      currentId: currentId.value,
      mediaIndex: mediaIndex.value,
      mediaCount: mediaCount.value,
      loading: contentLoading.value,
    }),
  )

  const loading = useMediaLoadingState({
    currentMedia,
    currentMediaIndex: mediaIndex,
    mediaUrl,
    mediaType,
    isLoadingContent: contentLoading,
  })

  // --- lesson ---------------------------------------------------------------------

  function forgetUrls() {
    urls.reset()
  }

  function takeUp(id, initialItem = '') {
    generation += 1
    lessonSeq += 1
    forgetUrls()
    items.value = []
    contentList.value = []
    pending = null
    setCurrentItem('')
    mediaIndex.value = 0
    leftOpen.value = false
    rightOpen.value = false
    gradeMedia.value = null
    storedManifest = null
    manifestIsSource = false
    openingPhase.value = 'waiting'
    closing.value = false
    startedAt.value = null
    completed = false
    closingDone = false
    homeAsked = false
    contentLoading.value = false
    wantedItem = initialItem
    lessonId.value = id
    open = null
    if (!id) return
    Promise.resolve(startLessonOpen(id)).catch(() => {})
    open = currentLessonOpen()
    lookupGrade(id, lessonSeq)
    loadItemList(id, lessonSeq)
  }

  async function loadItemList(id, seq) {
    if (isDesktopShell() && (await listFromManifest(id, seq))) return
    if (seq !== lessonSeq) return
    if (isOffline()) return
    await listFromService(id, seq)
  }

  async function listFromManifest(id, seq) {
    let payload
    try {
      payload = await getStoredLessonManifest(id)
    } catch {
      return false
    }
    if (seq !== lessonSeq) return true
    if (!payload || typeof payload !== 'object') return false
    storedManifest = payload
    manifestIsSource = true
    items.value = sortViewerItems(payload.lesson_items)
    setCurrentItem(initialItemId(items.value, wantedItem))
    return true
  }

  async function listFromService(id, seq) {
    const result = await api.getLessonItems(id)
    if (seq !== lessonSeq) return
    const data = result.data?.data
    if (result.status !== 200 || data === undefined || data === null) return
    manifestIsSource = false
    storedManifest = null
    forgetUrls()
    items.value = sortViewerItems(data)
    setCurrentItem(initialItemId(items.value, wantedItem))
  }

  // --- opening and closing videos ---------------------------------------------------

  async function lookupGrade(id, seq) {
    const media = await lookupGradeMedia(id)
    if (seq !== lessonSeq) return
    gradeMedia.value = media
    if (isOffline()) setOpeningPhase('done')
    else if (nonEmpty(media?.begin)) setOpeningPhase('begin')
    else if (nonEmpty(media?.intro)) setOpeningPhase('intro')
    else setOpeningPhase('done')
  }

  function setOpeningPhase(phase) {
    openingPhase.value = phase
    if (phase === 'done' && startedAt.value === null) startedAt.value = Date.now()
  }

  const openingVideo = computed(() => {
    if (openingPhase.value === 'begin') return gradeMedia.value?.begin ?? ''
    if (openingPhase.value === 'intro') return gradeMedia.value?.intro ?? ''
    return ''
  })

  // The opening video ended, failed or stalled.
  function onOpeningEnded() {
    if (openingPhase.value === 'begin') {
      setOpeningPhase(nonEmpty(gradeMedia.value?.intro) ? 'intro' : 'done')
    } else if (openingPhase.value === 'intro') {
      setOpeningPhase('done')
    }
  }

  const closingVideo = computed(() => (closing.value ? (gradeMedia.value?.outro ?? '') : ''))

  function completeLesson() {
    // Once per stay: the review screen's navigation takes a while, and the
    // next button must not record a second completion meanwhile.
    if (completed) return
    completed = true
    const id = lessonId.value
    Promise.resolve(recordLessonCompletion(id)).catch(() => {})
    markReviewPending()
    if (nonEmpty(gradeMedia.value?.outro)) closing.value = true
    else openReview(id)
  }

  function onClosingEnded() {
    if (!closing.value || closingDone) return
    closingDone = true
    markReviewPending()
    openReview(lessonId.value)
  }

  // --- items and content ---------------------------------------------------------------

  function setCurrentItem(id) {
    if (id === currentId.value) return
    currentId.value = id
    if (pending === null) mediaIndex.value = 0
    leftOpen.value = false
    rightOpen.value = false
    loading.resetMediaRenderState()
    // A load still running for the item before is dropped; the load started
    // here owns the flag from now on.
    contentLoading.value = false
    if (!id) return
    onItemShown?.(id)
    generation += 1
    const gen = generation
    if (manifestIsSource) {
      loadManifestContent(id, gen)
    } else if (isOffline()) {
      contentList.value = []
      pending = null
    } else {
      loadServiceContent(id, gen)
    }
  }

  function indexForPending(media) {
    if (pending === 'last') return lastIndexOf(media)
    if (typeof pending === 'number') return pending
    return mediaIndex.value
  }

  function contentArrived(list) {
    contentList.value = list
    mediaIndex.value = indexForPending(list[0]?.media)
    audio.start(list[0])
  }

  async function loadServiceContent(id, gen) {
    contentList.value = []
    contentLoading.value = true
    try {
      const result = await api.getLessonItem(id)
      if (gen !== generation) return
      const data = result.data?.data
      if (result.status === 200 && data !== undefined && data !== null) {
        contentArrived(Array.isArray(data) ? data.map(serviceContentRecord) : [])
      }
    } finally {
      if (gen === generation) {
        pending = null
        contentLoading.value = false
      }
    }
  }

  async function loadManifestContent(id, gen) {
    const found = findManifestItem(storedManifest?.lesson_items, id)
    if (!found) {
      contentList.value = []
      pending = null
      return
    }
    contentLoading.value = true
    loading.resetMediaRenderState()
    const hint =
      pending === 'last'
        ? lastIndexOf(found.item.assets?.media)
        : typeof pending === 'number'
          ? pending
          : 0
    try {
      const records = await buildRecords(lessonId.value, found, hint)
      if (gen !== generation) return
      contentArrived(records)
    } finally {
      if (gen === generation) {
        pending = null
        contentLoading.value = false
      }
    }
  }

  // One record per child of an item with children, else one for the item;
  // a node without a bundle of its own falls back to its parent's.
  function buildRecords(id, { item, parent }, hint) {
    const children = Array.isArray(item.items) && item.items.length > 0 ? item.items : null
    const nodes = children
      ? children.map((child) => ({ node: child, fallback: item }))
      : [{ node: item, fallback: parent }]
    return Promise.all(
      nodes.map(({ node, fallback }, index) =>
        buildRecord(id, node, fallback, index === 0 ? hint : 0),
      ),
    )
  }

  async function buildRecord(id, node, fallback, hint) {
    const assets = node?.assets && typeof node.assets === 'object' ? node.assets : {}
    const content = Array.isArray(assets.content) ? assets.content : []
    const owner = assets.bundle ? node : fallback?.assets?.bundle ? fallback : null
    const bundle = owner ? await urls.bundleEntry(id, String(owner.id)) : null
    if (nonEmpty(bundle?.entry_url)) return { content, media: [], audio: [], bundle }
    const media = await urls.mediaList(id, String(node.id), 'media', assets.media, hint)
    const sound = await urls.mediaList(id, String(node.id), 'audio', assets.audio, 0)
    return { content, media, audio: sound, ...(bundle ? { bundle } : {}) }
  }

  // --- navigation --------------------------------------------------------------------------

  function busy() {
    return contentLoading.value || closing.value
  }

  function goPrev() {
    if (busy()) return
    if (mediaIndex.value > 0) {
      mediaIndex.value -= 1
      return
    }
    const { previous } = neighbours(items.value, currentId.value)
    if (!previous) return
    pending = 'last'
    setCurrentItem(previous.id)
  }

  function goNext() {
    if (busy()) return
    if (mediaIndex.value < mediaCount.value - 1) {
      mediaIndex.value += 1
      return
    }
    const { next, isLast } = neighbours(items.value, currentId.value)
    if (next) {
      pending = 0
      setCurrentItem(next.id)
    } else if (isLast) {
      completeLesson()
    }
  }

  // A menu choice opens the item at its first media entry, whatever a step
  // back or forth had asked of the load it replaces.
  function chooseItem(key) {
    if (key === currentId.value) return
    pending = null
    setCurrentItem(key)
  }

  // --- the left panel ---------------------------------------------------------------------

  const leftTitle = computed(() => {
    const item = currentItem.value
    if (!item) return ''
    if (item.outline !== undefined) return item.outline
    return item.title ?? ''
  })
  const leftBlocks = computed(() => textBlocks(firstRecord.value?.content))
  const leftOutlineBody = computed(() => {
    if (leftBlocks.value.length > 0 || contentLoading.value) return ''
    return nonEmpty(currentItem.value?.outline) ? currentItem.value.outline : ''
  })

  // --- leaving -------------------------------------------------------------------------------

  // The home tile: the open ends as go_home, then home once the service has
  // answered or after a moment. One press a stay, however often the panel is
  // opened again; once the viewer has moved on (the lesson finished and on its
  // way to the review, another lesson, any other screen) the wait's end takes
  // the teacher nowhere.
  async function goHome() {
    if (homeAsked) return
    homeAsked = true
    const seq = lessonSeq
    await waitWithCap(endLessonOpen(lessonOpenEndReason.goHome, open), LESSON_END_WAIT_MS)
    if (seq !== lessonSeq || completed) return
    await leaveForHome()
    // Still here: the way home was refused, and the tile works again.
    if (seq === lessonSeq) homeAsked = false
  }

  function dispose() {
    lessonSeq += 1
    generation += 1
    forgetUrls()
    audio.dispose()
    Promise.resolve(endLessonOpenUnlessReviewPending(open)).catch(() => {})
  }

  return {
    lessonId,
    items,
    menuGroups,
    currentId,
    currentItem,
    mediaIndex,
    contentList,
    contentLoading,
    firstRecord,
    bundleUrl,
    mediaCount,
    currentMedia,
    mediaUrl,
    mediaType,
    prevDisabled: computed(() => flags.value.prevDisabled),
    nextDisabled: computed(() => flags.value.nextDisabled),
    leftOpen,
    rightOpen,
    leftTitle,
    leftBlocks,
    leftOutlineBody,
    gradeMedia,
    openingPhase,
    openingVideo,
    closing,
    closingVideo,
    startedAt,
    barVisible,
    ...loading,
    takeUp,
    goPrev,
    goNext,
    chooseItem,
    onOpeningEnded,
    onClosingEnded,
    goHome,
    dispose,
  }
}
