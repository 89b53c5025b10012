import { defineStore } from 'pinia'
import { toRaw } from 'vue'
import { tokenExpiryMs } from '@/services/auth/tokenClaims'
import { api, requestTokenRefresh } from '@/services/api/endpoints'
import { isOffline, refreshSessionShared, setSessionAccess } from '@/services/api/http'
import { describeApiError } from '@/services/api/apiErrors'
import { SESSION_MESSAGES } from '@/messages'
import { checkPhone } from '@/services/validators'
import {
  deleteSessionRecord,
  readSessionRecord,
  writeSessionRecord,
} from '@/services/storage/sessionRecord'
import { endLoginSession, startLoginSession } from '@/services/tracking'

export const EXPIRY_MARGIN_MS = 60_000

const isSet = (value) => value !== undefined && value !== null

function isExpired(token, storedExpiry) {
  if (!token) return true
  const effective = storedExpiry ?? tokenExpiryMs(token)
  if (effective === null || effective === undefined) return false
  return Date.now() >= effective - EXPIRY_MARGIN_MS
}

// Read anew at every use: a cached getter would never notice that time passed.
function sessionIsValid(state) {
  if (!state.accessToken) return false
  if (!isExpired(state.accessToken, state.accessExpiresAt)) return true
  return Boolean(state.refreshToken) && !isExpired(state.refreshToken, state.refreshExpiresAt)
}

// What nobody signed in leaves: at the start, and after every sign-out.
const signedOut = () => ({
  accessToken: null,
  refreshToken: null,
  offlineToken: null,
  tokenType: null,
  accessExpiresAt: null,
  refreshExpiresAt: null,
  persistSession: true,
  user: null,
  pendingMoDauModal: false,
})

const useUserStoreDefinition = defineStore('userStore', {
  state: () => ({ ...signedOut(), sessionBootstrapped: false, bootstrapPromise: null }),
  getters: {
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
      return this.refreshToken ? (this.refreshExpiresAt ?? tokenExpiryMs(this.refreshToken)) : null
    },

    async hydrateFromDisk() {
      const stored = await readSessionRecord()
      if (!stored) return
      this.$patch({ ...stored, persistSession: true })
    },

    applyTokenPair(reply, persist) {
      const access = reply?.access_token
      if (typeof access !== 'string' || !access) return false
      const now = Date.now()
      const refresh =
        typeof reply.refresh_token === 'string' && reply.refresh_token ? reply.refresh_token : null
      const accessExpiresAt = isSet(reply.access_expires_in)
        ? now + Number(reply.access_expires_in) * 1000
        : tokenExpiryMs(access)
      let refreshExpiresAt = null
      if (refresh) {
        refreshExpiresAt = isSet(reply.refresh_expires_in)
          ? now + Number(reply.refresh_expires_in) * 1000
          : tokenExpiryMs(refresh)
      }
      this.$patch({
        accessToken: access,
        refreshToken: refresh,
        offlineToken:
          typeof reply.offline_token === 'string' && reply.offline_token
            ? reply.offline_token
            : null,
        tokenType:
          typeof reply.token_type === 'string' && reply.token_type ? reply.token_type : 'Bearer',
        accessExpiresAt: Number.isFinite(accessExpiresAt) ? accessExpiresAt : null,
        refreshExpiresAt: Number.isFinite(refreshExpiresAt) ? refreshExpiresAt : null,
        persistSession: Boolean(persist),
      })
      if (persist) writeSessionRecord(this.$state)
      else deleteSessionRecord()
      return true
    },

    clear() {
      this.$patch(signedOut())
      deleteSessionRecord()
    },

    async refreshAccessToken() {
      if (!this.refreshToken) return false
      const { status, data } = await requestTokenRefresh(this.refreshToken)
      if (status === 401) {
        if (!isOffline()) this.clear()
        return false
      }
      if (status !== 200) return false
      const pair = data?.data
      if (!pair || typeof pair.access_token !== 'string' || !pair.access_token) return false
      return this.applyTokenPair(pair, this.persistSession)
    },

    async fetchProfile() {
      if (!this.accessToken) {
        this.user = null
        return { ok: false, message: SESSION_MESSAGES.notSignedIn }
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

    async authorizeWithTokens(reply, persist) {
      if (!this.applyTokenPair(reply, persist)) {
        return { ok: false, message: SESSION_MESSAGES.missingAccessToken }
      }
      return this.fetchProfile()
    },

    async loginWithPassword(identifier, password) {
      const id = String(identifier ?? '').trim()
      const body = { password: String(password ?? '') }
      if (id.includes('@')) {
        body.email = id.toLowerCase()
      } else {
        const phone = checkPhone(id)
        if (!phone.ok) return { ok: false, message: phone.message }
        body.phone = phone.phone
      }
      const result = await api.login(body)
      if (result.status !== 200) {
        return {
          ok: false,
          message: describeApiError(result.data, result.status, { context: 'login' }),
        }
      }
      const outcome = await this.authorizeWithTokens(result.data?.data, true)
      if (outcome.ok) {
        await startLoginSession()
        this.pendingMoDauModal = true
      }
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
          // The page's one refresh slot, shared with apiRequest: two refreshes
          // of one single-use refresh token would sign the user out.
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
      } catch (error) {
        console.warn('[userStore] session check failed', error)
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

const CLOCK_GETTERS = Symbol('userStoreClockGetters')

// `hasValidSession` (and its other name `isAuthenticated`) are getters that
// read the clock at every use. A store getter is a cached computed value and
// would keep answering true long after the token ran out, so these two are
// plain accessors on the store; they still track the token fields they read.
function installClockGetters(store) {
  const raw = toRaw(store)
  if (raw[CLOCK_GETTERS]) return store
  const getter = {
    get() {
      return sessionIsValid(this)
    },
    enumerable: true,
    configurable: true,
  }
  Object.defineProperty(raw, 'hasValidSession', getter)
  Object.defineProperty(raw, 'isAuthenticated', getter)
  Object.defineProperty(raw, CLOCK_GETTERS, { value: true })
  return store
}

export function useUserStore(pinia, hot) {
  return installClockGetters(useUserStoreDefinition(pinia, hot))
}
useUserStore.$id = useUserStoreDefinition.$id

// Connects the store to apiRequest's bearer token and shared refresh.
export function connectUserStore(store = useUserStore()) {
  setSessionAccess({
    getAccessToken: () => store.accessToken,
    hasValidSession: () => store.hasValidSession,
    refresh: () => store.refreshAccessToken(),
  })
  return store
}
