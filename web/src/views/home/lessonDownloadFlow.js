// The lesson popup and the download under the progress modal: start, download,
// cancel, the close after 100 %, and the rows' offline status.
import { reactive } from 'vue'
import {
  HOME_TEXT,
  LESSON_CLIENT_MESSAGES,
  NATIVE_FALLBACKS,
  OFFLINE_DOWNLOAD_MESSAGE,
  OFFLINE_NOT_DOWNLOADED_MESSAGE,
  UI_TEXT,
} from '@/messages'
import { describeNativeError } from '@/native/errors'
import { isDesktopShell } from '@/native/shell'
import { isOffline } from '@/services/api/http'
import * as lessonClient from '@/services/lessonOfflineClient'
import { recordDownload } from '@/services/tracking'

export const CLOSE_AFTER_COMPLETE_MS = 800

export function clampPercent(value) {
  const number = Math.round(Number(value))
  return Number.isFinite(number) ? Math.min(100, Math.max(0, number)) : 0
}

// `catalog` is the home catalogue; `openLesson(row)` saves the snapshot and
// opens the viewer; the rest are the real services unless a test gives its own.
export function createLessonDownloadFlow({
  catalog,
  openLesson,
  alert,
  client = lessonClient,
  track = recordDownload,
  offline = isOffline,
  desktop = isDesktopShell,
}) {
  const state = reactive({
    popupVisible: false,
    startReady: false,
    pendingDownload: null,
    modalOpen: false,
    downloadPercent: 0,
    downloadingLesson: null,
  })
  let currentRun = null
  let closeTimer = null

  function clearCloseTimer() {
    clearTimeout(closeTimer)
    closeTimer = null
  }

  function abortCurrentRun() {
    if (currentRun) currentRun.aborted = true
    currentRun = null
  }

  // Each failure is only logged: the row keeps what it had.
  async function refreshRow(lessonId, logText) {
    if (!desktop() || !lessonId) return null
    try {
      const status = await client.getLessonOfflineStatus(lessonId)
      catalog.updateOffline(lessonId, status)
      return status
    } catch (error) {
      console.debug(logText, lessonId, error)
      return null
    }
  }

  // The lesson being downloaded is left to its download: between the manifest's hand-over
  // and the files' download it is stored but incomplete, and a check there would purge the
  // manifest the download is about to read. The download refreshes its row when it ends.
  function downloading(lessonId) {
    return currentRun !== null && !currentRun.returned && state.downloadingLesson?.id === lessonId
  }

  async function refreshAllRows() {
    if (!desktop()) return
    for (const row of catalog.state.rows.slice()) {
      if (downloading(row.id)) continue
      await refreshRow(row.id, '[offline-status] skipped')
    }
  }

  function onRowClick({ row }) {
    catalog.selectRow(row)
    state.startReady = false
    state.popupVisible = true
    refreshRow(row?.id, '[offline-status] refresh on open')
  }

  async function onStart() {
    const row = catalog.state.selectedRow
    if (!row) return
    if (offline() && !row.offlineReady) {
      let ready = false
      if (desktop()) {
        try {
          const status = await client.getLessonOfflineStatus(row.id)
          catalog.updateOffline(row.id, status)
          ready = Boolean(status?.manifestStored && status?.assetsReady)
        } catch (error) {
          console.debug('[offline-status] view check', row.id, error)
        }
      }
      if (!ready) {
        alert.show(OFFLINE_NOT_DOWNLOADED_MESSAGE, {
          title: UI_TEXT.alertTitle,
          confirmLabel: UI_TEXT.alertConfirm,
        })
        return
      }
    }
    state.popupVisible = false
    openLesson(row)
  }

  function showOfflineDownloadAlert() {
    alert.show(OFFLINE_DOWNLOAD_MESSAGE, {
      title: HOME_TEXT.downloadFailedTitle,
      confirmLabel: UI_TEXT.alertConfirm,
    })
  }

  function onDownload() {
    const row = catalog.state.selectedRow
    if (!row) return
    if (offline()) {
      showOfflineDownloadAlert()
      return
    }
    state.pendingDownload = row
    state.popupVisible = false
  }

  function onPopupClosed() {
    state.popupVisible = false
    if (state.startReady) {
      state.startReady = false
      return
    }
    const row = state.pendingDownload
    if (!row) return
    state.pendingDownload = null
    clearCloseTimer()
    state.downloadPercent = 0
    state.modalOpen = true
    runDownload(row)
  }

  function showFailure(error) {
    const message = describeNativeError(error, NATIVE_FALLBACKS.lessonDownload)
    const detail =
      error instanceof lessonClient.LessonDownloadError ? error.rawDetail : String(error)
    console.error('[lessonDownload] failed:', detail, error)
    alert.show(message, { title: HOME_TEXT.downloadFailedTitle })
  }

  function closeModal() {
    state.modalOpen = false
    abortCurrentRun()
    clearCloseTimer()
  }

  // The modal closes and the popup comes back with "Bắt đầu" alone.
  function finishAfterComplete() {
    closeModal()
    state.startReady = true
    state.popupVisible = true
  }

  async function runDownload(row) {
    if (offline()) {
      showOfflineDownloadAlert()
      closeModal()
      return
    }
    if (!desktop()) {
      console.warn('[lessonDownload] skipped: downloads need the desktop shell')
      showFailure(
        new lessonClient.LessonDownloadError(LESSON_CLIENT_MESSAGES.notDesktop, 'not_desktop'),
      )
      closeModal()
      return
    }
    abortCurrentRun()
    const run = { aborted: false, returned: false, closeWhenReturned: false }
    currentRun = run
    state.downloadingLesson = row
    state.downloadPercent = 0
    try {
      try {
        await client.downloadLesson(
          row.id,
          (percent) => {
            if (!run.aborted) state.downloadPercent = clampPercent(percent)
          },
          () => run.aborted,
        )
      } finally {
        run.returned = true
      }
      if (run.aborted) return
      state.downloadPercent = 100
      if (run.closeWhenReturned) {
        currentRun = null
        finishAfterComplete()
      }
      try {
        await track(row.id)
      } catch (error) {
        console.warn('[download-tracking] failed to track completed download', row.id, error)
      }
      await refreshRow(row.id, '[offline-status] refresh after download')
    } catch (error) {
      if (run.aborted) return
      if (error instanceof lessonClient.LessonDownloadError && error.code === 'download_cancelled')
        return
      showFailure(error)
      currentRun = null
      closeModal()
      // A failed download may have left the lesson half there (a download of a
      // stored lesson starts by emptying its folder): the row must not go on saying
      // it is ready.
      refreshRow(row.id, '[offline-status] refresh after failure')
    } finally {
      if (currentRun === run) currentRun = null
      if (state.downloadingLesson?.id === row.id) state.downloadingLesson = null
    }
  }

  function onModalComplete() {
    clearCloseTimer()
    closeTimer = setTimeout(() => {
      closeTimer = null
      // Never cut off a download the back end has not answered yet: the
      // modal waits for it, and a late failure still gets its message.
      if (currentRun && !currentRun.returned) {
        currentRun.closeWhenReturned = true
        return
      }
      finishAfterComplete()
    }, CLOSE_AFTER_COMPLETE_MS)
  }

  function onModalCancel() {
    abortCurrentRun()
    clearCloseTimer()
    const lesson = state.downloadingLesson
    if (lesson) refreshRow(lesson.id, '[offline-status] refresh after cancel')
  }

  function onModalModel(open) {
    if (!open) closeModal()
  }

  // The popup is open, closing towards a download, or due back with "Bắt đầu"
  // once the running download ends: its lesson must stay selected.
  function popupInUse() {
    return state.popupVisible || state.pendingDownload !== null || state.modalOpen
  }

  function dispose() {
    abortCurrentRun()
    clearCloseTimer()
  }

  return {
    state,
    refreshRow,
    refreshAllRows,
    onRowClick,
    onStart,
    onDownload,
    onPopupClosed,
    onModalComplete,
    onModalCancel,
    onModalModel,
    popupInUse,
    dispose,
  }
}
