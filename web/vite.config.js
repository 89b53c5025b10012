import { readFileSync } from 'node:fs'
import { fileURLToPath, URL } from 'node:url'
import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'
import tailwindcss from '@tailwindcss/vite'

const repoRoot = fileURLToPath(new URL('..', import.meta.url))

// The program and the page read the same built-in settings file.
export function loadPageConfig(env = process.env) {
  const settings = JSON.parse(readFileSync(`${repoRoot}config/settings.json`, 'utf8'))
  const profileName = env.VEYO_PROFILE || 'dev'
  const profile = settings.profiles[profileName]
  if (!profile) throw new Error(`unknown VEYO_PROFILE "${profileName}"`)

  let apiBaseUrl = profile.apiBaseUrl
  const override = env.VEYO_API_BASE_URL
  if (override) {
    // Tests serve the page from the stand-in service itself; a release build
    // only ever talks https to a real service.
    if (profileName === 'release' && !/^https:\/\//.test(override)) {
      throw new Error('VEYO_API_BASE_URL must be an https URL for the release profile')
    }
    apiBaseUrl = override
  }
  if (profileName === 'release' && !/^https:\/\//.test(apiBaseUrl)) {
    throw new Error('the release profile needs an https apiBaseUrl')
  }

  const analytics = profile.analytics || {}
  return {
    profile: profileName,
    productName: settings.product.name,
    version: settings.product.version,
    apiBaseUrl,
    analytics: {
      apiKey: analytics.apiKey || '',
      authDomain: analytics.authDomain || '',
      projectId: analytics.projectId || '',
      storageBucket: analytics.storageBucket || '',
      messagingSenderId: analytics.messagingSenderId || '',
      appId: analytics.appId || '',
      measurementId: analytics.measurementId || '',
    },
    support: profile.support || {},
  }
}

function pageConfigPlugin() {
  const id = 'virtual:veyo-config'
  const resolved = '\0' + id
  return {
    name: 'veyo-page-config',
    resolveId(source) {
      return source === id ? resolved : null
    },
    load(source) {
      if (source !== resolved) return null
      return `export default ${JSON.stringify(loadPageConfig())}`
    },
  }
}

export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  plugins: [pageConfigPlugin(), vue(), tailwindcss()],
  resolve: {
    alias: { '@': fileURLToPath(new URL('./src', import.meta.url)) },
  },
  server: { port: 3000, strictPort: true },
  build: {
    outDir: fileURLToPath(new URL('../dist', import.meta.url)),
    emptyOutDir: true,
    // Fonts and pictures must be files: the page's CSP admits no data: fonts
    // and no inline script.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    cssCodeSplit: true,
  },
  test: {
    environment: 'happy-dom',
    include: ['tests/unit/**/*.test.js'],
    restoreMocks: true,
    testTimeout: 20_000,
  },
})
