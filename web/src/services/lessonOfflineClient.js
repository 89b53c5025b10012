// The page's client of the back end's lesson commands: downloads a lesson for
// offline use, tells how far a lesson is stored, and gives the viewer a stored
// lesson's manifest and offline URLs.
import { LESSON_CLIENT_MESSAGES as M, NATIVE_FALLBACKS } from '@/messages'
import { describeNativeError, readNativeError } from '@/native/errors'
import { invokeCommand, isDesktopShell, listenEvent } from '@/native/shell'
import { manifestPath } from '@/services/api/endpoints'
import { getApiBaseUrl, platformFetch } from '@/services/api/http'
import { useUserStore } from '@/stores/user'
import { detectMediaKind, normalizeContentType } from './mediaTypes'

export { detectMediaKind, normalizeContentType }

export const DOWNLOAD_PROGRESS_EVENT = 'lesson-download-progress'

export class LessonDownloadError extends Error {
  constructor(message, code = 'download_failed', rawDetail = message) {
    super(message)
    this.name = 'LessonDownloadError'
    this.code = code
    this.rawDetail = rawDetail
  }
}

// The file system's and SQLite's words for a full disk (ENOSPC, EDQUOT, EFBIG).
const DISK_FULL =
  /no space left on device|disk quota exceeded|file too large|database or disk is full/i

// A failed command as a LessonDownloadError: the back end's own code survives
// unless it is the generic one, and the message is always a text for users. A full
// disk gets its own text: "try again later" would not help there.
export function wrapNativeError(nativeError, stepCode) {
  const parsed = readNativeError(nativeError)
  const code = parsed.code === 'internal_error' ? stepCode : parsed.code
  const message = DISK_FULL.test(parsed.message)
    ? M.diskFull
    : describeNativeError(nativeError, NATIVE_FALLBACKS.lessonClient)
  return new LessonDownloadError(message, code, parsed.message)
}

export function requireDesktop() {
  if (!isDesktopShell()) throw new LessonDownloadError(M.notDesktop, 'not_desktop')
}

async function wrapped(command, args, stepCode) {
  requireDesktop()
  try {
    return await invokeCommand(command, args)
  } catch (error) {
    throw wrapNativeError(error, stepCode)
  }
}

// Calls the handler with each progress payload of this lesson only.
export async function onLessonDownloadProgress(lessonId, handler) {
  requireDesktop()
  return listenEvent(DOWNLOAD_PROGRESS_EVENT, (message) => {
    const payload = message?.payload
    if (payload && typeof payload === 'object' && payload.lessonId === lessonId) handler(payload)
  })
}

function parseJson(text) {
  try {
    return { ok: true, value: JSON.parse(text) }
  } catch {
    return { ok: false }
  }
}

// The lesson's signed manifest from the service. Deliberately not through
// apiRequest: no token refresh and no second attempt.
export async function fetchLessonManifest(lessonId) {
  requireDesktop()
  const token = useUserStore().accessToken
  if (!token) throw new LessonDownloadError(M.signInFirst, 'unauthorized')
  const response = await platformFetch(`${getApiBaseUrl()}${manifestPath(lessonId)}`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
    body: JSON.stringify({}),
  })
  if (response.status === 401) throw new LessonDownloadError(M.sessionExpired, 'unauthorized')
  if (response.status < 200 || response.status > 299) {
    let text = ''
    try {
      text = await response.text()
    } catch {
      text = ''
    }
    const body = parseJson(text)
    const message = body.ok ? body.value?.message : undefined
    throw new LessonDownloadError(
      typeof message === 'string' ? message : M.manifestFallback,
      'manifest_failed',
    )
  }
  const reply = await response.json()
  if (!reply || reply.success !== true) {
    throw new LessonDownloadError(M.manifestRefused, 'manifest_failed')
  }
  return reply
}

export function processLessonManifest(lessonId, manifestResponse) {
  return wrapped(
    'process_lesson_manifest',
    { manifestResponse, lessonId },
    'manifest_process_failed',
  )
}

export function downloadLessonAssets(lessonId) {
  return wrapped('download_lesson_assets', { lessonId }, 'asset_download_failed')
}

function cancelledError() {
  return new LessonDownloadError(M.cancelled, 'download_cancelled')
}

