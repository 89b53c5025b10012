import { APP_KEYS, appStorage } from './appStorage'
import { parseJsonObject } from '@/services/jsonObject'

// The stored session: one JSON record under its app-setting key. Inside the
// shell the back end keeps it protected at rest; outside, appStorage keeps it
// in memory only.

export function buildSessionRecord(session) {
  return {
    v: 1,
    accessToken: session.accessToken,
    refreshToken: session.refreshToken ?? null,
    offlineToken: session.offlineToken ?? null,
    tokenType: session.tokenType || 'Bearer',
    accessExpiresAt: session.accessExpiresAt ?? null,
    refreshExpiresAt: session.refreshExpiresAt ?? null,
    persistSession: true,
  }
}

// A record counts only with v 1 and an access token; anything else is no
// session (the text itself is left alone).
export function parseSessionRecord(text) {
  const record = parseJsonObject(text)
  if (!record) return null
  if (record.v !== 1 || typeof record.accessToken !== 'string' || !record.accessToken) return null
  return record
}

const nullableText = (value) => (typeof value === 'string' && value ? value : null)
const nullableNumber = (value) =>
  typeof value === 'number' && Number.isFinite(value) ? value : null

// The stored session ready for the store, or null.
export async function readSessionRecord() {
  const record = parseSessionRecord(await appStorage.read(APP_KEYS.session))
  if (!record || record.persistSession !== true) return null
  return {
    accessToken: record.accessToken,
    refreshToken: nullableText(record.refreshToken),
    offlineToken: nullableText(record.offlineToken),
    tokenType: nullableText(record.tokenType) ?? 'Bearer',
    accessExpiresAt: nullableNumber(record.accessExpiresAt),
    refreshExpiresAt: nullableNumber(record.refreshExpiresAt),
  }
}

// Started, not awaited by the store: appStorage logs its own failures.
export function writeSessionRecord(session) {
  return appStorage
    .write(APP_KEYS.session, JSON.stringify(buildSessionRecord(session)))
    .catch(() => {})
}

export function deleteSessionRecord() {
  return appStorage.remove(APP_KEYS.session).catch(() => {})
}
