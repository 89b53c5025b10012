import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { reactive } from 'vue'
import { LessonDownloadError } from '@/services/lessonOfflineClient'
import { createLessonDownloadFlow } from '@/views/home/lessonDownloadFlow'

const ROW = { id: 'bh-101', badge: 'BÀI 1', name: 'Cùng đếm', offlineReady: false }
const READY = { lessonId: 'bh-101', manifestStored: true, assetsReady: true }
const NOT_READY = { lessonId: 'bh-101', manifestStored: false, assetsReady: false }

function deferred() {
  let resolve
  let reject
  const promise = new Promise((res, rej) => {
    resolve = res
    reject = rej
  })
  return { promise, resolve, reject }
}

// The home screen around the flow: a catalogue with one selected row, a
// client whose downloads the test answers, an alert that records its calls.
function setup({ offline = false, desktop = true, status = NOT_READY } = {}) {
  const runs = []
  const env = { offline, desktop, status }
  const catalog = {
    state: reactive({ rows: [{ ...ROW }], selectedRow: null }),
    selectRow(row) {
      this.state.selectedRow = row
    },
    updateOffline: vi.fn((id, reply) => {
      const ready = Boolean(reply?.manifestStored && reply?.assetsReady)
      for (const row of catalog.state.rows) if (row.id === id) row.offlineReady = ready
    }),
  }
  const client = {
    LessonDownloadError,
    downloadLesson: vi.fn((lessonId, onProgress, isCancelled) => {
      const run = { lessonId, onProgress, isCancelled, ...deferred() }
      runs.push(run)
      return run.promise
    }),
    getLessonOfflineStatus: vi.fn(async () => env.status),
  }
  const alert = { show: vi.fn() }
  const track = vi.fn(async () => {})
  const openLesson = vi.fn()
  const flow = createLessonDownloadFlow({
    catalog,
    openLesson,
    alert,
    client,
    track,
    offline: () => env.offline,
    desktop: () => env.desktop,
  })
  // The popup's own close animation ends in `closed`.
  function clickRowAndDownload() {
    flow.onRowClick({ row: catalog.state.rows[0] })
    flow.onDownload()
    flow.onPopupClosed()
  }
  // What the modal does: `complete` the first time it shows 100.
  let completed = false
  const modalSeesPercent = () => {
    if (flow.state.modalOpen && flow.state.downloadPercent >= 100 && !completed) {
      completed = true
      flow.onModalComplete()
    }
  }
  return {
    env,
    flow,
    catalog,
    client,
    alert,
    track,
    openLesson,
    runs,
    clickRowAndDownload,
    modalSeesPercent,
  }
}

const settle = () => vi.advanceTimersByTimeAsync(0)

beforeEach(() => {
  vi.useFakeTimers()
  vi.spyOn(console, 'debug').mockImplementation(() => {})
  vi.spyOn(console, 'error').mockImplementation(() => {})
  vi.spyOn(console, 'warn').mockImplementation(() => {})
})

afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe('a finished download', () => {
  it('shows 100 %, closes 800 ms later and brings the popup back with "Bắt đầu"', async () => {
    const t = setup()
    t.clickRowAndDownload()
    expect(t.flow.state.popupVisible).toBe(false)
    expect(t.flow.state.modalOpen).toBe(true)
    const [run] = t.runs
    run.onProgress(0)
    run.onProgress(5)
    run.onProgress(52.5)
    expect(t.flow.state.downloadPercent).toBe(53)
    run.onProgress(100)
    t.modalSeesPercent()
    run.resolve({ lessonId: 'bh-101', downloadedAssets: 3, totalAssets: 3 })
    t.client.getLessonOfflineStatus.mockClear()
    t.env.status = READY
    await settle()
    expect(t.track).toHaveBeenCalledTimes(1)
    expect(t.track).toHaveBeenCalledWith('bh-101')
    expect(t.client.getLessonOfflineStatus).toHaveBeenCalledWith('bh-101')
    expect(t.catalog.state.rows[0].offlineReady).toBe(true)

    await vi.advanceTimersByTimeAsync(799)
    expect(t.flow.state.modalOpen).toBe(true)
    await vi.advanceTimersByTimeAsync(1)
    expect(t.flow.state.modalOpen).toBe(false)
    expect(t.flow.state.startReady).toBe(true)
    expect(t.flow.state.popupVisible).toBe(true)
    expect(t.alert.show).not.toHaveBeenCalled()

    // Closing that popup only clears "start ready".
    t.flow.onPopupClosed()
    expect(t.flow.state.startReady).toBe(false)
    expect(t.runs).toHaveLength(1)
  })

  it('waits for a reply that comes after 100 % instead of cutting it off', async () => {
    const t = setup()
    t.clickRowAndDownload()
    const [run] = t.runs
    run.onProgress(100)
    t.modalSeesPercent()
    await vi.advanceTimersByTimeAsync(2000)
    expect(t.flow.state.modalOpen).toBe(true)
    expect(run.isCancelled()).toBe(false)

    run.resolve({ lessonId: 'bh-101' })
    await settle()
    expect(t.flow.state.modalOpen).toBe(false)
    expect(t.flow.state.popupVisible).toBe(true)
    expect(t.flow.state.startReady).toBe(true)
    expect(t.track).toHaveBeenCalledTimes(1)
  })

  it('shows a failure that comes after 100 %, and does not offer "Bắt đầu"', async () => {
    const t = setup()
    t.clickRowAndDownload()
    const [run] = t.runs
    run.onProgress(100)
    t.modalSeesPercent()
    await vi.advanceTimersByTimeAsync(1500)
    run.reject(
      new LessonDownloadError(
        'Đã xảy ra lỗi hệ thống. Vui lòng thử lại sau.',
        'asset_download_failed',
        'x',
      ),
    )
    await settle()
    expect(t.alert.show).toHaveBeenCalledWith('Đã xảy ra lỗi hệ thống. Vui lòng thử lại sau.', {
      title: 'Không tải được bài học',
    })
    expect(t.flow.state.modalOpen).toBe(false)
    expect(t.flow.state.popupVisible).toBe(false)
    expect(t.flow.state.startReady).toBe(false)
    expect(t.track).not.toHaveBeenCalled()
  })
})

