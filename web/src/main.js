import { createPinia } from 'pinia'
import { createApp } from 'vue'
import App from './App.vue'
import { retireBootSplash } from './bootSplash'
import { isDesktopShell } from './native/shell'
import { router } from './router'
import { setLoginNavigator } from './services/api/http'
import { startAnalytics } from './services/analytics'
import { loadPendingQueues } from './services/pendingQueues'
import { migrateAppSettingsOnce } from './services/storage/appStorage'
import { migrateCatalogCacheOnce } from './services/storage/offlineCatalog'
import { useSettingsStore } from './stores/settings'
import { connectUserStore } from './stores/user'
import './styles/main.css'

async function main() {
  const app = createApp(App)
  const pinia = createPinia()
  app.use(pinia)
  connectUserStore()
  setLoginNavigator(() => router.replace({ name: 'login' }))
  app.use(router)

  if (isDesktopShell()) {
    await migrateCatalogCacheOnce()
    await migrateAppSettingsOnce()
  }
  try {
    await loadPendingQueues()
  } catch (error) {
    console.warn('[boot] pending queues could not be loaded', error)
  }

  try {
    await useSettingsStore().hydrate()
  } catch (error) {
    // A failed window operation must not keep the page from mounting.
    console.warn('[settingsStore] hydrate failed', error)
  }

  startAnalytics().catch(() => {})
  app.mount('#app')
  retireBootSplash()
}

main()
