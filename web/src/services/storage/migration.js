// Helpers of the one-time moves of what an older page kept in the web view's
// storage into the back end.
import { invokeCommand } from '@/native/shell'

// Whether the move that `flagKey` marks has run; a failed check counts as not.
export async function migrationDone(flagKey, tag) {
  try {
    const flag = await invokeCommand('get_app_setting', { key: flagKey })
    return typeof flag === 'string' && flag !== ''
  } catch (err) {
    console.warn(`${tag} migration flag check failed`, err)
    return false
  }
}

// The non-empty values kept under `keys`, as the back end's migrate commands take them.
export function browserEntries(storage, keys) {
  const entries = []
  for (const key of keys) {
    const value = storage.getItem(key)
    if (value) entries.push({ key, value })
  }
  return entries
}
