import { defineStore } from 'pinia'

// The home catalogue's choices, kept while the lesson viewer is open.
export const useHomeCatalogUi = defineStore('homeCatalogUi', {
  state: () => ({ snapshot: null }),
  actions: {
    saveSnapshot(record) {
      this.snapshot = { ...record }
    },
  },
})
