import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { appConfig } from '@/config'
import { NATIVE_MESSAGES } from '@/messages'
import {
  LessonDownloadError,
  detectMediaKind,
  downloadLesson,
  getLessonOfflineStatus,
  getOfflineVideoStreamUrl,
  normalizeContentType,
  offlinePercent,
  resolveOfflineMediaUrl,
  wrapNativeError,
} from '@/services/lessonOfflineClient'
import { useUserStore } from '@/stores/user'
import { installFakeShell } from '../support/fakeShell'

const BASE = 'http://api.test'
const EVENT = 'lesson-download-progress'
const MANIFEST_REPLY = {
  success: true,
  request_id: 'r1',
  data: { manifest: { payload: 'cA==', signature: 'c2ln', algorithm: 'Ed25519' } },
}

let fake
let originalBase
let user

// The service's manifest endpoint as the shell's HTTP facility answers it.
function manifestAnswer(status, body) {
  return async () => ({
    status,
    statusText: '',
    url: `${BASE}/x`,
    headers: [['content-type', 'application/json']],
    body: typeof body === 'string' ? body : JSON.stringify(body),
    bodyEncoding: 'utf8',
  })
}

function shell(handlers = {}) {
  fake = installFakeShell({
    'plugin:http|fetch': manifestAnswer(200, MANIFEST_REPLY),
    process_lesson_manifest: async ({ lessonId }) => {
      await fake.emit(EVENT, progress(lessonId, 5, 'manifest'))
      return { lessonId, lessonTitle: 'T', assetCount: 2, expiresAt: 'x' }
    },
    download_lesson_assets: async ({ lessonId }) => {
      await fake.emit(EVENT, progress(lessonId, 50, 'assets'))
      await fake.emit(EVENT, progress(lessonId, 100, 'complete'))
      return { lessonId, downloadedAssets: 2, totalAssets: 2, alreadyCached: false }
    },
    ...handlers,
  })
  return fake
}

function progress(lessonId, percent, phase) {
  return {
    lessonId,
    progress: percent,
    phase,
    currentAsset: null,
    downloadedAssets: 0,
    totalAssets: 2,
  }
}

async function failure(promise) {
  try {
    await promise
  } catch (error) {
    return error
  }
  throw new Error('expected a failure')
}

beforeEach(() => {
  setActivePinia(createPinia())
  user = useUserStore()
  user.accessToken = 'token-1'
  originalBase = appConfig.apiBaseUrl
  appConfig.apiBaseUrl = BASE
})

afterEach(() => {
  fake?.uninstall()
  fake = null
  appConfig.apiBaseUrl = originalBase
  vi.restoreAllMocks()
})

