// The login the user asked the login screen to remember. The app-setting copy
// is read first; inside the shell the desktop's credential store holds a
// second copy that restores the first. No part of the login is ever logged.
import { invokeCommand, isDesktopShell } from '@/native/shell'
import { APP_KEYS, appStorage } from '@/services/storage/appStorage'

const TAG = '[rememberLoginVault]'

// {email, password} or null: a non-blank identifier (trimmed) and a non-empty
// password (kept exactly).
export function acceptRememberedLogin(value) {
  if (!value || typeof value !== 'object' || Array.isArray(value)) return null
  const { email, password } = value
  if (typeof email !== 'string' || typeof password !== 'string') return null
  const trimmed = email.trim()
  if (!trimmed || !password) return null
  return { email: trimmed, password }
}

const toText = (login) => JSON.stringify({ email: login.email, password: login.password })

function parseCopy(text) {
  if (typeof text !== 'string') return null
  try {
    return acceptRememberedLogin(JSON.parse(text))
  } catch {
    return null
  }
}

export async function saveRememberedLogin(identifier, password) {
  const login = { email: String(identifier ?? '').trim(), password: String(password ?? '') }
  await appStorage.write(APP_KEYS.rememberedLogin, toText(login)).catch(() => {})
  if (!isDesktopShell()) return
  try {
    await invokeCommand('save_login_remember', login)
  } catch (error) {
    console.warn(
      `${TAG} Keyring/OS secret store không lưu được; vẫn giữ bản trong DB mã hóa.`,
      error,
    )
  }
}

export async function loadRememberedLogin() {
  const copy = parseCopy(await appStorage.read(APP_KEYS.rememberedLogin).catch(() => null))
  if (copy) return copy
  if (!isDesktopShell()) return null
  let reply
  try {
    reply = await invokeCommand('load_login_remember', {})
  } catch (error) {
    console.warn(`${TAG} Không đọc được OS secret store, thử DB mã hóa.`, error)
    return null
  }
  const login = acceptRememberedLogin(reply)
  if (!login) return null
  await appStorage.write(APP_KEYS.rememberedLogin, toText(login)).catch(() => {})
  return login
}

export async function clearRememberedLogin() {
  if (isDesktopShell()) {
    try {
      await invokeCommand('clear_login_remember', {})
    } catch (error) {
      console.warn(`${TAG} clear keyring không thành công.`, error)
    }
  }
  await appStorage.remove(APP_KEYS.rememberedLogin).catch(() => {})
}
