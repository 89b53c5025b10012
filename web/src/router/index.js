import { nextTick } from 'vue'
import {
  createRouter,
  createWebHistory,
  isNavigationFailure,
  NavigationFailureType,
} from 'vue-router'
import { useSplashStore } from '@/stores/splash'
import { useUserStore } from '@/stores/user'

export const routes = [
  { path: '/', redirect: '/home' },
  {
    path: '/login',
    name: 'login',
    component: () => import('@/views/DangNhap.vue'),
    meta: { guestOnly: true },
  },
  {
    path: '/register',
    name: 'register',
    component: () => import('@/views/DangKy.vue'),
    meta: { guestOnly: true },
  },
  {
    path: '/home',
    name: 'home',
    component: () => import('@/views/Home.vue'),
    meta: { requiresAuth: true },
  },
  {
    path: '/danhgia',
    name: 'danhgia',
    component: () => import('@/views/DanhGia.vue'),
    meta: { requiresAuth: true },
  },
  {
    path: '/menu-info/:id',
    name: 'menu_info',
    component: () => import('@/views/MenuInfo.vue'),
    meta: { requiresAuth: false },
  },
]

// Only a path on this page: "/x" but never "//host".
export function safeRedirectTarget(value) {
  if (typeof value !== 'string') return null
  return value.startsWith('/') && !value.startsWith('//') ? value : null
}

export function installGuards(router) {
  // Which navigation reached the guards last: only its end may open the cover.
  let started = 0
  const startOrder = new WeakMap()
  router.beforeEach(async (to, from) => {
    startOrder.set(to, ++started)
    const splash = useSplashStore()
    const user = useUserStore()
    if (to.path !== from.path) await splash.beginNavigationCover()
    await user.bootstrapOnce()
    if (to.meta.requiresAuth && !user.hasValidSession) {
      return { name: 'login', replace: true, query: { redirect: to.fullPath } }
    }
    if (to.meta.guestOnly && user.hasValidSession) {
      const target = safeRedirectTarget(to.query.redirect)
      if (!target) return { name: 'home', replace: true }
      const { path, query, hash } = router.resolve(target)
      return { path, query, hash, replace: true }
    }
    return true
  })

  const openCoverLater = () => {
    nextTick(() => {
      requestAnimationFrame(() => useSplashStore().onRouteAfter())
    })
  }
  // A navigation cancelled by a newer one still gets this hook; the cover
  // belongs to the newer one, which may still be waiting or loading.
  router.afterEach((to, from, failure) => {
    if (isNavigationFailure(failure, NavigationFailureType.cancelled)) return
    openCoverLater()
  })
  // A navigation that fails outright (a screen's chunk that cannot be loaded,
  // offline in a browser) has no after-hook; without this the cover it
  // closed would stay closed for good. A failure of a navigation that a newer
  // one has replaced leaves the cover to the newer one.
  router.onError((error, to) => {
    if (startOrder.has(to) && startOrder.get(to) !== started) return
    openCoverLater()
  })
  return router
}

export function createAppRouter(history = createWebHistory()) {
  return installGuards(createRouter({ history, routes }))
}

export const router = createAppRouter()