// The whole download: manifest from the service, hand-over to the back end,
// then the back end's download of the files. `isCancelled` is asked between
// the steps; once the files are being fetched nothing stops them, and the
// caller drops the outcome.
export async function downloadLesson(lessonId, onProgress, isCancelled) {
  requireDesktop()
  const cancelled = () => typeof isCancelled === 'function' && isCancelled() === true
  const report = (percent, payload) => {
    if (typeof onProgress === 'function') onProgress(percent, payload)
  }

  // An earlier download of the same lesson may still be running in the back
  // end. Its events carry the same lesson id, so this run listens only from
  // its own hand-over on: the back end stops the earlier run before it
  // announces the new manifest, and emits nothing for it afterwards.
  let handingOver = false
  let ownEvents = false
  const unsubscribe = await onLessonDownloadProgress(lessonId, (payload) => {
    if (!ownEvents) {
      if (!handingOver || payload.phase !== 'manifest') return
      ownEvents = true
    }
    if (cancelled()) return
    report(payload.progress, payload)
  })

  try {
    if (cancelled()) throw cancelledError()
    report(0, { lessonId, progress: 0, downloadedAssets: 0, totalAssets: 0 })
    if (cancelled()) throw cancelledError()
    const manifest = await fetchLessonManifest(lessonId)
    if (cancelled()) throw cancelledError()
    handingOver = true
    await processLessonManifest(lessonId, manifest)
    ownEvents = true
    if (cancelled()) throw cancelledError()
    return await downloadLessonAssets(lessonId)
  } finally {
    try {
      await unsubscribe()
    } catch (error) {
      console.warn('[lessonDownload] unsubscribe failed', error)
    }
  }
}

// Raises the native error unchanged: callers read any failure as "not ready".
export async function getLessonOfflineStatus(lessonId) {
  requireDesktop()
  return invokeCommand('get_lesson_offline_status', { lessonId })
}

export function isReadyOffline(status) {
  return Boolean(status?.manifestStored && status?.assetsReady)
}

export function offlinePercent(status) {
  if (!status?.manifestStored) return 0
  const total = Number(status.totalAssets)
  if (!(total > 0)) return 100
  const percent = Math.floor((Number(status.downloadedAssets) / total) * 100 + 0.5)
  return Math.min(100, Math.max(0, Number.isFinite(percent) ? percent : 0))
}

export async function clearOfflineData() {
  await wrapped('clear_all_offline_data', {}, 'clear_offline_failed')
}

export async function getStoredLessonManifest(lessonId) {
  requireDesktop()
  return invokeCommand('get_stored_lesson_manifest', { lessonId })
}

export function readOfflineAsset(lessonId, assetId) {
  return wrapped('read_offline_asset', { lessonId, assetId }, 'offline_asset_read_failed')
}

function base64Bytes(text) {
  const binary = atob(String(text ?? ''))
  const bytes = new Uint8Array(binary.length)
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i)
  return bytes
}

// The caller owns the object URL and revokes it.
export async function readOfflineAssetAsBlobUrl(lessonId, assetId) {
  const reply = await readOfflineAsset(lessonId, assetId)
  const contentType =
    typeof reply?.contentType === 'string' && reply.contentType !== ''
      ? reply.contentType
      : 'application/octet-stream'
  const blob = new Blob([base64Bytes(reply?.dataBase64)], { type: contentType })
  return { url: URL.createObjectURL(blob), contentType }
}

function knownFilename(filename) {
  return typeof filename === 'string' && filename.trim() !== '' ? filename : null
}

export function getOfflineVideoStreamUrl(lessonId, assetId, filename) {
  return wrapped(
    'get_offline_video_stream_url',
    { lessonId, assetId, filename: knownFilename(filename) },
    'offline_video_stream_failed',
  )
}

export function getOfflineBundleEntryUrl(lessonId, itemId) {
  return wrapped(
    'get_offline_bundle_entry_url',
    { lessonId, itemId },
    'offline_bundle_entry_failed',
  )
}

// A URL the viewer can load for one stored file: the loopback stream when the
// back end gives one, else the file's bytes as an object URL.
export async function resolveOfflineMediaUrl(lessonId, assetId, contentType, filename) {
  const kind = detectMediaKind(contentType, { filename, assetId })
  if (kind === 'unknown') {
    const blob = await readOfflineAssetAsBlobUrl(lessonId, assetId)
    return { url: blob.url, contentType: blob.contentType, isBlobUrl: true }
  }
  try {
    const stream = await getOfflineVideoStreamUrl(lessonId, assetId, filename)
    return {
      url: stream.url,
      contentType: normalizeContentType(stream.contentType, filename),
      isBlobUrl: false,
    }
  } catch (streamError) {
    try {
      const blob = await readOfflineAssetAsBlobUrl(lessonId, assetId)
      return {
        url: blob.url,
        contentType: normalizeContentType(blob.contentType, filename),
        isBlobUrl: true,
      }
    } catch {
      throw streamError
    }
  }
}

export const lessonOfflineClient = Object.freeze({
  requireDesktop,
  onLessonDownloadProgress,
  downloadLesson,
  fetchLessonManifest,
  processLessonManifest,
  downloadLessonAssets,
  getLessonOfflineStatus,
  offlinePercent,
  clearOfflineData,
  getStoredLessonManifest,
  readOfflineAsset,
  readOfflineAssetAsBlobUrl,
  getOfflineVideoStreamUrl,
  getOfflineBundleEntryUrl,
  resolveOfflineMediaUrl,
  detectMediaKind,
  normalizeContentType,
})