describe('downloadLesson', () => {
  it('runs the road in order, reports progress, and listens only while it runs', async () => {
    const f = shell()
    const reports = []
    const reply = await downloadLesson('bh 1/2', (percent, payload) =>
      reports.push([percent, payload.phase ?? null]),
    )
    expect(reply).toEqual({
      lessonId: 'bh 1/2',
      downloadedAssets: 2,
      totalAssets: 2,
      alreadyCached: false,
    })
    expect(f.commandNames()).toEqual([
      'plugin:event|listen',
      'plugin:http|fetch',
      'process_lesson_manifest',
      'download_lesson_assets',
      'plugin:event|unlisten',
    ])
    expect(reports).toEqual([
      [0, null],
      [5, 'manifest'],
      [50, 'assets'],
      [100, 'complete'],
    ])
    expect(f.listenerCount(EVENT)).toBe(0)

    const [request] = f.callsOf('plugin:http|fetch')
    expect(request.url).toBe(`${BASE}/api/v1/lessons/bh%201%2F2/manifest`)
    expect(request.method).toBe('POST')
    expect(request.body).toBe('{}')
    expect(Object.fromEntries(request.headers.map(([k, v]) => [k.toLowerCase(), v]))).toMatchObject(
      {
        authorization: 'Bearer token-1',
        'content-type': 'application/json',
      },
    )
    // The service's reply goes to the back end unchanged.
    expect(f.callsOf('process_lesson_manifest')).toEqual([
      { manifestResponse: MANIFEST_REPLY, lessonId: 'bh 1/2' },
    ])
  })

  it('ignores progress of other lessons and of an earlier run of the same lesson', async () => {
    const f = shell({
      'plugin:http|fetch': async (args) => {
        // An earlier, abandoned run of this lesson is still reporting.
        await f.emit(EVENT, progress('bh-1', 80, 'assets'))
        await f.emit(EVENT, progress('bh-2', 30, 'assets'))
        return manifestAnswer(200, MANIFEST_REPLY)(args)
      },
      download_lesson_assets: async ({ lessonId }) => {
        await f.emit(EVENT, progress('bh-2', 60, 'assets'))
        await f.emit(EVENT, progress(lessonId, 100, 'complete'))
        return { lessonId, downloadedAssets: 2, totalAssets: 2, alreadyCached: false }
      },
    })
    const percents = []
    await downloadLesson('bh-1', (percent) => percents.push(percent))
    expect(percents).toEqual([0, 5, 100])
  })

  it('is cancelled between steps, and stays quiet once cancelled during the files', async () => {
    // Cancelled before the manifest request: nothing is sent.
    let f = shell()
    let error = await failure(
      downloadLesson(
        'bh-1',
        () => {},
        () => true,
      ),
    )
    expect(error).toBeInstanceOf(LessonDownloadError)
    expect([error.code, error.message]).toEqual(['download_cancelled', 'Đã hủy tải bài học.'])
    expect(f.commandNames()).toEqual(['plugin:event|listen', 'plugin:event|unlisten'])
    f.uninstall()

    // Cancelled while the back end fetches the files: it runs to its end, no
    // report follows, and the reply still comes back to the caller.
    let cancelled = false
    const percents = []
    f = shell({
      download_lesson_assets: async ({ lessonId }) => {
        await f.emit(EVENT, progress(lessonId, 40, 'assets'))
        cancelled = true
        await f.emit(EVENT, progress(lessonId, 100, 'complete'))
        return { lessonId, downloadedAssets: 2, totalAssets: 2, alreadyCached: false }
      },
    })
    const reply = await downloadLesson(
      'bh-1',
      (percent) => percents.push(percent),
      () => cancelled,
    )
    expect(reply.downloadedAssets).toBe(2)
    expect(percents).toEqual([0, 5, 40])
    expect(f.listenerCount(EVENT)).toBe(0)
  })

  // A cancel while the manifest is on its way must not hand it over: the back
  // end would replace a stored lesson's manifest and leave it without files.
  it.each([
    [
      'the manifest request',
      (cancel) => ({
        'plugin:http|fetch': async (args) => {
          cancel()
          return manifestAnswer(200, MANIFEST_REPLY)(args)
        },
      }),
      ['plugin:http|fetch'],
    ],
    [
      'the hand-over',
      (cancel) => ({
        process_lesson_manifest: async ({ lessonId }) => {
          cancel()
          return { lessonId, lessonTitle: 'T', assetCount: 2, expiresAt: 'x' }
        },
      }),
      ['plugin:http|fetch', 'process_lesson_manifest'],
    ],
  ])('a cancel during %s goes no further', async (_name, handlers, sent) => {
    let cancelled = false
    const f = shell(handlers(() => (cancelled = true)))
    const error = await failure(
      downloadLesson(
        'bh-1',
        () => {},
        () => cancelled,
      ),
    )
    expect(error.code).toBe('download_cancelled')
    expect(f.commandNames()).toEqual(['plugin:event|listen', ...sent, 'plugin:event|unlisten'])
  })

  it('removes its subscription on every failure', async () => {
    const cases = [
      ['manifest', { 'plugin:http|fetch': manifestAnswer(500, 'oops') }, 'manifest_failed'],
      [
        'hand-over',
        {
          process_lesson_manifest: () => Promise.reject('{"code":"internal_error","message":"x"}'),
        },
        'manifest_process_failed',
      ],
      [
        'files',
        { download_lesson_assets: () => Promise.reject('Download GET failed: timeout') },
        'asset_download_failed',
      ],
    ]
    for (const [, handlers, code] of cases) {
      const f = shell(handlers)
      const error = await failure(downloadLesson('bh-1'))
      expect(error.code).toBe(code)
      expect(f.listenerCount(EVENT)).toBe(0)
      expect(f.commandNames().at(-1)).toBe('plugin:event|unlisten')
      f.uninstall()
    }
  })

  it('outside the shell fails with not_desktop before anything happens', async () => {
    const onProgress = vi.fn()
    const error = await failure(downloadLesson('bh-1', onProgress))
    expect([error.name, error.code, error.message]).toEqual([
      'LessonDownloadError',
      'not_desktop',
      NATIVE_MESSAGES.not_desktop,
    ])
    expect(onProgress).not.toHaveBeenCalled()
    expect(await failure(getLessonOfflineStatus('bh-1'))).toMatchObject({ code: 'not_desktop' })
  })

  it('raises a failed subscription unchanged', async () => {
    shell({
      'plugin:event|listen': () => Promise.reject('Command plugin:event|listen not allowed'),
    })
    expect(await failure(downloadLesson('bh-1'))).toBe('Command plugin:event|listen not allowed')
  })
})

