import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { appConfig } from '@/config'
import { router } from '@/router'
import { resetAppStorageMemory } from '@/services/storage/appStorage'
import { computeDisplayScale, parseSettingsRecord, useSettingsStore } from '@/stores/settings'
import { useUserStore } from '@/stores/user'
import { installFakeShell, settingsHandlers } from '../support/fakeShell'

const KEY = 'veyo_desktop_settings_v1'

// Like a media element, it reports its source resolved and percent-encoded.
class FakeAudio {
  static instances = []
  #src = ''
  get src() {
    return this.#src
  }
  set src(value) {
    this.sourceSets += 1
    this.#src = value ? new URL(value).href : ''
  }
  constructor() {
    this.sourceSets = 0
    this.loop = false
    this.volume = 1
    this.muted = false
    this.currentTime = 5
    this.paused = true
    this.play = vi.fn(async () => {
      this.paused = false
    })
    this.pause = vi.fn(() => {
      this.paused = true
    })
    FakeAudio.instances.push(this)
  }
}

let fake
let fetchMock

function settingsReply(data) {
  return new Response(JSON.stringify({ data }), { status: 200 })
}

beforeEach(() => {
  setActivePinia(createPinia())
  resetAppStorageMemory()
  localStorage.clear()
  FakeAudio.instances = []
  vi.stubGlobal('Audio', FakeAudio)
  fetchMock = vi.fn(async () => settingsReply({}))
  vi.stubGlobal('fetch', fetchMock)
  appConfig.apiBaseUrl = 'http://api.test'
})

afterEach(() => {
  fake?.uninstall()
  fake = null
  vi.unstubAllGlobals()
  Object.defineProperty(navigator, 'onLine', { configurable: true, get: () => true })
})

describe('display scale', () => {
  it.each([
    ['Mặc định', 1920, 1080, 1],
    ['4:3', 1920, 1080, 0.75],
    ['3:2', 1920, 1080, 0.84375],
    ['16:9', 1920, 1080, 1],
    ['16:10', 1920, 1080, 0.9],
    ['4:3', 1920, 1200, 0.8333333],
    ['3:2', 1920, 1200, 0.9375],
    ['16:10', 1920, 1200, 1],
    ['4:3', 1280, 1024, 1],
    ['unknown', 1920, 1080, 1],
    ['4:3', 0, 1080, 1],
  ])('%s on %i x %i is %f', (ratio, w, h, scale) => {
    expect(computeDisplayScale(ratio, w, h)).toBeCloseTo(scale, 6)
  })
})

describe('settings record', () => {
  it.each([
    ['missing', null, { musicVolume: 60, soundEnabled: true }],
    ['not JSON', 'nope', { musicVolume: 60, soundEnabled: true }],
    ['JSON null', 'null', { musicVolume: 60, soundEnabled: true }],
    ['an array', '[1,2]', { musicVolume: 60, soundEnabled: true }],
    [
      'wrong field types',
      '{"musicVolume":"loud","soundEnabled":"yes"}',
      { musicVolume: 60, soundEnabled: true },
    ],
    [
      'out of range volume',
      '{"musicVolume":250,"soundEnabled":false}',
      { musicVolume: 100, soundEnabled: false },
    ],
    [
      'a good record',
      '{"musicVolume":30,"soundEnabled":false,"displayRatio":"4:3"}',
      { musicVolume: 30, soundEnabled: false },
    ],
  ])('%s', (_name, text, expected) => {
    expect(parseSettingsRecord(text)).toMatchObject(expected)
  })
})

describe('hydrate', () => {
  it('keeps volume and sound, resets the ratio and writes the record back', async () => {
    const { store, handlers } = settingsHandlers()
    store.set(KEY, '{"musicVolume":30,"soundEnabled":false,"displayRatio":"4:3"}')
    const window_ = { fullscreen: false, visible: false }
    fake = installFakeShell({
      ...handlers,
      'plugin:window|is_fullscreen': () => window_.fullscreen,
      'plugin:window|set_fullscreen': ({ value }) => void (window_.fullscreen = value),
      'plugin:window|is_visible': () => window_.visible,
      'plugin:window|show': () => void (window_.visible = true),
      'plugin:window|set_focus': () => null,
      'plugin:http|fetch': () => ({
        status: 200,
        headers: [],
        body: '{"data":{}}',
        bodyEncoding: 'utf8',
      }),
    })
    const settings = useSettingsStore()
    await settings.hydrate()
    expect(settings.musicVolume).toBe(30)
    expect(settings.soundEnabled).toBe(false)
    expect(settings.displayRatio).toBe('Mặc định')
    expect(JSON.parse(store.get(KEY))).toEqual({
      musicVolume: 30,
      soundEnabled: false,
      displayRatio: 'Mặc định',
    })
    expect(window_).toEqual({ fullscreen: true, visible: true })
    expect(fake.commandNames()).toContain('plugin:window|set_focus')
    await settings.hydrate()
    expect(fake.callsOf('get_app_setting')).toHaveLength(1)
  })

  it('writes the defaults over a record of the wrong shape', async () => {
    const { store, handlers } = settingsHandlers()
    store.set(KEY, '"just text"')
    fake = installFakeShell({
      ...handlers,
      'plugin:window|is_fullscreen': () => true,
      'plugin:window|is_visible': () => true,
      'plugin:http|fetch': () => ({ status: 500, headers: [], body: '', bodyEncoding: 'utf8' }),
    })
    const settings = useSettingsStore()
    await settings.hydrate()
    expect(JSON.parse(store.get(KEY))).toEqual({
      musicVolume: 60,
      soundEnabled: true,
      displayRatio: 'Mặc định',
    })
  })

  it('offline at start sends no settings request', async () => {
    Object.defineProperty(navigator, 'onLine', { configurable: true, get: () => false })
    const settings = useSettingsStore()
    await settings.hydrate()
    expect(fetchMock).not.toHaveBeenCalled()
    expect(settings.bgMusicUrl).toBeNull()
  })

  it('applies a ratio and follows window resizes', async () => {
    vi.stubGlobal('innerWidth', 1920)
    vi.stubGlobal('innerHeight', 1080)
    const settings = useSettingsStore()
    await settings.hydrate()
    await settings.selectRatio('4:3')
    const scale = () =>
      Number(document.documentElement.style.getPropertyValue('--app-display-scale'))
    expect(scale()).toBeCloseTo(0.75)
    vi.stubGlobal('innerHeight', 1200)
    window.dispatchEvent(new Event('resize'))
    expect(scale()).toBeCloseTo(0.8333333)
    await vi.waitFor(() => expect(JSON.parse(localStorage.getItem(KEY)).displayRatio).toBe('4:3'))
  })
})

