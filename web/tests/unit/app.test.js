import { mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createMemoryHistory } from 'vue-router'
import App from '@/App.vue'
import { appConfig } from '@/config'
import { createAppRouter } from '@/router'
import * as tracking from '@/services/tracking'
import { useSettingsStore } from '@/stores/settings'
import { useSplashStore } from '@/stores/splash'
import { useUserStore } from '@/stores/user'

let pinia
let wrapper

beforeEach(() => {
  vi.useFakeTimers({
    toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'performance', 'Date'],
  })
  pinia = createPinia()
  setActivePinia(pinia)
  appConfig.apiBaseUrl = 'http://api.test'
  vi.stubGlobal(
    'fetch',
    vi.fn(async () => new Response('{}', { status: 404 })),
  )
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  vi.useRealTimers()
  vi.unstubAllGlobals()
  document.body.innerHTML = ''
})

async function mountApp({ signedIn, trackingMs }) {
  useUserStore().$patch({ sessionBootstrapped: true, accessToken: signedIn ? 'tok' : null })
  const startTracking = vi
    .spyOn(tracking, 'startLoginSession')
    .mockImplementation(() => new Promise((resolve) => setTimeout(resolve, trackingMs)))
  const finish = vi.spyOn(useSplashStore(), 'finishBootstrap')
  const router = createAppRouter(createMemoryHistory())
  await router.push('/')
  wrapper = mount(App, { global: { plugins: [pinia, router] }, attachTo: document.body })
  return { router, startTracking, finish }
}

describe('App start-up', () => {
  it.each([
    ['tracking that ends after 100 ms: hand-over at 900 ms', true, 100, 900],
    ['tracking of 1500 ms: hand-over when it ends', true, 1500, 1500],
    ['signed out, no tracking: hand-over at 900 ms', false, 100, 900],
  ])('%s', async (_name, signedIn, trackingMs, handOverMs) => {
    const { startTracking, finish } = await mountApp({ signedIn, trackingMs })
    await vi.advanceTimersByTimeAsync(0)
    expect(startTracking).toHaveBeenCalledTimes(signedIn ? 1 : 0)
    await vi.advanceTimersByTimeAsync(handOverMs - 1)
    expect(finish).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(1)
    expect(finish).toHaveBeenCalledTimes(1)
    expect(useSplashStore().routeTransitionsEnabled).toBe(true)
  })

  it('clicks on clickable elements play the click sound until unmount', async () => {
    await mountApp({ signedIn: false, trackingMs: 0 })
    const play = vi.spyOn(useSettingsStore(), 'playClickSound').mockImplementation(() => {})
    document.body.insertAdjacentHTML(
      'beforeend',
      '<div class="cursor-pointer"><span id="inner">x</span></div><p id="plain">text</p>',
    )
    document.getElementById('inner').click()
    document.getElementById('plain').click()
    expect(play).toHaveBeenCalledTimes(1)
    wrapper.unmount()
    wrapper = null
    document.getElementById('inner').click()
    expect(play).toHaveBeenCalledTimes(1)
  })

  it('builds the first screen as the start-up splash begins to open, not once it has gone', async () => {
    await mountApp({ signedIn: false, trackingMs: 0 })
    await vi.advanceTimersByTimeAsync(1000)
    const screen = () => document.querySelector('[data-screen="login"]')
    expect(screen()).toBeNull()
    useSplashStore().openFirstLaunch()
    await vi.advanceTimersByTimeAsync(0)
    expect(screen()).not.toBeNull()
    expect(document.querySelector('[data-testid="splash"]')).not.toBeNull()
  })
})
