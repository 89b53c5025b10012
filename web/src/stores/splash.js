import { defineStore } from 'pinia'
import { nextTick } from 'vue'

export const SPLASH_TIMINGS = Object.freeze({
  minCoverMs: 1280,
  openDelayMs: 550,
  closeWaitMs: 1200,
  slideMs: 1200,
  closedReportMs: 1300,
  autoOpenMs: 5000,
})

function wait(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms))
}

export const useSplashStore = defineStore('splash', {
  state: () => ({
    visible: true,
    routeTransitionsEnabled: false,
    awaitingFirstLaunchClick: true,
    firstLaunchOpened: false,
    deferRouteView: true,
    coverStartedAt: 0,
    hideTimer: null,
  }),
  actions: {
    clearHideTimer() {
      if (this.hideTimer !== null) {
        clearTimeout(this.hideTimer)
        this.hideTimer = null
      }
    },
    finishBootstrap() {
      this.clearHideTimer()
      this.routeTransitionsEnabled = true
      if (!this.firstLaunchOpened) {
        this.coverStartedAt = 0
        this.deferRouteView = true
        this.visible = true
      }
    },
    openFirstLaunch() {
      if (this.firstLaunchOpened) return
      this.firstLaunchOpened = true
      this.awaitingFirstLaunchClick = false
      this.routeTransitionsEnabled = true
      this.clearHideTimer()
      this.coverStartedAt = 0
      this.visible = false
    },
    releaseDeferredRouteView() {
      this.deferRouteView = false
    },
    resetAfterLogout() {
      this.clearHideTimer()
      this.coverStartedAt = 0
      this.awaitingFirstLaunchClick = false
      this.firstLaunchOpened = true
      this.deferRouteView = false
      this.visible = false
      this.routeTransitionsEnabled = true
    },
    onRouteBefore() {
      if (!this.routeTransitionsEnabled) return
      this.clearHideTimer()
      // A cover asked for while the opened splash is still sliding away
      // cancels its `closed` report; release the route view here, or the
      // cover would wait for a screen that is never built.
      if (this.firstLaunchOpened && this.deferRouteView) this.deferRouteView = false
      if (!this.visible) this.coverStartedAt = Date.now()
      this.visible = true
    },
    async beginNavigationCover() {
      this.onRouteBefore()
      if (this.routeTransitionsEnabled) {
        await nextTick()
        await wait(SPLASH_TIMINGS.closeWaitMs)
      }
    },
    onRouteAfter() {
      if (!this.routeTransitionsEnabled || this.awaitingFirstLaunchClick || this.deferRouteView) {
        return
      }
      this.clearHideTimer()
      const elapsed =
        this.coverStartedAt === 0 ? SPLASH_TIMINGS.minCoverMs : Date.now() - this.coverStartedAt
      const delay = Math.max(0, SPLASH_TIMINGS.minCoverMs - elapsed) + SPLASH_TIMINGS.openDelayMs
      this.hideTimer = setTimeout(() => {
        this.hideTimer = null
        this.visible = false
      }, delay)
    },
  },
})
