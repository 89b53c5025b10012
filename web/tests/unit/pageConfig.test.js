// @vitest-environment node
import { describe, expect, it } from 'vitest'
import { loadPageConfig, readSettings } from '../../pageConfig.js'

const goodRelease = {
  apiBaseUrl: 'https://api.x.vn',
  serviceDomain: 'x.vn',
  contentHost: 'c.y.com',
  contentDomain: 'y.com',
  objectStorageDomain: 's3.cloud.com',
  cdnDomain: 'cdn.net',
}

function releaseWith(changes) {
  const { settings } = readSettings({})
  const release = { ...settings.profiles.release, ...goodRelease, ...changes }
  for (const [key, value] of Object.entries(changes)) if (value === undefined) delete release[key]
  return {
    file: 'settings.json',
    settings: { ...settings, profiles: { ...settings.profiles, release } },
  }
}

describe('the built-in settings of the page', () => {
  it('builds the dev profile from the settings file', () => {
    const config = loadPageConfig({})
    expect(config.profile).toBe('dev')
    expect(config.apiBaseUrl).toMatch(/^http:\/\/127\.0\.0\.1:\d+$/)
  })

  it('builds a release whose host settings are all there', () => {
    const config = loadPageConfig({ VEYO_PROFILE: 'release' }, releaseWith({}))
    expect(config.apiBaseUrl).toBe('https://api.x.vn')
  })

  it.each([
    [
      'without any host',
      {
        apiBaseUrl: '',
        serviceDomain: '',
        contentHost: '',
        contentDomain: '',
        objectStorageDomain: '',
        cdnDomain: '',
      },
      [
        'apiBaseUrl is empty',
        'serviceDomain is empty',
        'contentHost is empty',
        'contentDomain is empty',
        'objectStorageDomain is empty',
        'cdnDomain is empty',
      ],
    ],
    ['without the delivery domain', { cdnDomain: undefined }, ['cdnDomain is empty']],
    ['with an http API', { apiBaseUrl: 'http://api.x.vn' }, ['apiBaseUrl must be an https URL']],
    ['with a loopback host', { contentHost: 'localhost' }, ['contentHost names a loopback host']],
    [
      'with a URL for a domain',
      { objectStorageDomain: 'https://s3.cloud.com' },
      ['objectStorageDomain is not a host name'],
    ],
  ])('refuses a release %s', (_name, changes, faults) => {
    const build = () => loadPageConfig({ VEYO_PROFILE: 'release' }, releaseWith(changes))
    expect(build).toThrow(/The release profile of settings\.json lacks usable host settings/)
    for (const fault of faults) expect(build).toThrow(fault)
  })
})
