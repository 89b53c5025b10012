import { readFileSync } from 'node:fs'
import { fileURLToPath, URL } from 'node:url'

const defaultSettingsFile = fileURLToPath(new URL('../config/settings.json', import.meta.url))

// The settings from which the shell builds the page's connect-src and its fetch
// allow-list; the program's build refuses a profile without them, and so does this one.
export const HOST_SETTINGS = Object.freeze([
  'apiBaseUrl',
  'serviceDomain',
  'contentHost',
  'contentDomain',
  'objectStorageDomain',
  'cdnDomain',
])

const HOST_NAME = /^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?$/
const LOOPBACK = /^(127\.0\.0\.1|localhost)$/
const API_URL = /^(https?):\/\/([A-Za-z0-9.-]+)(:[0-9]+)?(\/[A-Za-z0-9._~/-]*)?$/

function isHostName(value) {
  return HOST_NAME.test(value) && !value.includes('..')
}

// Every fault of a profile's host settings, in the words of the program's build.
export function hostSettingFaults(profileName, profile) {
  const release = profileName === 'release'
  const faults = []
  const text = (key) => (typeof profile?.[key] === 'string' ? profile[key] : '')
  const api = text('apiBaseUrl')
  const match = API_URL.exec(api)
  if (api === '') faults.push('apiBaseUrl is empty')
  else if (!match || !isHostName(match[2])) faults.push(`apiBaseUrl is not a URL: ${api}`)
  else if (release && LOOPBACK.test(match[2]))
    faults.push(`apiBaseUrl names a loopback host: ${api}`)
  else if (match[1] === 'http' && (release || !LOOPBACK.test(match[2])))
    faults.push(`apiBaseUrl must be an https URL: ${api}`)
  for (const key of HOST_SETTINGS.slice(1)) {
    const value = text(key)
    if (value === '') faults.push(`${key} is empty`)
    else if (!isHostName(value)) faults.push(`${key} is not a host name: ${value}`)
    else if (release && LOOPBACK.test(value)) faults.push(`${key} names a loopback host`)
  }
  return faults
}

export function readSettings(env = process.env) {
  const file = env.VEYO_SETTINGS_FILE || defaultSettingsFile
  return { file, settings: JSON.parse(readFileSync(file, 'utf8')) }
}

// The page's part of the built-in settings, for `virtual:veyo-config`.
export function loadPageConfig(env = process.env, { file, settings } = readSettings(env)) {
  const profileName = env.VEYO_PROFILE || 'dev'
  const profile = settings.profiles?.[profileName]
  if (!profile) throw new Error(`unknown VEYO_PROFILE "${profileName}"`)

  const faults = hostSettingFaults(profileName, profile)
  if (faults.length > 0) {
    throw new Error(
      `The ${profileName} profile of ${file} lacks usable host settings: ${faults.join('; ')}. ` +
        `The page's connect-src and the fetch allow-list are built from ${HOST_SETTINGS.join(', ')}; ` +
        'fill in every one (host names only, the API as an https URL).',
    )
  }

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