describe('background music and click sound', () => {
  async function signedInOnHome(data) {
    const user = useUserStore()
    user.$patch({ accessToken: 'tok', sessionBootstrapped: true })
    fetchMock.mockResolvedValue(settingsReply(data))
    const settings = useSettingsStore()
    await router.push('/home')
    await settings.hydrate()
    return { settings, user }
  }

  it('plays by route, volume and session', async () => {
    const { settings, user } = await signedInOnHome({
      background_music_url: 'https://api.test/bgm.mp3',
    })
    const player = FakeAudio.instances[0]
    expect(player.loop).toBe(true)
    expect(player.src).toBe('https://api.test/bgm.mp3')
    expect(player.volume).toBe(0.6)
    expect(player.play).toHaveBeenCalled()

    settings.musicVolume = 0
    await vi.waitFor(() => expect(player.muted).toBe(true))
    expect(player.paused).toBe(true)
    settings.musicVolume = 50
    await vi.waitFor(() => expect(player.paused).toBe(false))
    expect(player.volume).toBe(0.5)

    await router.push('/menu-info/7')
    await vi.waitFor(() => expect(player.paused).toBe(true))
    expect(player.currentTime).toBe(0)
    await router.push('/home')
    await vi.waitFor(() => expect(player.paused).toBe(false))

    user.$patch({ accessToken: null })
    await vi.waitFor(() => expect(player.paused).toBe(true))
    expect(FakeAudio.instances).toHaveLength(1)
  })

  it('keeps playing a source whose URL has blanks and accents instead of reloading it', async () => {
    const { settings } = await signedInOnHome({
      background_music_url: 'https://api.test/nhạc nền.mp3',
      sound_effect_url: 'https://api.test/tiếng bấm.mp3',
    })
    const music = FakeAudio.instances[0]
    settings.musicVolume = 40
    await vi.waitFor(() => expect(music.volume).toBe(0.4))
    await router.push('/home?view=settings')
    settings.updateGlobalBgm()
    expect(music.sourceSets).toBe(1)

    settings.playClickSound()
    settings.playClickSound()
    const click = FakeAudio.instances[1]
    expect(click.sourceSets).toBe(1)
    expect(click.play).toHaveBeenCalledTimes(2)
  })

  it.each([
    'file:///home/u/Documents/x.wav',
    'asset://localhost/home/u/Documents/x.wav',
    'http://127.0.0.1:9/x.wav',
    'data:audio/wav;base64,AA',
    'https ://x/../../../home',
    'ht\u0001tps://api.test/x.wav',
    'https://127.0.0.1:631/x.wav',
    'https://localhost./x.wav',
  ])('loads no background, music or click sound from %j', async (url) => {
    const { settings } = await signedInOnHome({
      background_image_url: url,
      background_music_url: url,
      sound_effect_url: url,
    })
    settings.playClickSound()
    expect([settings.bgImageUrl, settings.bgMusicUrl, settings.soundEffectUrl]).toEqual([
      null,
      null,
      null,
    ])
    expect(FakeAudio.instances).toEqual([])
  })

  it('clicks only when enabled and a sound is set, reusing one player', async () => {
    const { settings } = await signedInOnHome({ sound_effect_url: 'https://api.test/click.mp3' })
    settings.playClickSound()
    settings.playClickSound()
    const clicks = FakeAudio.instances.filter((a) => a.src === 'https://api.test/click.mp3')
    expect(clicks).toHaveLength(1)
    expect(clicks[0].play).toHaveBeenCalledTimes(2)
    expect(clicks[0].currentTime).toBe(0)
    settings.soundEnabled = false
    settings.playClickSound()
    expect(clicks[0].play).toHaveBeenCalledTimes(2)
  })
})
