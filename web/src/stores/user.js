import { defineStore } from 'pinia'
import { api, refreshPath } from '@/services/api/endpoints'
import {
  getApiBaseUrl,
  isOffline,
  logRequestFailure,
  platformFetch,
  refreshSessionShared,
  setSessionAccess,
} from '@/services/api/http'
import { describeApiError } from '@/services/api/apiErrors'
import { APP_KEYS, appStorage } from '@/services/storage/appStorage'
import { endLoginSession } from '@/services/tracking'

export const EXPIRY_MARGIN_MS = 60_000

export function readTokenClaims(token) {
  try {
    const pieces = String(token ?? '').split('.')
    if (pieces.length < 2) return null
    let b64 = pieces[1].replace(/-/g, '+').replace(/_/g, '/')
    while (b64.length % 4 !== 0) b64 += '='
    const claims = JSON.parse(atob(b64))
    return claims && typeof claims === 'object' && !Array.isArray(claims) ? claims : null
  } catch {
    return null
  }
}

function tokenExpiryMs(token) {
  const exp = readTokenClaims(token)?.exp
  return typeof exp === 'number' ? exp * 1000 : null
}

function isExpired(token, storedExpiry) {
  if (!token) return true
  const effective = storedExpiry ?? tokenExpiryMs(token)
  if (effective === null || effective === undefined) return false
  return Date.now() >= effective - EXPIRY_MARGIN_MS
}

function parseRecord(text) {
  if (typeof text !== 'string') return null
  try {
    const record = JSON.parse(text)
    if (!record || typeof record !== 'object') return null
    if (record.v !== 1 || typeof record.accessToken !== 'string' || !record.accessToken) return null
    return record
  } catch {
    return null
  }
}

