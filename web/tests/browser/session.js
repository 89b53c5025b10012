// A real session from the stand-in service, as the session record the page
// keeps under its app-setting key.
import { DEMO_LOGIN } from './harness.js'

export async function obtainSession(serviceUrl) {
  const response = await fetch(`${serviceUrl}/api/v1/auth/login`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ email: DEMO_LOGIN.email, password: DEMO_LOGIN.password }),
  })
  const body = await response.json()
  if (response.status !== 200 || !body?.data?.access_token) {
    throw new Error(`demo login failed with ${response.status}`)
  }
  const data = body.data
  const now = Date.now()
  return {
    v: 1,
    accessToken: data.access_token,
    refreshToken: data.refresh_token ?? null,
    offlineToken: data.offline_token ?? null,
    tokenType: data.token_type || 'Bearer',
    accessExpiresAt: data.access_expires_in ? now + data.access_expires_in * 1000 : null,
    refreshExpiresAt: data.refresh_expires_in ? now + data.refresh_expires_in * 1000 : null,
    persistSession: true,
  }
}