describe('whether the popup still needs its lesson', () => {
  it('from a row click through the download to the popup closing, and not after a cancel', async () => {
    const t = setup()
    const inUse = () => t.flow.popupInUse()
    expect(inUse()).toBe(false)
    t.flow.onRowClick({ row: t.catalog.state.rows[0] })
    expect(inUse()).toBe(true)
    t.flow.onDownload()
    expect(t.flow.state.popupVisible).toBe(false)
    expect(inUse()).toBe(true)
    t.flow.onPopupClosed()
    expect(inUse()).toBe(true)
    t.runs[0].onProgress(100)
    t.modalSeesPercent()
    t.runs[0].resolve({ lessonId: 'bh-101' })
    await vi.advanceTimersByTimeAsync(800)
    expect([t.flow.state.startReady, inUse()]).toEqual([true, true])
    t.flow.onPopupClosed()
    expect(inUse()).toBe(false)

    t.clickRowAndDownload()
    t.flow.onModalCancel()
    t.flow.onModalModel(false)
    expect(inUse()).toBe(false)
  })
})

describe('the rows checked again (back online)', () => {
  it('leave the lesson being downloaded alone, and check it again once its download ends', async () => {
    const t = setup()
    t.catalog.state.rows.push({ ...ROW, id: 'bh-102' })
    t.clickRowAndDownload()
    const [run] = t.runs
    t.client.getLessonOfflineStatus.mockClear()
    await t.flow.refreshAllRows()
    // A check between the manifest's hand-over and the files would purge the manifest.
    expect(t.client.getLessonOfflineStatus.mock.calls).toEqual([['bh-102']])

    run.resolve({ lessonId: 'bh-101' })
    await settle()
    t.client.getLessonOfflineStatus.mockClear()
    await t.flow.refreshAllRows()
    expect(t.client.getLessonOfflineStatus.mock.calls).toEqual([['bh-101'], ['bh-102']])
  })
})

describe('cancel and abandoned runs', () => {
  it('a cancel at 40 % closes at once, asks the status again and drops the outcome', async () => {
    const t = setup()
    t.clickRowAndDownload()
    const [run] = t.runs
    run.onProgress(40)
    t.client.getLessonOfflineStatus.mockClear()
    t.flow.onModalCancel()
    t.flow.onModalModel(false)
    expect(t.flow.state.modalOpen).toBe(false)
    expect(run.isCancelled()).toBe(true)
    run.onProgress(80)
    expect(t.flow.state.downloadPercent).toBe(40)
    await settle()
    expect(t.client.getLessonOfflineStatus).toHaveBeenCalledWith('bh-101')

    run.resolve({ lessonId: 'bh-101' })
    await settle()
    expect(t.track).not.toHaveBeenCalled()
    expect(t.alert.show).not.toHaveBeenCalled()
    expect(t.flow.state.popupVisible).toBe(false)
  })

  it('a new run marks the old one aborted; the old failure stays silent', async () => {
    const t = setup()
    t.clickRowAndDownload()
    t.flow.onModalCancel()
    t.flow.onModalModel(false)
    t.clickRowAndDownload()
    const [first, second] = t.runs
    first.reject('{"code":"internal_error","message":"Download cancelled"}')
    second.onProgress(5)
    await settle()
    expect(t.alert.show).not.toHaveBeenCalled()
    expect(t.flow.state.modalOpen).toBe(true)
    expect(t.flow.state.downloadPercent).toBe(5)
    expect(second.isCancelled()).toBe(false)
  })

  it('leaving the screen during a download shows nothing for the abandoned run', async () => {
    const t = setup()
    t.clickRowAndDownload()
    t.flow.dispose()
    t.runs[0].reject(new LessonDownloadError('Lỗi', 'asset_download_failed', 'x'))
    await settle()
    expect(t.alert.show).not.toHaveBeenCalled()
    expect(t.track).not.toHaveBeenCalled()
  })
})

