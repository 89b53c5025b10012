import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { appConfig } from '@/config'
import { contactInfoService } from '@/services/contactInfoService'
import { loadNotifications, orderNotifications } from '@/services/notifications'
import { offlineCatalog } from '@/services/storage/offlineCatalog'
import { installFakeFetch, setOnline } from '../support/fakeService'

const BASE = 'http://api.test'
const CONTACT = `${BASE}/api/v1/contact-info`

beforeEach(() => {
  appConfig.apiBaseUrl = BASE
  localStorage.clear()
  setOnline(true)
})
afterEach(() => setOnline(true))

describe('loadContactInfo', () => {
  it('stores what the service answers, and serves it from the cache offline or without network', async () => {
    const fake = installFakeFetch({ [CONTACT]: { body: { data: { content: '  <p>1900</p>  ' } } } })
    expect(await contactInfoService.loadContactInfo()).toEqual({
      content: '<p>1900</p>',
      source: 'network',
      offlineFallback: false,
    })
    expect((await offlineCatalog.readContactInfo()).content).toBe('<p>1900</p>')

    fake.routes[CONTACT] = () => new TypeError('Failed to fetch')
    const cached = { content: '<p>1900</p>', source: 'cache', offlineFallback: true }
    expect(await contactInfoService.loadContactInfo()).toEqual(cached)

    setOnline(false)
    const before = fake.calls.length
    expect(await contactInfoService.loadContactInfo()).toEqual(cached)
    expect(fake.calls.length).toBe(before)
  })

  it('an error status shows nothing and keeps the cache; an empty answer overwrites it', async () => {
    await offlineCatalog.saveContactInfo('<p>old</p>')
    const fake = installFakeFetch({ [CONTACT]: { status: 500, body: {} } })
    expect(await contactInfoService.loadContactInfo()).toEqual({
      content: '',
      source: 'network',
      offlineFallback: false,
    })
    expect((await offlineCatalog.readContactInfo()).content).toBe('<p>old</p>')

    // A success status whose body is not JSON is no answer: the cache stays.
    fake.routes[CONTACT] = () => new Response('{"data": {"cont', { status: 200 })
    expect((await contactInfoService.loadContactInfo()).content).toBe('')
    expect((await offlineCatalog.readContactInfo()).content).toBe('<p>old</p>')

    fake.routes[CONTACT] = { body: { data: { content: '' } } }
    expect((await contactInfoService.loadContactInfo()).content).toBe('')
    setOnline(false)
    expect(await contactInfoService.loadContactInfo()).toEqual({
      content: '',
      source: 'cache',
      offlineFallback: true,
    })
  })
})

describe('notifications', () => {
  it('shows repeated ones first, each group in the server order, without records lacking an id', () => {
    const list = [
      { id: 'A', is_repeat: false },
      { id: 'B', is_repeat: true },
      { content: 'no id', is_repeat: true },
      { id: 'C', is_repeat: true },
      { id: 'D' },
    ]
    expect(orderNotifications(list).map((n) => n.id)).toEqual(['B', 'C', 'A', 'D'])
    expect(orderNotifications(null)).toEqual([])
  })

  it.each([
    ['an error status', { status: 500, body: {} }],
    ['no network', new TypeError('Failed to fetch')],
  ])('%s closes the modal (null)', async (_name, answer) => {
    installFakeFetch({ [`${BASE}/api/v1/notifications`]: () => answer })
    expect(await loadNotifications()).toBeNull()
  })
})
