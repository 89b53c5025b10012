import { defineStore } from 'pinia'

export const DEFAULT_TOAST_MS = 4000

export const useNotification = defineStore('notification', {
  state: () => ({
    visible: false,
    message: '',
    duration: DEFAULT_TOAST_MS,
    hideTimer: null,
  }),
  actions: {
    show(message, options = {}) {
      this.clearHideTimer()
      const text = typeof message === 'string' ? message.trim() : ''
      this.message = text
      if (!text) {
        // An empty toast must not linger with nothing to click away.
        this.visible = false
        return
      }
      const given = options?.duration
      this.duration =
        given === undefined || given === null || !Number.isFinite(Number(given))
          ? DEFAULT_TOAST_MS
          : Number(given)
      this.visible = true
      if (this.duration > 0) {
        this.hideTimer = setTimeout(() => this.hide(), this.duration)
      }
    },
    hide() {
      this.clearHideTimer()
      this.visible = false
    },
    clearHideTimer() {
      if (this.hideTimer !== null) {
        clearTimeout(this.hideTimer)
        this.hideTimer = null
      }
    },
  },
})