describe('failures and offline', () => {
  it.each([
    [
      'an expired session',
      new LessonDownloadError('Phiên đăng nhập đã hết hạn.', 'unauthorized'),
      'Phiên đăng nhập đã hết hạn.',
    ],
    [
      'a transport failure',
      'network error: connection refused',
      'Không có kết nối mạng, bạn hiện đang ở chế độ Offline.',
    ],
    ['something unreadable', '{}', 'Không tải được bài học. Vui lòng thử lại.'],
  ])('%s shows its message under "Không tải được bài học"', async (_name, error, message) => {
    const t = setup()
    t.clickRowAndDownload()
    t.runs[0].reject(error)
    await settle()
    expect(t.alert.show).toHaveBeenCalledWith(message, { title: 'Không tải được bài học' })
    expect(t.flow.state.modalOpen).toBe(false)
  })

  it('a failed download of a stored lesson no longer marks its row ready', async () => {
    const t = setup({ status: READY })
    t.flow.onRowClick({ row: t.catalog.state.rows[0] })
    await settle()
    expect(t.catalog.state.rows[0].offlineReady).toBe(true)
    t.flow.onDownload()
    t.flow.onPopupClosed()
    // The back end emptied the folder and failed; the next check purges the lesson.
    t.env.status = NOT_READY
    t.runs[0].reject(
      new LessonDownloadError(
        'Đã xảy ra lỗi hệ thống. Vui lòng thử lại sau.',
        'asset_download_failed',
      ),
    )
    await settle()
    expect(t.alert.show).toHaveBeenCalledOnce()
    expect(t.client.getLessonOfflineStatus).toHaveBeenLastCalledWith('bh-101')
    expect(t.catalog.state.rows[0].offlineReady).toBe(false)
  })

  it('a cancelled-code failure shows nothing', async () => {
    const t = setup()
    t.clickRowAndDownload()
    t.runs[0].reject(new LessonDownloadError('Đã hủy tải bài học.', 'download_cancelled'))
    await settle()
    expect(t.alert.show).not.toHaveBeenCalled()
  })

  it('offline: a download request is refused and the popup stays', () => {
    const t = setup({ offline: true })
    t.flow.onRowClick({ row: t.catalog.state.rows[0] })
    t.flow.onDownload()
    expect(t.alert.show).toHaveBeenCalledWith(
      'Không có kết nối mạng, không thể tải được bài học này về!',
      { title: 'Không tải được bài học', confirmLabel: 'Xác nhận' },
    )
    expect(t.flow.state.popupVisible).toBe(true)
    expect(t.flow.state.pendingDownload).toBeNull()
  })

  it('outside the shell the download shows the desktop-only message', async () => {
    const t = setup({ desktop: false })
    t.clickRowAndDownload()
    expect(t.client.downloadLesson).not.toHaveBeenCalled()
    expect(t.alert.show).toHaveBeenCalledWith(
      'Tải bài học offline chỉ khả dụng trên ứng dụng desktop.',
      { title: 'Không tải được bài học' },
    )
    expect(t.flow.state.modalOpen).toBe(false)
  })

  it.each([
    ['online, not downloaded: opens', false, NOT_READY, true, 0],
    ['offline, not downloaded: alert, popup stays', true, NOT_READY, false, 1],
    ['offline, stored although the row said no: opens after one check', true, READY, true, 1],
  ])('start %s', async (_name, offline, status, opens, checks) => {
    const t = setup({ offline, status })
    t.flow.onRowClick({ row: t.catalog.state.rows[0] })
    await settle()
    t.catalog.state.rows[0].offlineReady = false
    t.client.getLessonOfflineStatus.mockClear()
    await t.flow.onStart()
    expect(t.client.getLessonOfflineStatus).toHaveBeenCalledTimes(checks)
    expect(t.openLesson).toHaveBeenCalledTimes(opens ? 1 : 0)
    expect(t.flow.state.popupVisible).toBe(!opens)
    if (!opens) {
      expect(t.alert.show).toHaveBeenCalledWith(
        'Bạn đang ở chế độ offline và chưa tải về bài học nên không thể xem!',
        { title: 'Thông báo', confirmLabel: 'Xác nhận' },
      )
    }
  })

  it('a failed tracking report is only logged', async () => {
    const t = setup()
    t.track.mockRejectedValue(new Error('500'))
    t.clickRowAndDownload()
    t.runs[0].resolve({})
    await settle()
    expect(console.warn).toHaveBeenCalledWith(
      '[download-tracking] failed to track completed download',
      'bh-101',
      expect.any(Error),
    )
    expect(t.alert.show).not.toHaveBeenCalled()
    expect(t.flow.state.downloadPercent).toBe(100)
  })
})
