import { describe, expect, it } from 'vitest'
import { describeApiError } from '@/services/api/apiErrors'
import {
  checkLoginForm,
  checkPhone,
  digitsOnly,
  isValidEmail,
  normalizePhone,
} from '@/services/validators'

const FINAL = 'Đã xảy ra lỗi. Vui lòng thử lại.'
const OFFLINE = 'Không có kết nối mạng, bạn hiện đang ở chế độ Offline.'
const INVALID_CREDENTIALS = 'Email, số điện thoại hoặc mật khẩu không đúng'
const VALIDATION = 'Dữ liệu không hợp lệ. Vui lòng kiểm tra lại thông tin đã nhập.'
const SERVER = 'Máy chủ đang gặp sự cố. Vui lòng thử lại sau.'
const PHONE = 'Định dạng số điện thoại không chính xác'
const err = (error) => ({ error })

describe('describeApiError', () => {
  it.each([
    ['status 0 whatever the body', err({ code: 'USER_NOT_FOUND' }), 0, 'login', OFFLINE],
    ['USER_NOT_FOUND in login', err({ code: 'user_not_found' }), 404, 'login', INVALID_CREDENTIALS],
    [
      'USER_NOT_FOUND elsewhere',
      err({ code: 'user_not_found' }),
      404,
      'default',
      'Người dùng không tồn tại',
    ],
    [
      'known message with capitals',
      err({ code: 'SOMETHING', message: 'Account Locked ' }),
      400,
      'default',
      'Tài khoản đã bị khóa',
    ],
    ['bare code message, 418', err({ message: 'SOME_CODE' }), 418, 'default', FINAL],
    ['bare code message, 422', err({ message: 'SOME_CODE' }), 422, 'default', VALIDATION],
    [
      'technical message falls to status',
      err({ message: 'Internal failure' }),
      503,
      'default',
      SERVER,
    ],
    ['readable message as written', err({ message: 'Lớp đã đầy' }), 400, 'default', 'Lớp đã đầy'],
    [
      'MIN_LENGTH with param',
      err({ details: [{ field: 'password', code: 'min_length', param: '8' }] }),
      400,
      'default',
      'Mật khẩu phải có ít nhất 8 ký tự.',
    ],
    [
      'MIN_LENGTH with a number param',
      err({ details: [{ field: 'password', code: 'MIN_LENGTH', param: 8 }] }),
      400,
      'default',
      'Mật khẩu phải có ít nhất 8 ký tự.',
    ],
    [
      'MIN_LENGTH without param',
      err({ details: [{ field: 'password', code: 'MIN_LENGTH' }] }),
      400,
      'default',
      'Mật khẩu quá ngắn. Vui lòng kiểm tra lại.',
    ],
    [
      'MAX_LENGTH',
      err({ details: [{ field: 'email', code: 'MAX_LENGTH', param: '64' }] }),
      400,
      'default',
      'Email không được vượt quá 64 ký tự.',
    ],
    [
      'REQUIRED without field',
      err({ details: [{ code: 'REQUIRED' }] }),
      400,
      'default',
      'Vui lòng nhập Trường này.',
    ],
    [
      'REQUIRED other field',
      err({ details: [{ field: 'class_name', code: 'REQUIRED' }] }),
      400,
      'default',
      'Vui lòng nhập class_name.',
    ],
    [
      'login email format detail',
      err({ details: [{ field: 'Email', code: 'invalid_format' }] }),
      400,
      'login',
      'Email không đúng định dạng',
    ],
    [
      'register email format detail',
      err({ details: [{ field: 'Email', code: 'invalid_format' }] }),
      400,
      'register',
      'Email không đúng định dạng. Vui lòng kiểm tra lại.',
    ],
    [
      'login phone detail',
      err({ details: [{ field: 'phone', code: 'REQUIRED' }] }),
      400,
      'login',
      PHONE,
    ],
    [
      'detail message mapping',
      err({ details: [{ message: 'validation failed' }] }),
      400,
      'default',
      VALIDATION,
    ],
    [
      'detail bare code as written',
      err({ details: [{ message: 'SOME_CODE' }] }),
      400,
      'default',
      'SOME_CODE',
    ],
    ['login 404 empty body', null, 404, 'login', INVALID_CREDENTIALS],
    ['login 403', {}, 403, 'login', 'Tài khoản đã bị khóa'],
    [
      'register 409',
      {},
      409,
      'register',
      'Email này đã được đăng ký. Vui lòng dùng email khác hoặc đăng nhập.',
    ],
    ['default 503', 'not an object', 503, 'default', SERVER],
    ['default plain 500', null, 500, 'default', SERVER],
    ['login plain 500', null, 500, 'login', SERVER],
    ['register 599', {}, 599, 'register', SERVER],
    ['default 499', null, 499, 'default', FINAL],
    ['default 418', undefined, 418, 'default', FINAL],
    ['default 401', {}, 401, 'default', 'Phiên đăng nhập không hợp lệ. Vui lòng đăng nhập lại.'],
    [
      'details not a list',
      err({ details: 'x' }),
      429,
      'default',
      'Quá nhiều yêu cầu. Vui lòng thử lại sau.',
    ],
  ])('%s', (_name, body, status, context, expected) => {
    expect(describeApiError(body, status, { context })).toBe(expected)
  })
})

describe('phone rule', () => {
  it.each([
    ['+84 912 345 678', true, '0912345678'],
    ['84912345678', true, '0912345678'],
    ['0912345678', true, '0912345678'],
    ['0123456789', false, null],
    ['0212345678', false, null], // ten digits, no mobile prefix 21
    ['02123456789', true, '02123456789'], // landline
    ['8491234567', false, null], // ten digits beginning with 84 stay unchanged
    ['abc', false, null],
  ])('%s', (input, ok, phone) => {
    const result = checkPhone(input)
    expect(result.ok).toBe(ok)
    if (ok) expect(result.phone).toBe(phone)
    else expect(result.message).toBe(PHONE)
  })

  it('normalises and filters digits', () => {
    expect(normalizePhone('8491234567')).toBe('8491234567')
    expect(digitsOnly('12a-3 4')).toBe('1234')
  })
})

describe('e-mail rule', () => {
  it.each([
    ['co.giao+lop1%a@truong.edu.vn', true],
    ['a@b.co', true],
    ['a..b@x.vn', false],
    ['.a@x.vn', false],
    ['a.@x.vn', false],
    ['a@.x.vn', false],
    ['a@x.vn.', false],
    ['a@localhost', false],
    ['a@-x.vn', false],
    ['a@x-.vn', false],
    ['a@x.v1', false],
    ['a@x.v', false],
    ['a b@x.vn', false],
    ['cô@x.vn', false],
    ['a@b@x.vn', false],
    ['@x.vn', false],
    ['', false],
  ])('%s', (email, ok) => {
    expect(isValidEmail(email)).toBe(ok)
  })
})

describe('login form check', () => {
  it.each([
    ['   ', 'x', 'Email hoặc số điện thoại không được để trống'],
    ['co@truong.vn', '', 'Mật khẩu không được để trống'],
    ['co @truong.vn', 'x', 'Email không đúng định dạng'],
    ['co@truong', 'x', 'Email không đúng định dạng'],
    ['nobody', 'x', PHONE],
    ['co@truong.vn', ' ', null],
    [' 0912345678 ', 'x', null],
  ])('%j / %j', (identifier, password, expected) => {
    expect(checkLoginForm(identifier, password)).toBe(expected)
  })
})
