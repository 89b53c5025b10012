import { defineStore } from 'pinia'
import { ref, watch } from 'vue'
import { DISPLAY_RATIO_DEFAULT } from '@/messages'
import { currentWindow, isDesktopShell } from '@/native/shell'
import { api } from '@/services/api/endpoints'
import { isOffline } from '@/services/api/http'
import { APP_KEYS, appStorage } from '@/services/storage/appStorage'
import { router } from '@/router'
import { useUserStore } from './user'
import { parseJsonObject } from '@/services/jsonObject'
import { loadableServiceUrl } from '@/services/html/serviceUrls'

export const DISPLAY_RATIOS = Object.freeze([
  { name: DISPLAY_RATIO_DEFAULT, width: 1920, height: 1080 },
  { name: '4:3', width: 1440, height: 1080 },
  { name: '3:2', width: 1620, height: 1080 },
  { name: '16:9', width: 1920, height: 1080 },
  { name: '16:10', width: 1728, height: 1080 },
])

const DEFAULTS = Object.freeze({ musicVolume: 60, soundEnabled: true })

export function computeDisplayScale(ratioName, width, height) {
  const ratio = DISPLAY_RATIOS.find((r) => r.name === ratioName) ?? DISPLAY_RATIOS[0]
  const r = ratio.width / ratio.height
  if (!(width > 0) || !(height > 0)) return 1
  const o = Math.min(width / 1920, height / 1080)
  if (!(o > 0)) return 1
  const boxW = width / height > r ? height * r : width
  const boxH = width / height > r ? height : width / r
  const l = Math.min(boxW / 1920, boxH / 1080)
  return Math.min(1, l / o)
}

function clampVolume(value) {
  const n = Number(value)
  return Number.isFinite(n) ? Math.min(100, Math.max(0, n)) : DEFAULTS.musicVolume
}

// A stored record of the wrong shape must not leak into the page: each field
// is taken only when it has the right type.
export function parseSettingsRecord(text) {
  const record = parseJsonObject(text) ?? {}
  return {
    musicVolume:
      typeof record.musicVolume === 'number' && Number.isFinite(record.musicVolume)
        ? clampVolume(record.musicVolume)
        : DEFAULTS.musicVolume,
    soundEnabled:
      typeof record.soundEnabled === 'boolean' ? record.soundEnabled : DEFAULTS.soundEnabled,
    displayRatio:
      typeof record.displayRatio === 'string' ? record.displayRatio : DISPLAY_RATIO_DEFAULT,
  }
}

