import { fileURLToPath, URL } from 'node:url'
import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'
import tailwindcss from '@tailwindcss/vite'
import { bootSplashPlugin } from './bootSplashPlugin.js'
import { loadPageConfig } from './pageConfig.js'

// The program and the page read the same built-in settings file.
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
  plugins: [pageConfigPlugin(), bootSplashPlugin(), vue(), tailwindcss()],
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
