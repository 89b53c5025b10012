// The object a JSON text holds, or null for anything else: no text, bad JSON,
// an array or a bare value.
export function parseJsonObject(text) {
  if (typeof text !== 'string') return null
  try {
    const value = JSON.parse(text)
    return value && typeof value === 'object' && !Array.isArray(value) ? value : null
  } catch {
    return null
  }
}
