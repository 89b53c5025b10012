import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { useSplashStore } from '@/stores/splash'

beforeEach(() => {
  setActivePinia(createPinia())
  vi.useFakeTimers()
  vi.setSystemTime(new Date('2026-03-01T08:00:00Z'))
})
afterEach(() => vi.useRealTimers())

function running() {
  const splash = useSplashStore()
  splash.openFirstLaunch()
  splash.releaseDeferredRouteView()
  return splash
}

describe('splash store', () => {
  it('opens the start-up splash only once', () => {
    const splash = useSplashStore()
    splash.openFirstLaunch()
    splash.visible = true
    splash.openFirstLaunch()
    expect(splash.visible).toBe(true)
    expect(splash.$state).toMatchObject({
      firstLaunchOpened: true,
      awaitingFirstLaunchClick: false,
    })
  })

  it('finishBootstrap after an early opening only enables transitions', () => {
    const splash = useSplashStore()
    splash.openFirstLaunch()
    splash.finishBootstrap()
    expect(splash.$state).toMatchObject({
      visible: false,
      deferRouteView: true,
      routeTransitionsEnabled: true,
    })
  })

  it.each([
    [1250, 30 + 550],
    [2000, 550],
  ])(
    'a covered navigation ending %i ms after its cover opens it %i ms later',
    async (after, delay) => {
      const splash = running()
      const covering = splash.beginNavigationCover()
      expect(splash.visible).toBe(true)
      await vi.advanceTimersByTimeAsync(1200)
      await covering
      vi.advanceTimersByTime(after - 1200)
      splash.onRouteAfter()
      vi.advanceTimersByTime(delay - 1)
      expect(splash.visible).toBe(true)
      vi.advanceTimersByTime(1)
      expect(splash.visible).toBe(false)
    },
  )

  it('does not open before the start-up splash was opened', () => {
    const splash = useSplashStore()
    splash.finishBootstrap()
    splash.onRouteAfter()
    vi.advanceTimersByTime(10_000)
    expect(splash.visible).toBe(true)
  })

  it('a new navigation while the cover waits to open keeps it closed', async () => {
    const splash = running()
    splash.onRouteBefore()
    splash.onRouteAfter()
    vi.advanceTimersByTime(1000)
    splash.onRouteBefore()
    vi.advanceTimersByTime(10_000)
    expect(splash.visible).toBe(true)
  })

  it('a redirect inside the opening slide does not lock the splash', async () => {
    const splash = useSplashStore()
    splash.finishBootstrap()
    splash.openFirstLaunch() // the view starts sliding away; `closed` would come 1300 ms later
    vi.advanceTimersByTime(600)
    // A navigation arrives before `closed`: the view cancels its leave and
    // never reports `closed`.
    const covering = splash.beginNavigationCover()
    expect(splash.deferRouteView).toBe(false)
    await vi.advanceTimersByTimeAsync(1200)
    await covering
    splash.onRouteAfter()
    vi.advanceTimersByTime(1280 + 550)
    expect(splash.visible).toBe(false)
  })

  it('resetAfterLogout puts the store into the running state', () => {
    const splash = useSplashStore()
    splash.resetAfterLogout()
    expect(splash.$state).toMatchObject({
      visible: false,
      deferRouteView: false,
      awaitingFirstLaunchClick: false,
      firstLaunchOpened: true,
      routeTransitionsEnabled: true,
      coverStartedAt: 0,
    })
  })
})