describe('the manifest request', () => {
  it.each([
    [
      'no token',
      null,
      manifestAnswer(200, MANIFEST_REPLY),
      'unauthorized',
      'Bạn cần đăng nhập để tải bài học.',
    ],
    [
      '401',
      't',
      manifestAnswer(401, { success: false }),
      'unauthorized',
      'Phiên đăng nhập đã hết hạn.',
    ],
    [
      '500 with a message',
      't',
      manifestAnswer(500, { message: 'Không thể cấp quyền tải bài học này.' }),
      'manifest_failed',
      'Không thể cấp quyền tải bài học này.',
    ],
    ['500 with an empty message', 't', manifestAnswer(500, { message: '' }), 'manifest_failed', ''],
    [
      '500 not JSON',
      't',
      manifestAnswer(500, '<html>'),
      'manifest_failed',
      'Đã có lỗi xảy ra, vui lòng thử lại sau!',
    ],
    [
      '404 without message',
      't',
      manifestAnswer(404, { success: false }),
      'manifest_failed',
      'Đã có lỗi xảy ra, vui lòng thử lại sau!',
    ],
    [
      '200 success false',
      't',
      manifestAnswer(200, { success: false, data: {} }),
      'manifest_failed',
      'Máy chủ từ chối cấp manifest bài học.',
    ],
    [
      '200 without success',
      't',
      manifestAnswer(200, { data: {} }),
      'manifest_failed',
      'Máy chủ từ chối cấp manifest bài học.',
    ],
  ])('%s', async (_name, token, answer, code, message) => {
    user.accessToken = token
    const f = shell({ 'plugin:http|fetch': answer })
    const error = await failure(downloadLesson('bh-1'))
    expect(error).toBeInstanceOf(LessonDownloadError)
    expect([error.code, error.message]).toEqual([code, message])
    // One request at most: no refresh, no second attempt.
    expect(f.callsOf('plugin:http|fetch').length).toBe(token ? 1 : 0)
    expect(f.commandNames()).not.toContain('process_lesson_manifest')
  })

  it('raises a transport failure and a body that is not JSON unchanged', async () => {
    shell({ 'plugin:http|fetch': () => Promise.reject('network error: refused') })
    expect(await failure(downloadLesson('bh-1'))).toBe('network error: refused')
    fake.uninstall()
    shell({ 'plugin:http|fetch': manifestAnswer(200, 'not json') })
    const error = await failure(downloadLesson('bh-1'))
    expect(error).toBeInstanceOf(SyntaxError)
  })
})

describe('wrapping native errors', () => {
  it.each([
    [
      'a back-end code survives',
      '{"code":"manifest_verify_failed","message":"Invalid manifest signature"}',
      [
        'manifest_verify_failed',
        NATIVE_MESSAGES.manifest_verify_failed,
        'Invalid manifest signature',
      ],
    ],
    [
      'internal_error takes the step code',
      '{"code":"internal_error","message":"Download HTTP 500 for a_media_0"}',
      ['asset_download_failed', NATIVE_MESSAGES.internal_error, 'Download HTTP 500 for a_media_0'],
    ],
    [
      'a plain text takes the step code and its pattern message',
      '  Manifest not stored — please download first ',
      [
        'asset_download_failed',
        'Bài học chưa được tải xuống. Hãy tải bài học trước khi xem offline.',
        'Manifest not stored — please download first',
      ],
    ],
    [
      'a technical plain text gets the client fallback',
      'invalid args `lessonId` for command `x`: bad',
      [
        'asset_download_failed',
        'Không thực hiện được thao tác. Vui lòng thử lại.',
        'invalid args `lessonId` for command `x`: bad',
      ],
    ],
    ...[
      ['asset_download_failed', 'No space left on device'],
      ['asset_download_failed', 'Disk quota exceeded'],
      ['asset_download_failed', 'File too large'],
      ['manifest_save_failed', 'database or disk is full'],
    ].map(([code, text]) => [
      `a full disk says so (${text})`,
      JSON.stringify({
        code: code === 'asset_download_failed' ? 'internal_error' : code,
        message: text,
      }),
      [
        code,
        'Ổ đĩa không còn đủ chỗ trống để lưu bài học. Hãy giải phóng bớt dung lượng rồi thử lại.',
        text,
      ],
    ]),
    [
      'JSON without fields keeps the whole text',
      '{"other":1}',
      ['asset_download_failed', 'Không thực hiện được thao tác. Vui lòng thử lại.', '{"other":1}'],
    ],
  ])('%s', (_name, native, [code, message, rawDetail]) => {
    const error = wrapNativeError(native, 'asset_download_failed')
    expect([error.code, error.message, error.rawDetail]).toEqual([code, message, rawDetail])
  })

  it('sends filename null when the name is unknown', async () => {
    const f = shell({
      get_offline_video_stream_url: () => ({ url: 'u', contentType: 'video/mp4' }),
    })
    await getOfflineVideoStreamUrl('l', 'i_media_0')
    await getOfflineVideoStreamUrl('l', 'i_media_0', '')
    await getOfflineVideoStreamUrl('l', 'i_media_0', 'clip.mp4')
    expect(f.callsOf('get_offline_video_stream_url').map((a) => a.filename)).toEqual([
      null,
      null,
      'clip.mp4',
    ])
    expect(Object.keys(f.callsOf('get_offline_video_stream_url')[0])).toEqual([
      'lessonId',
      'assetId',
      'filename',
    ])
  })
})

