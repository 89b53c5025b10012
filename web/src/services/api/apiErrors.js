import {
  API_MESSAGES as M,
  DETAIL_TEMPLATES,
  FIELD_LABELS,
  GENERIC_FALLBACK,
  LOGIN_MESSAGES as L,
  OFFLINE_MESSAGE,
  PHONE_MESSAGE,
} from '@/messages'

const CODE_TABLE = new Map(
  Object.entries({
    INVALID_CREDENTIALS: L.invalidCredentials,
    USER_INVALID_CREDENTIALS: L.invalidCredentials,
    INVALID_PASSWORD: L.invalidCredentials,
    EMAIL_REQUIRED: L.emailRequired,
    AUTH_EMAIL_REQUIRED: L.emailRequired,
    PASSWORD_REQUIRED: L.passwordRequired,
    AUTH_PASSWORD_REQUIRED: L.passwordRequired,
    AUTH_IDENTIFIER_REQUIRED: L.identifierRequired,
    INVALID_EMAIL: L.emailInvalidFormat,
    AUTH_EMAIL_FORMAT_INVALID: L.emailInvalidFormat,
    INVALID_FORMAT_EMAIL: L.emailInvalidFormat,
    USER_NOT_FOUND: L.userNotFound,
    EMAIL_NOT_FOUND: L.userNotFound,
    AUTH_PHONE_FORMAT_INVALID: PHONE_MESSAGE,
    USER_UNAUTHORIZED: M.sessionInvalid,
    USER_TOKEN_INVALID: M.sessionInvalid,
    UNAUTHORIZED: M.sessionInvalid,
    INVALID_TOKEN: M.sessionInvalid,
    USER_TOKEN_EXPIRED: M.sessionExpired,
    TOKEN_EXPIRED: M.sessionExpired,
    REFRESH_TOKEN_INVALID: M.sessionExpired,
    REFRESH_TOKEN_EXPIRED: M.sessionExpired,
    USER_INACTIVE: M.accountLocked,
    ACCOUNT_LOCKED: M.accountLocked,
    ACCOUNT_DISABLED: M.accountDisabled,
    ACCOUNT_INACTIVE: M.accountInactive,
    EMAIL_NOT_VERIFIED: M.emailNotVerified,
    USER_PASSWORD_MISMATCH: M.passwordMismatch,
    EMAIL_ALREADY_EXISTS: M.emailAlreadyExists,
    USER_ALREADY_EXISTS: M.userAlreadyExists,
    PHONE_ALREADY_EXISTS: M.phoneAlreadyExists,
    INVALID_REQUEST: M.invalidRequest,
    INVALID_BODY_PARAM: M.validation,
    VALIDATION_ERROR: M.validation,
    NO_PERMISSION: M.forbidden,
    FORBIDDEN: M.forbidden,
    NOT_FOUND: M.notFound,
    CONFLICT: M.conflict,
    TOO_MANY_REQUESTS: M.tooManyRequests,
    RATE_LIMIT_EXCEEDED: M.tooManyRequests,
    INTERNAL_ERROR: M.server,
    INTERNAL_SERVER_ERROR: M.server,
  }),
)

const KNOWN_MESSAGES = new Map([
  ['invalid credentials', L.invalidCredentials],
  ['unauthorized', M.sessionInvalid],
  ['account locked', M.accountLocked],
  ['account disabled', M.accountDisabled],
  ['email already exists', M.emailAlreadyExists],
  ['user already exists', M.userAlreadyExists],
  ['validation failed', M.validation],
  ['too many requests', M.tooManyRequests],
])

const FORMAT_CODES = new Set([
  'INVALID_FORMAT',
  'INVALID',
  'EMAIL',
  'INVALID_EMAIL',
  'INVALID_FORMAT_EMAIL',
])

// Numbers are shown as their decimal text; anything else not a text is ignored.
function text(value) {
  if (typeof value === 'string') return value.trim()
  if (typeof value === 'number' && Number.isFinite(value)) return String(value)
  return ''
}

