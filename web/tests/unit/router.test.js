import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createMemoryHistory, createRouter } from 'vue-router'
import { createAppRouter, installGuards, routes, safeRedirectTarget } from '@/router'
import { useSplashStore } from '@/stores/splash'
import { useUserStore } from '@/stores/user'

let user
let splash

beforeEach(() => {
  setActivePinia(createPinia())
  user = useUserStore()
  splash = useSplashStore()
  vi.stubGlobal('requestAnimationFrame', (fn) => setTimeout(fn, 0))
})

function signedIn(valid) {
  user.$patch({ sessionBootstrapped: true, accessToken: valid ? 'tok' : null })
}

async function start(path) {
  const router = createAppRouter(createMemoryHistory())
  await router.push(path)
  return router
}

describe('route guards', () => {
  it.each([
    ['/ without a session', false, '/', '/login?redirect=/home'],
    ['/ with a session', true, '/', '/home'],
    [
      '/danhgia without a session',
      false,
      '/danhgia?lesson_id=5',
      '/login?redirect=/danhgia?lesson_id%3D5',
    ],
    ['lesson viewer without a session', false, '/menu-info/42', '/menu-info/42'],
    ['login with a session, foreign redirect', true, '/login?redirect=//elsewhere', '/home'],
    [
      'login with a session, own redirect',
      true,
      '/login?redirect=%2Fdanhgia%3Flesson_id%3D5',
      '/danhgia?lesson_id=5',
    ],
    ['register with a session', true, '/register', '/home'],
    ['register without a session', false, '/register', '/register'],
  ])('%s', async (_name, valid, path, expected) => {
    signedIn(valid)
    const router = await start(path)
    expect(decodeURIComponent(router.currentRoute.value.fullPath)).toBe(
      decodeURIComponent(expected),
    )
  })

  // A stored token is not a session: it counts only while one of the pair lasts.
  it.each([
    ['the access token lasts', { access: 1, refresh: -1 }, '/home'],
    ['only the refresh token lasts', { access: -1, refresh: 1 }, '/home'],
    ['both tokens have run out', { access: -1, refresh: -1 }, '/login'],
    ['the access token ran out and there is no refresh token', { access: -1 }, '/login'],
  ])('a signed-in route when %s', async (_name, lasts, expected) => {
    const at = (sign) => (sign === undefined ? null : Date.now() + sign * 3_600_000)
    user.$patch({
      sessionBootstrapped: true,
      accessToken: 'tok',
      refreshToken: lasts.refresh === undefined ? null : 'ref',
      accessExpiresAt: at(lasts.access),
      refreshExpiresAt: at(lasts.refresh),
    })
    const router = await start('/home')
    expect(router.currentRoute.value.path).toBe(expected)
  })

  it('waits for the session bootstrap before deciding', async () => {
    let finish
    user.performBootstrap = vi.fn(
      () =>
        new Promise((resolve) => {
          finish = () => {
            user.$patch({ accessToken: 'tok', sessionBootstrapped: true })
            resolve()
          }
        }),
    )
    const router = createAppRouter(createMemoryHistory())
    const navigation = router.push('/home')
    await vi.waitFor(() => expect(finish).toBeTypeOf('function'))
    finish()
    await navigation
    expect(router.currentRoute.value.path).toBe('/home')
  })

  it('covers a change of path but not a change of query', async () => {
    vi.useFakeTimers()
    try {
      signedIn(true)
      splash.$patch({
        routeTransitionsEnabled: true,
        awaitingFirstLaunchClick: false,
        deferRouteView: false,
        visible: false,
      })
      const router = createAppRouter(createMemoryHistory())
      const first = router.push('/home?view=contact')
      await vi.advanceTimersByTimeAsync(1200)
      await first
      const cover = vi.spyOn(splash, 'beginNavigationCover')
      await router.push('/home?view=settings')
      expect(cover).not.toHaveBeenCalled()
      const second = router.push('/menu-info/3')
      await vi.advanceTimersByTimeAsync(0)
      expect(cover).toHaveBeenCalledTimes(1)
      expect(splash.visible).toBe(true)
      await vi.advanceTimersByTimeAsync(1200)
      await second
      await vi.advanceTimersByTimeAsync(1280 + 550)
      expect(splash.visible).toBe(false)
    } finally {
      vi.useRealTimers()
    }
  })

  it('opens the cover again when a screen cannot be loaded', async () => {
    vi.useFakeTimers()
    try {
      signedIn(true)
      splash.$patch({
        routeTransitionsEnabled: true,
        awaitingFirstLaunchClick: false,
        deferRouteView: false,
        visible: false,
      })
      const router = installGuards(
        createRouter({
          history: createMemoryHistory(),
          routes: [
            ...routes,
            { path: '/broken', component: () => Promise.reject(new Error('chunk failed')) },
          ],
        }),
      )
      const first = router.push('/menu-info/3')
      await vi.advanceTimersByTimeAsync(1200)
      await first
      await vi.advanceTimersByTimeAsync(1280 + 550)
      expect(splash.visible).toBe(false)
      const failed = router.push('/broken').catch((error) => error)
      await vi.advanceTimersByTimeAsync(1200)
      expect((await failed).message).toBe('chunk failed')
      expect(splash.visible).toBe(true)
      await vi.advanceTimersByTimeAsync(1280 + 550)
      expect(splash.visible).toBe(false)
      expect(router.currentRoute.value.path).toBe('/menu-info/3')
    } finally {
      vi.useRealTimers()
    }
  })

  it.each([
    ['is cancelled', '/menu-info/3', 1100],
    ['fails to load its screen', '/slow-broken', 1300],
  ])(
    'leaves the cover to a newer navigation when the one it replaced %s',
    async (_name, firstPath, replaceAt) => {
      vi.useFakeTimers()
      try {
        signedIn(true)
        splash.$patch({
          routeTransitionsEnabled: true,
          awaitingFirstLaunchClick: false,
          deferRouteView: false,
          visible: false,
        })
        const slowBroken = () =>
          new Promise((_, reject) => setTimeout(() => reject(new Error('chunk failed')), 400))
        const router = installGuards(
          createRouter({
            history: createMemoryHistory(),
            routes: [...routes, { path: '/slow-broken', component: slowBroken }],
          }),
        )
        const home = router.push('/home')
        await vi.advanceTimersByTimeAsync(1200)
        await home
        await vi.advanceTimersByTimeAsync(1280 + 550)
        expect(splash.visible).toBe(false)

        const first = router.push(firstPath).catch((error) => error)
        await vi.advanceTimersByTimeAsync(replaceAt)
        // The session ran out meanwhile: the page is sent to the login screen.
        user.$patch({ accessToken: null })
        const toLogin = router.push({ name: 'login', query: { redirect: firstPath } })
        // The replaced navigation ends during the newer one's wait, which
        // must stay covered to its end.
        await vi.advanceTimersByTimeAsync(1200 - 10)
        expect(await first).toBeTruthy()
        expect(splash.visible).toBe(true)
        await vi.advanceTimersByTimeAsync(10)
        await toLogin
        expect(router.currentRoute.value.path).toBe('/login')
        await vi.advanceTimersByTimeAsync(1280 + 550)
        expect(splash.visible).toBe(false)
      } finally {
        vi.useRealTimers()
      }
    },
  )

  it.each([
    ['/home', '/home'],
    ['//evil.example', null],
    ['https://evil.example', null],
    [['/a', '/b'], null],
    [undefined, null],
  ])('redirect target %j', (value, expected) => {
    expect(safeRedirectTarget(value)).toBe(expected)
  })
})
