// Shared set-up of the browser tests: the built page served by the stand-in
// service, and Debian's Chromium driven by playwright-core.
import { spawn } from 'node:child_process'
import { existsSync, mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { dirname, join, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { chromium } from 'playwright-core'

const here = dirname(fileURLToPath(import.meta.url))
export const webRoot = resolve(here, '../..')
export const repoRoot = resolve(webRoot, '..')
export const browserDist = join(webRoot, 'browser-dist')
// Screenshots refresh the committed pictures only when asked to.
export const screensDir = process.env.VEYO_UPDATE_SCREENS
  ? join(repoRoot, 'docs/screens')
  : join(webRoot, 'test-results/screens')
const standInServer = join(repoRoot, 'tools/stand-in-service/server.js')

// A demo account of the stand-in service.
export const DEMO_LOGIN = { email: 'giaovien@veyo.test', password: 'veyo1234' }

export async function startService() {
  if (!existsSync(standInServer))
    throw new Error(`the stand-in service is missing: ${standInServer}`)
  if (!existsSync(join(browserDist, 'index.html'))) {
    throw new Error(
      'build the page first: VEYO_API_BASE_URL=same-origin npm run build:browser-test',
    )
  }
  const child = spawn(
    process.execPath,
    [standInServer, '--port', '0', '--test-mode', '--static', browserDist],
    { stdio: ['ignore', 'pipe', 'inherit'] },
  )
  const url = await new Promise((resolveUrl, reject) => {
    let out = ''
    const timer = setTimeout(() => reject(new Error('stand-in service did not start')), 30_000)
    child.stdout.on('data', (chunk) => {
      out += chunk
      const match = out.match(/stand-in service listening on (http:\/\/127\.0\.0\.1:\d+)/)
      if (match) {
        clearTimeout(timer)
        resolveUrl(match[1])
      }
    })
    child.once('exit', (code) => reject(new Error(`stand-in service exited with ${code}`)))
  })
  child.stdout.resume()
  return {
    url,
    // The test-mode controls (`/__test__/...`): the answer's JSON, or null.
    async control(method, path, body) {
      const response = await fetch(`${url}${path}`, {
        method,
        headers: body ? { 'Content-Type': 'application/json' } : {},
        body: body ? JSON.stringify(body) : undefined,
      })
      const text = await response.text()
      return text ? JSON.parse(text) : null
    },
    close: () =>
      new Promise((done) => {
        if (child.exitCode !== null) return done()
        child.once('exit', () => done())
        child.kill('SIGTERM')
      }),
  }
}

export async function launchBrowser() {
  const userDataDir = mkdtempSync(join(tmpdir(), 'veyo-chromium-'))
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: process.env.CHROMIUM_PATH || '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1280, height: 720 },
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  })
  return {
    context,
    async close() {
      await context.close()
      rmSync(userDataDir, { recursive: true, force: true })
    },
  }
}

// Collects console output and page errors of one page.
export function watchPage(page) {
  const log = []
  page.on('console', (msg) => log.push(`${msg.type()}: ${msg.text()}`))
  page.on('pageerror', (err) => log.push(`pageerror: ${err.message}`))
  return log
}
