import { describe, expect, it } from 'vitest'
import { NATIVE_MESSAGES, OFFLINE_MESSAGE } from '@/messages'
import { CodedError, describeNativeError, readNativeError } from '@/native/errors'

const FALLBACK = 'Đã xảy ra lỗi. Vui lòng thử lại.'
const NOT_DOWNLOADED = 'Bài học chưa được tải xuống. Hãy tải bài học trước khi xem offline.'
const SERVER = 'Máy chủ đang gặp sự cố. Vui lòng thử lại sau.'

describe('describeNativeError', () => {
  it.each([
    ['no error', undefined, FALLBACK],
    ['null', null, FALLBACK],
    ['blanks', '   ', FALLBACK],
    [
      'CommandError with a known code',
      '{"code":"manifest_verify_failed","message":"Manifest signature must be 64 bytes"}',
      NATIVE_MESSAGES.manifest_verify_failed,
    ],
    [
      'the code wins over a message that matches a pattern',
      '{"code":"internal_error","message":"Manifest not stored — please download first"}',
      NATIVE_MESSAGES.internal_error,
    ],
    ['plain not-stored text', 'Manifest not stored — please download first', NOT_DOWNLOADED],
    [
      'JSON with only that message',
      '{"message":"Manifest not stored — please download first"}',
      NOT_DOWNLOADED,
    ],
    ['unknown code, no message', '{"code":"weird_code"}', NATIVE_MESSAGES.internal_error],
    [
      'unknown code, technical message',
      '{"code":"x","message":"failed to open db"}',
      NATIVE_MESSAGES.internal_error,
    ],
    ['empty JSON object', '{}', FALLBACK],
    ['braces that do not parse', '{not json}', FALLBACK],
    ['Failed to fetch beats the technical test', 'Failed to fetch', OFFLINE_MESSAGE],
    ['shell transport failure', 'network error: connection refused', OFFLINE_MESSAGE],
    ['technical prefix, no pattern', 'failed to open the file', FALLBACK],
    ['HTTP 503', 'Download HTTP 503 for a_media_0', SERVER],
    ['any 404', 'Download HTTP 404 for lesson', 'Không tìm thấy bài học yêu cầu.'],
    ['401', 'status 401', 'Phiên đăng nhập đã hết hạn. Vui lòng đăng nhập lại.'],
    ['403', 'got 403', 'Bạn không có quyền truy cập nội dung này.'],
    ['the bridge ACL refusal', 'Command exit_app not allowed by ACL', FALLBACK],
    [
      'the bridge missing-key refusal',
      'command get_app_setting missing required key key',
      FALLBACK,
    ],
    ['the bridge type refusal', 'invalid args `key` for command `get_app_setting`: bad', FALLBACK],
    ['readable text stays', 'Bài học đã bị xóa.', 'Bài học đã bị xóa.'],
    ['an Error object', new Error('ETIMEDOUT while reading'), OFFLINE_MESSAGE],
    // A reply that is not JSON, as the engine reports it: English for developers.
    ['a JSON parse error', new SyntaxError('JSON Parse error: Unexpected EOF'), FALLBACK],
    [
      'a body that is not JSON, as WebKit reports it',
      new DOMException('The string did not match the expected pattern.', 'SyntaxError'),
      FALLBACK,
    ],
    [
      'an engine type error',
      new TypeError("undefined is not an object (evaluating 'a.b')"),
      FALLBACK,
    ],
    ['an engine error that names the network', new TypeError('Failed to fetch'), OFFLINE_MESSAGE],
    ['a number', 42, '42'],
    ['an object without message', { foo: 1 }, FALLBACK],
  ])('%s', (_name, error, expected) => {
    expect(describeNativeError(error)).toBe(expected)
  })

  it('uses the caller fallback', () => {
    expect(describeNativeError('', 'Không xóa được dữ liệu. Vui lòng thử lại.')).toBe(
      'Không xóa được dữ liệu. Vui lòng thử lại.',
    )
  })

  it.each([
    [
      'known code with a technical message',
      new CodedError('clear_offline_failed', 'internal_error: io'),
      NATIVE_MESSAGES.clear_offline_failed,
    ],
    [
      'known code with a readable message',
      new CodedError('clear_offline_failed', 'Ổ đĩa đầy.'),
      'Ổ đĩa đầy.',
    ],
    [
      'plain coded object, technical',
      { code: 'not_desktop', message: '' },
      NATIVE_MESSAGES.not_desktop,
    ],
    ['unknown code, technical message', { code: 'zzz', message: 'invalid thing' }, FALLBACK],
  ])('coded error: %s', (_name, error, expected) => {
    expect(describeNativeError(error)).toBe(expected)
  })
})

describe('readNativeError', () => {
  it.each([
    [
      '{"code":"manifest_save_failed","message":"disk full"}',
      { code: 'manifest_save_failed', message: 'disk full' },
    ],
    ['{"code":"","message":""}', { code: 'internal_error', message: '{"code":"","message":""}' }],
    [
      ' command x missing required key y ',
      { code: 'internal_error', message: 'command x missing required key y' },
    ],
    ['[1,2]', { code: 'internal_error', message: '[1,2]' }],
  ])('%s', (text, expected) => {
    expect(readNativeError(text)).toEqual(expected)
  })
})
