import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPendingList } from '@/services/pendingStore'
import { resetAppStorageMemory } from '@/services/storage/appStorage'
import { installFakeShell, settingsHandlers } from '../support/fakeShell'

const KEY = 'veyo_pending_lesson_completions_v1'
let fake

function completions() {
  return createPendingList(KEY, {
    tag: 'pendingCompletionQueue',
    accept: (id) => typeof id === 'string' && id !== '',
    sameEntry: (a, b) => a === b,
  })
}

beforeEach(() => {
  localStorage.clear()
  resetAppStorageMemory()
})
afterEach(() => {
  fake?.uninstall()
  fake = null
})

describe('pending lists kept through appStorage', () => {
  it('merges entries left in the web view storage into the stored list, once', async () => {
    const { store, handlers } = settingsHandlers()
    store.set(KEY, '["a","b"]')
    localStorage.setItem(KEY, '["b","c",7]')
    fake = installFakeShell(handlers)
    const list = completions()
    await list.load()
    expect(list.get()).toEqual(['a', 'b', 'c'])
    expect(JSON.parse(store.get(KEY))).toEqual(['a', 'b', 'c'])
    expect(localStorage.getItem(KEY)).toBeNull()
  })

  it('reads synchronously and writes the newest list last, one write at a time', async () => {
    const { store, handlers } = settingsHandlers()
    let inFlight = 0
    let maxInFlight = 0
    fake = installFakeShell({
      ...handlers,
      set_app_setting: async (args) => {
        inFlight += 1
        maxInFlight = Math.max(maxInFlight, inFlight)
        await new Promise((r) => setTimeout(r, 5))
        inFlight -= 1
        return handlers.set_app_setting(args)
      },
    })
    const list = completions()
    await list.load()
    list.set(['x'])
    list.set(['x', 'y'])
    list.set(['x', 'y', 'z'])
    expect(list.get()).toEqual(['x', 'y', 'z'])
    await list.flushWrites()
    expect(maxInFlight).toBe(1)
    expect(JSON.parse(store.get(KEY))).toEqual(['x', 'y', 'z'])
  })

  it('keeps a change made before the load finished', async () => {
    const { store, handlers } = settingsHandlers()
    store.set(KEY, '["old"]')
    let release
    fake = installFakeShell({
      ...handlers,
      get_app_setting: (args) =>
        new Promise((r) => (release = () => r(handlers.get_app_setting(args)))),
    })
    const list = completions()
    const loading = list.load()
    list.set(['new'])
    await vi.waitFor(() => expect(release).toBeTypeOf('function'))
    release()
    await loading
    await list.flushWrites()
    expect(list.get()).toEqual(['old', 'new'])
    expect(JSON.parse(store.get(KEY))).toEqual(['old', 'new'])
  })

  it('never writes over a stored list it could not read, and writes it whole once read', async () => {
    const { store, handlers } = settingsHandlers()
    store.set(KEY, '["a","b"]')
    localStorage.setItem(KEY, '["l"]')
    let failures = 2
    fake = installFakeShell({
      ...handlers,
      get_app_setting: (args) => {
        if (failures-- > 0) throw '{"code":"internal_error","message":"database is locked"}'
        return handlers.get_app_setting(args)
      },
    })
    const list = completions()
    await list.load()
    expect(list.get()).toEqual(['l'])

    // The read is tried again before the write, and fails again: nothing is written.
    list.set([...list.get(), 'c'])
    await list.flushWrites()
    expect(store.get(KEY)).toBe('["a","b"]')
    expect(fake.callsOf('set_app_setting')).toEqual([])
    expect(fake.callsOf('get_app_setting')).toHaveLength(2)
    expect(localStorage.getItem(KEY)).toBe('["l"]')

    list.set([...list.get(), 'd'])
    await list.flushWrites()
    expect(list.get()).toEqual(['a', 'b', 'l', 'c', 'd'])
    expect(fake.callsOf('set_app_setting').map(({ value }) => JSON.parse(value))).toEqual([
      ['a', 'b', 'l', 'c', 'd'],
    ])
    expect(localStorage.getItem(KEY)).toBeNull()
  })

  it('reads a stored text that is not a list as empty', async () => {
    const { store, handlers } = settingsHandlers()
    store.set(KEY, '{"a":1}')
    fake = installFakeShell(handlers)
    const list = completions()
    await list.load()
    expect(list.get()).toEqual([])
  })

  it('uses browser storage outside the shell', async () => {
    localStorage.setItem(KEY, '["a"]')
    const list = completions()
    await list.load()
    expect(list.get()).toEqual(['a'])
    list.set(['a', 'b'])
    await list.flushWrites()
    expect(JSON.parse(localStorage.getItem(KEY))).toEqual(['a', 'b'])
  })
})