describe('rules', () => {
  it.each([
    [{ manifestStored: false, downloadedAssets: 3, totalAssets: 3 }, 0],
    [{ manifestStored: true, downloadedAssets: 0, totalAssets: 0 }, 100],
    [{ manifestStored: true, downloadedAssets: 3, totalAssets: 4 }, 75],
    [{ manifestStored: true, downloadedAssets: 1, totalAssets: 3 }, 33],
    [{ manifestStored: true, downloadedAssets: 2, totalAssets: 3 }, 67],
    [{ manifestStored: true, downloadedAssets: 1, totalAssets: 8 }, 13],
    [{ manifestStored: true, downloadedAssets: 9, totalAssets: 3 }, 100],
  ])('offlinePercent %o is %i', (status, percent) => {
    expect(offlinePercent(status)).toBe(percent)
  })

  it.each([
    ['application/octet-stream', { filename: 'clip.MP4?x=1' }, 'video'],
    ['application/vnd.ms-powerpoint', { filename: 'a.mp4' }, 'unknown'],
    ['', { assetId: 'i1_audio_0' }, 'audio'],
    ['', { filename: 'a.ogg' }, 'video'],
    ['IMAGE/PNG', {}, 'image'],
    ['', { filename: 'noextension' }, 'unknown'],
  ])('detectMediaKind(%s, %o) is %s', (type, hints, kind) => {
    expect(detectMediaKind(type, hints)).toBe(kind)
  })

  it.each([
    ['  Video/MP4 ', undefined, 'Video/MP4'],
    ['', 'a.ogv', 'video/ogg'],
    ['', 'a.aac', 'application/octet-stream'],
    [' application/x-thing ', 'a.bin', 'application/x-thing'],
    ['application/octet-stream', 'a.M4A?v=2', 'audio/mp4'],
    ['', 'a.constructor', 'application/octet-stream'],
  ])('normalizeContentType(%j, %j) is %s', (type, filename, expected) => {
    expect(normalizeContentType(type, filename)).toBe(expected)
  })
})

describe('resolveOfflineMediaUrl', () => {
  const asset = { lessonId: 'l', assetId: 'l-i_media_0', dataBase64: 'AAEC', contentType: '' }

  it('falls back to the bytes when no stream URL can be had, else raises the stream failure', async () => {
    const created = vi.spyOn(URL, 'createObjectURL').mockReturnValue('blob:veyo/1')
    let f = shell({
      get_offline_video_stream_url: () => Promise.reject('{"code":"internal_error","message":"x"}'),
      read_offline_asset: () => asset,
    })
    expect(await resolveOfflineMediaUrl('l', 'l-i_media_0', 'video/mp4', 'a.mp4')).toEqual({
      url: 'blob:veyo/1',
      contentType: 'video/mp4',
      isBlobUrl: true,
    })
    expect(created.mock.calls[0][0].size).toBe(3)
    f.uninstall()

    f = shell({
      get_offline_video_stream_url: () => Promise.reject('{"code":"internal_error","message":"x"}'),
      read_offline_asset: () => Promise.reject('Asset not found in manifest: l-i_media_0'),
    })
    const error = await failure(resolveOfflineMediaUrl('l', 'l-i_media_0', 'video/mp4'))
    expect(error.code).toBe('offline_video_stream_failed')
    f.uninstall()

    // Kind unknown: straight to the bytes, never a stream URL.
    f = shell({ read_offline_asset: () => ({ ...asset, contentType: 'application/pdf' }) })
    const unknown = await resolveOfflineMediaUrl('l', 'l-i_media_0', 'application/pdf', 'a.pdf')
    expect(unknown).toEqual({ url: 'blob:veyo/1', contentType: 'application/pdf', isBlobUrl: true })
    expect(f.commandNames()).toEqual(['read_offline_asset'])
  })
})
