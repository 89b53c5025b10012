import { LOGIN_MESSAGES as L, PHONE_MESSAGE } from '@/messages'

export function digitsOnly(value) {
  return String(value ?? '').replace(/\D+/g, '')
}

export function normalizePhone(value) {
  const digits = digitsOnly(value)
  return digits.startsWith('84') && digits.length >= 11 ? `0${digits.slice(2)}` : digits
}

const MOBILE = /^0(3[2-9]|5[25689]|7[06-9]|8[1-9]|9\d)\d{7}$/
const LANDLINE = /^0(2\d|[3-9][1-9])\d{8}$/

export function isValidPhone(digits) {
  if (!/^0\d{9,10}$/.test(digits) || digits.startsWith('01')) return false
  return digits.length === 10 ? MOBILE.test(digits) : LANDLINE.test(digits)
}

// {ok: true, phone} or {ok: false, message}
export function checkPhone(value) {
  const phone = normalizePhone(String(value ?? '').trim())
  return isValidPhone(phone) ? { ok: true, phone } : { ok: false, message: PHONE_MESSAGE }
}

const LOCAL_PART = /^[A-Za-z0-9]([A-Za-z0-9._%+-]*[A-Za-z0-9])?$/
const LABEL = /^[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?$/

export function isValidEmail(value) {
  const email = String(value ?? '')
  if (!email || !/^[!-~]+$/.test(email)) return false
  const at = email.indexOf('@')
  if (at <= 0 || email.indexOf('@', at + 1) !== -1) return false
  const local = email.slice(0, at)
  const domain = email.slice(at + 1)
  for (const part of [local, domain]) {
    if (!part || part.startsWith('.') || part.endsWith('.') || part.includes('..')) return false
  }
  if (!LOCAL_PART.test(local)) return false
  const labels = domain.split('.')
  if (labels.length < 2 || !labels.every((label) => LABEL.test(label))) return false
  return /^[A-Za-z]{2,}$/.test(labels[labels.length - 1])
}

// The first message that stops the login form, or null when it may be sent.
export function checkLoginForm(identifier, password) {
  const id = String(identifier ?? '').trim()
  if (!id) return L.identifierRequired
  if (!password) return L.passwordRequired
  if (id.includes('@')) {
    return /\s/.test(id) || !isValidEmail(id) ? L.emailInvalidFormat : null
  }
  return checkPhone(id).ok ? null : PHONE_MESSAGE
}