function knownMessage(message) {
  return KNOWN_MESSAGES.get(message.toLowerCase()) ?? null
}

function looksTechnical(message) {
  if (/^[A-Za-z0-9_]+$/.test(message) && message.slice(1, -1).includes('_')) return true
  return /^(internal|failed to|invalid |cannot |unable to )/i.test(message)
}

function messageRule(raw) {
  const message = text(raw)
  if (!message) return null
  return knownMessage(message) ?? (looksTechnical(message) ? null : message)
}

const KNOWN_FIELDS = new Map([
  ['email', FIELD_LABELS.email],
  ['phone', FIELD_LABELS.phone],
  ['password', FIELD_LABELS.password],
])

function fieldLabel(field) {
  const name = text(field)
  if (!name) return FIELD_LABELS.fallback
  return KNOWN_FIELDS.get(name.toLowerCase()) ?? name
}

function loginDetail(detail) {
  const field = text(detail?.field).toLowerCase()
  const code = text(detail?.code).toUpperCase()
  if (field === 'email' && code === 'REQUIRED') return L.emailRequired
  if (field === 'email' && FORMAT_CODES.has(code)) return L.emailInvalidFormat
  if (field === 'phone' && (code === 'REQUIRED' || FORMAT_CODES.has(code))) return PHONE_MESSAGE
  if (field === 'password' && code === 'REQUIRED') return L.passwordRequired
  return null
}

function templateDetail(detail) {
  const code = text(detail?.code).toUpperCase()
  const label = fieldLabel(detail?.field)
  const param = text(detail?.param)
  switch (code) {
    case 'REQUIRED':
      return DETAIL_TEMPLATES.required(label)
    case 'MIN_LENGTH':
      return DETAIL_TEMPLATES.minLength(label, param)
    case 'MAX_LENGTH':
      return DETAIL_TEMPLATES.maxLength(label, param)
    case 'INVALID':
    case 'EMAIL':
    case 'INVALID_EMAIL':
      return DETAIL_TEMPLATES.invalid(label)
    case 'INVALID_FORMAT':
      return DETAIL_TEMPLATES.invalidFormat(label)
    default:
      return null
  }
}

function detailsRule(details, context) {
  if (!Array.isArray(details)) return null
  for (const detail of details) {
    if (context === 'login') {
      const fromLogin = loginDetail(detail)
      if (fromLogin) return fromLogin
    }
    const fromTemplate = templateDetail(detail)
    if (fromTemplate) return fromTemplate
    const message = text(detail?.message)
    if (message) return knownMessage(message) ?? message
  }
  return null
}

function statusRule(status, context) {
  if (context === 'login') {
    if (status === 401 || status === 404) return L.invalidCredentials
    if (status === 403) return M.accountLocked
  }
  if (context === 'register' && status === 409) return M.emailAlreadyExists
  if (status === 401) return M.sessionInvalid
  if (status === 403) return M.forbidden
  if (status === 404) return M.notFound
  if (status === 409) return M.conflict
  if (status === 422) return M.validation
  if (status === 429) return M.tooManyRequests
  if (status >= 500) return M.server
  return null
}

// One fixed Vietnamese message for a failed service reply.
export function describeApiError(body, status, options = {}) {
  const context =
    options?.context === 'login' || options?.context === 'register' ? options.context : 'default'
  try {
    if (status === 0) return OFFLINE_MESSAGE
    const error = body !== null && typeof body === 'object' ? body.error : undefined
    const code = text(error?.code)
    if (code) {
      const upper = code.toUpperCase()
      if (context === 'login' && upper === 'USER_NOT_FOUND') return L.invalidCredentials
      if (CODE_TABLE.has(upper)) return CODE_TABLE.get(upper)
    }
    return (
      messageRule(error?.message) ??
      detailsRule(error?.details, context) ??
      statusRule(Number(status), context) ??
      GENERIC_FALLBACK
    )
  } catch {
    return GENERIC_FALLBACK
  }
}
