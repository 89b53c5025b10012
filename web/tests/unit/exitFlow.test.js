import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { resetExitFlowForTests, installExitHooks, runExitFlow } from '@/services/exitFlow'
import { waitWithCap } from '@/services/waitWithCap'
import * as tracking from '@/services/tracking'
import { installFakeShell } from '../support/fakeShell'

let fake

beforeEach(() => {
  resetExitFlowForTests()
  vi.spyOn(console, 'info').mockImplementation(() => {})
})
afterEach(() => {
  fake?.uninstall()
  fake = null
  vi.useRealTimers()
})

function shell(extra = {}) {
  fake = installFakeShell({
    exit_app: () => null,
    'plugin:window|destroy': () => null,
    ...extra,
  })
  return fake
}

describe('exit flow', () => {
  it('flushes tracking with the reason, then calls exit_app, once', async () => {
    shell()
    const flush = vi.spyOn(tracking, 'flushTrackingForExit').mockResolvedValue()
    await Promise.all([runExitFlow('close_x'), runExitFlow('close_app')])
    expect(flush).toHaveBeenCalledTimes(1)
    expect(flush).toHaveBeenCalledWith('close_x')
    expect(fake.commandNames()).toEqual(['exit_app'])
    expect(console.info).toHaveBeenCalledWith(
      '[app-exit] gửi tracking trước khi thoát (reason=close_x)',
    )
  })

  it('calls exit_app 2500 ms after the start when tracking hangs', async () => {
    vi.useFakeTimers()
    shell()
    vi.spyOn(tracking, 'flushTrackingForExit').mockReturnValue(new Promise(() => {}))
    const flow = runExitFlow()
    await vi.advanceTimersByTimeAsync(2499)
    expect(fake.commandNames()).toEqual([])
    await vi.advanceTimersByTimeAsync(1)
    await flow
    expect(fake.commandNames()).toEqual(['exit_app'])
  })

  it('destroys the window when exit_app is refused', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    shell({ exit_app: undefined })
    await runExitFlow()
    expect(fake.commandNames()).toEqual(['exit_app', 'plugin:window|destroy'])
    expect(error).toHaveBeenCalledWith(
      '[app-exit] native exit command failed; destroying window',
      'Command exit_app not allowed by ACL',
    )
  })

  it('logs when destroying fails too', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    fake = installFakeShell({})
    await runExitFlow()
    expect(error.mock.calls.map((c) => c[0])).toEqual([
      '[app-exit] native exit command failed; destroying window',
      '[app-exit] window destroy failed',
    ])
  })

  it('closes the browser window outside the shell', async () => {
    const close = vi.spyOn(window, 'close').mockImplementation(() => {})
    await runExitFlow()
    expect(close).toHaveBeenCalledTimes(1)
  })

  // The cap goes with the wait: a timer left running fires long after every answered end.
  it.each([
    ['answered', () => Promise.resolve(204)],
    ['refused', () => Promise.reject(new Error('x'))],
  ])('waitWithCap: a promise %s first settles the wait and leaves no timer', async (_n, make) => {
    vi.useFakeTimers()
    await expect(waitWithCap(make(), 1500)).resolves.toBeUndefined()
    expect(vi.getTimerCount()).toBe(0)
  })
})

describe('exit hooks', () => {
  it('vetoes the first close request and exits with alt_f4; a second close is let through', async () => {
    shell()
    const flush = vi.spyOn(tracking, 'flushTrackingForExit').mockReturnValue(new Promise(() => {}))
    vi.useFakeTimers()
    installExitHooks()
    installExitHooks()
    await vi.advanceTimersByTimeAsync(0)
    expect(fake.listenerCount('veyo://close-requested')).toBe(1)
    expect(fake.listenerCount('app://request-exit')).toBe(1)
    expect(
      fake.callsOf('plugin:event|listen').find((a) => a.event === 'veyo://close-requested').target,
    ).toBe('main')

    const first = fake.emit('veyo://close-requested', null)
    await vi.advanceTimersByTimeAsync(100)
    expect(flush).toHaveBeenCalledWith('alt_f4')
    expect(fake.commandNames()).not.toContain('plugin:window|destroy')

    await fake.emit('veyo://close-requested', null)
    expect(fake.commandNames()).toContain('plugin:window|destroy')

    await vi.advanceTimersByTimeAsync(2500)
    await first
    expect(fake.commandNames()).toContain('exit_app')
  })

  it('runs the flow with close_app on the back end request', async () => {
    shell()
    const flush = vi.spyOn(tracking, 'flushTrackingForExit').mockResolvedValue()
    installExitHooks()
    await vi.waitFor(() => expect(fake.listenerCount('app://request-exit')).toBe(1))
    await fake.emit('app://request-exit', 'ctrl_c')
    await vi.waitFor(() => expect(fake.commandNames()).toContain('exit_app'))
    expect(flush).toHaveBeenCalledWith('close_app')
  })

  it('logs failed registrations and is skipped outside the shell', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    installExitHooks()
    expect(warn).not.toHaveBeenCalled()
    resetExitFlowForTests()
    shell({
      'plugin:event|listen': () => {
        throw 'Command plugin:event|listen not allowed by ACL'
      },
    })
    installExitHooks()
    await vi.waitFor(() => expect(warn).toHaveBeenCalledTimes(2))
    expect(warn.mock.calls.map((c) => c[0]).sort()).toEqual([
      '[app-exit] onCloseRequested hook failed',
      '[app-exit] request-exit listener failed',
    ])
  })
})
