import { appConfig } from '@/config'

let started = null

// Starts analytics once; every later call gets the same promise.
export function startAnalytics(config = appConfig.analytics) {
  if (!started) started = runStart(config ?? {})
  return started
}

export function resetAnalyticsForTests() {
  started = null
}

async function runStart(config) {
  const { apiKey, authDomain, projectId, appId, measurementId } = config
  if (!apiKey || !authDomain || !projectId || !appId) {
    console.warn('[firebase] Analytics configuration is missing required fields; analytics is off.')
    return null
  }
  const { getApps, initializeApp } = await import('@firebase/app')
  const app = getApps()[0] ?? initializeApp(config)
  if (!measurementId) return null
  try {
    const { getAnalytics, isSupported } = await import('@firebase/analytics')
    if (!(await isSupported())) return null
    return getAnalytics(app)
  } catch {
    console.warn('[firebase] Analytics initialization failed.')
    return null
  }
}
