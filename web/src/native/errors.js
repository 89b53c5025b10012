import { GENERIC_FALLBACK, NATIVE_MESSAGES, NATIVE_PATTERN_MESSAGES } from '@/messages'
import { parseJsonObject } from '@/services/jsonObject'

// A page error that carries a code of the native message table.
export class CodedError extends Error {
  constructor(code, message) {
    super(message)
    this.name = 'CodedError'
    this.code = code
  }
}

const PATTERNS = [
  [['manifest not stored', 'please download first'], NATIVE_PATTERN_MESSAGES.notDownloaded],
  [
    ['network', 'fetch failed', 'failed to fetch', 'enotfound', 'etimedout', 'econnrefused'],
    NATIVE_PATTERN_MESSAGES.offline,
  ],
  [['401'], NATIVE_PATTERN_MESSAGES.expired],
  [['403'], NATIVE_PATTERN_MESSAGES.forbidden],
  [['404'], NATIVE_PATTERN_MESSAGES.notFound],
]
const SERVER_PATTERN = /http 5\d\d/i
const TECHNICAL_PREFIXES = [
  'internal_error',
  'apperror',
  'error:',
  'failed to ',
  'invalid ',
  'cannot ',
  'unable to ',
]

function asText(value) {
  if (typeof value === 'string') return value
  if (value !== null && typeof value === 'object') {
    try {
      return JSON.stringify(value) ?? ''
    } catch {
      return ''
    }
  }
  return String(value ?? '')
}

function errorText(value) {
  if (value !== null && typeof value === 'object' && typeof value.message === 'string') {
    return value.message
  }
  return asText(value)
}

function looksLikeJsonObject(text) {
  return text.startsWith('{') && text.endsWith('}')
}

// The bridge's own refusals are English for developers, never for users.
const BRIDGE_TEXTS = [/^command \S+ not allowed by acl$/i, /^command \S+ missing required key /i]

export function isTechnicalText(value) {
  const text = asText(value).trim()
  if (!text || looksLikeJsonObject(text)) return true
  const lower = text.toLowerCase()
  return (
    TECHNICAL_PREFIXES.some((prefix) => lower.startsWith(prefix)) ||
    BRIDGE_TEXTS.some((pattern) => pattern.test(text))
  )
}

function patternMessage(text) {
  const lower = text.toLowerCase()
  for (const [needles, message] of PATTERNS) {
    if (needles.some((needle) => lower.includes(needle))) return message
  }
  return SERVER_PATTERN.test(text) ? NATIVE_PATTERN_MESSAGES.server : null
}

function plainTextRule(value) {
  const text = asText(value).trim()
  if (!text) return null
  const matched = patternMessage(text)
  if (matched) return matched
  if (isTechnicalText(text)) return null
  return text
}

function trimmedField(object, key) {
  const value = object?.[key]
  return typeof value === 'string' ? value.trim() : ''
}

function jsonRule(text) {
  const parsed = parseJsonObject(text)
  if (!parsed) return null
  const code = trimmedField(parsed, 'code')
  if (code && Object.hasOwn(NATIVE_MESSAGES, code)) return NATIVE_MESSAGES[code]
  const message = trimmedField(parsed, 'message')
  if (message) return plainTextRule(message) ?? NATIVE_MESSAGES.internal_error
  if (code) return NATIVE_MESSAGES.internal_error
  return null
}

// Reads a native error text into {code, message}.
export function readNativeError(value) {
  const text = errorText(value).trim()
  // Anything but a JSON object: the whole text is the message.
  const parsed = parseJsonObject(text)
  return {
    code: trimmedField(parsed, 'code') || 'internal_error',
    message: trimmedField(parsed, 'message') || text,
  }
}

const ENGINE_ERRORS = [SyntaxError, TypeError, RangeError, ReferenceError]

// WebKit's Response.json() rejects with a DOMException named SyntaxError.
function isEngineError(error) {
  if (typeof DOMException !== 'undefined' && error instanceof DOMException) return true
  return ENGINE_ERRORS.some((type) => error instanceof type)
}

function isCodedError(error) {
  return (
    error !== null &&
    typeof error === 'object' &&
    typeof error.code === 'string' &&
    typeof error.message === 'string'
  )
}

// Turns any failure of a command into a fixed Vietnamese text. Never throws.
export function describeNativeError(error, fallback = GENERIC_FALLBACK) {
  try {
    if (error === undefined || error === null) return fallback
    if (isCodedError(error)) {
      const code = error.code.trim()
      if (Object.hasOwn(NATIVE_MESSAGES, code) && isTechnicalText(error.message)) {
        return NATIVE_MESSAGES[code]
      }
      const fromMessage = plainTextRule(error.message)
      if (fromMessage) return fromMessage
    }
    const text = errorText(error).trim()
    if (!text) return fallback
    // The script engine's own errors (a reply that is not JSON, a broken
    // value) speak English to developers: only the known patterns pass.
    if (isEngineError(error)) return patternMessage(text) ?? fallback
    if (looksLikeJsonObject(text)) return jsonRule(text) ?? fallback
    return plainTextRule(text) ?? fallback
  } catch {
    return fallback
  }
}