export const useUserStore = defineStore('userStore', {
  state: () => ({
    accessToken: null,
    refreshToken: null,
    offlineToken: null,
    tokenType: null,
    accessExpiresAt: null,
    refreshExpiresAt: null,
    persistSession: true,
    sessionBootstrapped: false,
    user: null,
    pendingMoDauModal: false,
    bootstrapPromise: null,
  }),
  getters: {
    hasValidSession(state) {
      if (!state.accessToken) return false
      if (!isExpired(state.accessToken, state.accessExpiresAt)) return true
      return Boolean(state.refreshToken) && !isExpired(state.refreshToken, state.refreshExpiresAt)
    },
    isAuthenticated() {
      return this.hasValidSession
    },
    getAccessToken: (state) => state.accessToken,
    profile: (state) => state.user,
  },
  actions: {
    isAccessExpired() {
      return isExpired(this.accessToken, this.accessExpiresAt)
    },
    isRefreshExpired() {
      return isExpired(this.refreshToken, this.refreshExpiresAt)
    },
    canRefresh() {
      return Boolean(this.refreshToken) && !this.isRefreshExpired()
    },
    effectiveAccessExpiryMs() {
      return this.accessExpiresAt ?? tokenExpiryMs(this.accessToken)
    },
    effectiveRefreshExpiryMs() {
      return this.refreshExpiresAt ?? tokenExpiryMs(this.refreshToken)
    },

    async hydrateFromDisk() {
      const record = parseRecord(await appStorage.read(APP_KEYS.session))
      if (!record || record.persistSession !== true) return
      this.accessToken = record.accessToken
      this.refreshToken = record.refreshToken ?? null
      this.offlineToken = record.offlineToken ?? null
      this.tokenType = record.tokenType ?? 'Bearer'
      this.accessExpiresAt = record.accessExpiresAt ?? null
      this.refreshExpiresAt = record.refreshExpiresAt ?? null
      this.persistSession = true
    },

    applyTokenPair(reply, persist) {
      const access = reply?.access_token
      if (typeof access !== 'string' || !access) return false
      const now = Date.now()
      const accessIn = reply.access_expires_in
      const refresh =
        typeof reply.refresh_token === 'string' && reply.refresh_token ? reply.refresh_token : null
      let refreshExpiresAt = null
      if (refresh) {
        refreshExpiresAt =
          reply.refresh_expires_in !== undefined && reply.refresh_expires_in !== null
            ? now + Number(reply.refresh_expires_in) * 1000
            : tokenExpiryMs(refresh)
      }
      this.accessToken = access
      this.refreshToken = refresh
      this.offlineToken = reply.offline_token ?? null
      this.tokenType = reply.token_type || 'Bearer'
      this.accessExpiresAt =
        accessIn !== undefined && accessIn !== null
          ? now + Number(accessIn) * 1000
          : tokenExpiryMs(access)
      this.refreshExpiresAt = refreshExpiresAt
      this.persistSession = Boolean(persist)
      if (persist) {
        const record = {
          v: 1,
          accessToken: this.accessToken,
          refreshToken: this.refreshToken,
          offlineToken: this.offlineToken,
          tokenType: this.tokenType,
          accessExpiresAt: this.accessExpiresAt,
          refreshExpiresAt: this.refreshExpiresAt,
          persistSession: true,
        }
        appStorage.write(APP_KEYS.session, JSON.stringify(record)).catch(() => {})
      } else {
        appStorage.remove(APP_KEYS.session).catch(() => {})
      }
      return true
    },

    clear() {
      this.accessToken = null
      this.refreshToken = null
      this.offlineToken = null
      this.tokenType = null
      this.accessExpiresAt = null
      this.refreshExpiresAt = null
      this.user = null
      this.pendingMoDauModal = false
      this.persistSession = true
      appStorage.remove(APP_KEYS.session).catch(() => {})
    },

    async refreshAccessToken() {
      if (!this.refreshToken) return false
      const url = `${getApiBaseUrl()}${refreshPath}`
      let response
      try {
        response = await platformFetch(url, {
          method: 'POST',
          headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify({ refresh_token: this.refreshToken }),
        })
      } catch (error) {
        logRequestFailure(url, error)
        return false
      }
      if (response.status === 401) {
        if (!isOffline()) this.clear()
        return false
      }
      if (response.status !== 200) return false
      try {
        const body = await response.json()
        const data = body?.data
        if (!data?.access_token) return false
        return this.applyTokenPair(data, this.persistSession)
      } catch (error) {
        logRequestFailure(url, error)
        return false
      }
    },

    async fetchProfile() {
      if (!this.accessToken) {
        this.user = null
        return { ok: false, message: 'Chưa đăng nhập.' }
      }
      const result = await api.getMe()
      if (result.status === 200) {
        this.user = result.data?.data ?? null
        return { ok: true }
      }
      this.user = null
      const outcome = {
        ok: false,
        message: describeApiError(result.data, result.status, { context: 'default' }),
      }
      if (result.status === 401) outcome.unauthorized = true
      return outcome
    },

    async performBootstrap() {
      let offline = isOffline()
      try {
        await this.hydrateFromDisk()
        if (!this.accessToken) {
          this.user = null
          return
        }
        offline = isOffline()
        if (!offline && this.isAccessExpired() && this.canRefresh()) {
          // Shares the page's one refresh slot with apiRequest.
          await refreshSessionShared()
        }
        if (!this.hasValidSession) {
          this.clear()
          return
        }
        if (!offline) {
          const outcome = await this.fetchProfile()
          if (!outcome.ok && outcome.unauthorized) this.clear()
        }
      } catch {
        if (!offline) this.clear()
      } finally {
        this.sessionBootstrapped = true
      }
    },

    async bootstrapOnce() {
      if (this.sessionBootstrapped) return
      if (!this.bootstrapPromise) {
        this.bootstrapPromise = this.performBootstrap().finally(() => {
          this.bootstrapPromise = null
        })
      }
      await this.bootstrapPromise
    },

    async logout() {
      await endLoginSession('logout')
      if (this.refreshToken) {
        await api.logout({ refresh_token: this.refreshToken })
      }
      this.clear()
    },

    consumePendingMoDauModal() {
      if (!this.pendingMoDauModal) return false
      this.pendingMoDauModal = false
      return true
    },
  },
})

// Connects the store to apiRequest's bearer token and shared refresh.
export function connectUserStore(store = useUserStore()) {
  setSessionAccess({
    getAccessToken: () => store.accessToken,
    hasValidSession: () => store.hasValidSession,
    refresh: () => store.refreshAccessToken(),
  })
  return store
}
