// Only ISO 8601 texts are read as times: JavaScript engines disagree on
// anything looser.
const ISO_DATE =
  /^\d{4}-\d{2}-\d{2}(?:[T ]\d{2}:\d{2}(?::\d{2}(?:\.\d+)?)?(?:Z|[+-]\d{2}:?\d{2})?)?$/i

// Epoch milliseconds, or null when the text is no ISO 8601 time.
export function parseIsoTime(text) {
  const value = typeof text === 'string' ? text.trim() : ''
  if (!ISO_DATE.test(value)) return null
  const ms = Date.parse(value)
  return Number.isFinite(ms) ? ms : null
}
