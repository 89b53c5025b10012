import { defineStore } from 'pinia'
import { UI_TEXT } from '@/messages'

function trimmedOr(value, fallback) {
  const text = typeof value === 'string' ? value.trim() : ''
  return text || fallback
}

export const useAlertDialog = defineStore('alertDialog', {
  state: () => ({
    visible: false,
    title: UI_TEXT.alertTitle,
    message: '',
    confirmLabel: UI_TEXT.alertConfirm,
    secondaryLabel: null,
    variant: 'default',
  }),
  actions: {
    show(message, options = {}) {
      const text = typeof message === 'string' ? message.trim() : ''
      if (!text) return
      this.message = text
      this.title = trimmedOr(options.title, UI_TEXT.alertTitle)
      this.confirmLabel = trimmedOr(options.confirmLabel, UI_TEXT.alertConfirm)
      this.secondaryLabel = trimmedOr(options.secondaryLabel, null)
      this.variant = options.variant === 'success' ? 'success' : 'default'
      secondaryActions.set(
        this.$id,
        typeof options.onSecondary === 'function' ? options.onSecondary : null,
      )
      this.visible = true
    },
    dismiss() {
      this.visible = false
      this.message = ''
      this.confirmLabel = UI_TEXT.alertConfirm
      this.secondaryLabel = null
      this.variant = 'default'
      secondaryActions.set(this.$id, null)
    },
    confirm() {
      this.dismiss()
    },
    runSecondary() {
      const action = secondaryActions.get(this.$id)
      this.dismiss()
      if (action) action()
    },
  },
})

// The second button's action is kept outside the reactive state.
const secondaryActions = new Map()