export const useSettingsStore = defineStore('settings', () => {
  const musicVolume = ref(DEFAULTS.musicVolume)
  const soundEnabled = ref(DEFAULTS.soundEnabled)
  const displayRatio = ref(DISPLAY_RATIO_DEFAULT)
  const bgImageUrl = ref(null)
  const bgMusicUrl = ref(null)
  const soundEffectUrl = ref(null)
  const teacherPermission = ref(false)

  let hydrated = false
  let musicPlayer = null
  let clickPlayer = null
  // What we gave each player: an element reports its source resolved and
  // percent-encoded, so comparing against that would reload (and restart) a
  // URL with blanks or accents on every change of volume or route.
  let musicSource = null
  let clickSource = null

  const userStore = useUserStore()

  function writeRecord() {
    return appStorage.write(
      APP_KEYS.settings,
      JSON.stringify({
        musicVolume: musicVolume.value,
        soundEnabled: soundEnabled.value,
        displayRatio: displayRatio.value,
      }),
    )
  }

  function applyDisplayScale() {
    const scale = computeDisplayScale(displayRatio.value, window.innerWidth, window.innerHeight)
    document.documentElement.style.setProperty('--app-display-scale', String(scale))
  }

  async function applyRatio() {
    applyDisplayScale()
    if (!isDesktopShell()) return
    if (!(await currentWindow.isFullscreen())) await currentWindow.setFullscreen(true)
    if (!(await currentWindow.isVisible())) {
      await currentWindow.show()
      await currentWindow.setFocus()
    }
  }

  function currentPath() {
    return router.currentRoute.value.path
  }

  function updateGlobalBgm() {
    const path = currentPath()
    const off =
      path.includes('/menu-info/') ||
      path === '/login' ||
      path === '/register' ||
      !userStore.hasValidSession ||
      !bgMusicUrl.value
    if (off) {
      if (musicPlayer) {
        musicPlayer.pause()
        musicPlayer.currentTime = 0
      }
      return
    }
    if (!musicPlayer) {
      musicPlayer = new Audio()
      musicPlayer.loop = true
    }
    if (musicSource !== bgMusicUrl.value) {
      musicSource = bgMusicUrl.value
      musicPlayer.src = musicSource
    }
    musicPlayer.volume = musicVolume.value / 100
    musicPlayer.muted = musicVolume.value === 0
    if (musicVolume.value > 0) {
      Promise.resolve(musicPlayer.play()).catch(() => {})
    } else {
      musicPlayer.pause()
    }
  }

  function playClickSound() {
    if (!soundEnabled.value || !soundEffectUrl.value) return
    try {
      if (!clickPlayer) clickPlayer = new Audio()
      if (clickSource !== soundEffectUrl.value) {
        clickSource = soundEffectUrl.value
        clickPlayer.src = clickSource
      }
      clickPlayer.volume = 1
      clickPlayer.muted = false
      clickPlayer.currentTime = 0
      Promise.resolve(clickPlayer.play()).catch((reason) => {
        console.warn('[settingsStore] Failed to play click sound:', reason)
      })
    } catch (error) {
      console.warn('[settingsStore] playClickSound error:', error)
    }
  }

  async function fetchGlobalSettings() {
    if (isOffline()) return
    try {
      const result = await api.getSettings()
      const data = result.data?.data
      if (result.status === 200 && data && typeof data === 'object') {
        // A picture or sound the page may not load counts as absent.
        bgImageUrl.value = loadableServiceUrl(data.background_image_url)
        bgMusicUrl.value = loadableServiceUrl(data.background_music_url)
        soundEffectUrl.value = loadableServiceUrl(data.sound_effect_url)
        teacherPermission.value = data.teacher_permission === true
        updateGlobalBgm()
      }
    } catch (error) {
      console.warn('[settingsStore] fetchGlobalSettings failed', error)
    }
  }

  async function hydrate() {
    if (hydrated) return
    const record = parseSettingsRecord(await appStorage.read(APP_KEYS.settings))
    musicVolume.value = record.musicVolume
    soundEnabled.value = record.soundEnabled
    // Each run starts at the default ratio, whatever was stored.
    displayRatio.value = DISPLAY_RATIO_DEFAULT
    hydrated = true
    try {
      await writeRecord()
    } catch (error) {
      console.warn('[settingsStore] write failed', error)
    }
    try {
      await applyRatio()
    } finally {
      window.addEventListener('resize', applyDisplayScale, { passive: true })
      await fetchGlobalSettings()
    }
  }

  async function selectRatio(name) {
    displayRatio.value = name
    await applyRatio()
  }

  watch([musicVolume, soundEnabled, displayRatio], () => {
    if (!hydrated) return
    writeRecord().catch((error) => console.warn('[settingsStore] write failed', error))
    updateGlobalBgm()
  })
  watch(() => router.currentRoute.value.path, updateGlobalBgm)
  watch(() => userStore.hasValidSession, updateGlobalBgm)

  return {
    musicVolume,
    soundEnabled,
    displayRatio,
    bgImageUrl,
    bgMusicUrl,
    soundEffectUrl,
    teacherPermission,
    hydrate,
    selectRatio,
    fetchGlobalSettings,
    updateGlobalBgm,
    playClickSound,
    isHydrated: () => hydrated,
  }
})
