import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { retireBootSplash, stillSplashPainted } from '@/bootSplash'
import { bootSplashMarkup } from '../../bootSplashPlugin.js'

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'requestAnimationFrame'] })
})
afterEach(() => {
  vi.useRealTimers()
  document.body.innerHTML = ''
})

// A picture whose decoding ends when the test says so.
function pendingPicture(parent) {
  const img = document.createElement('img')
  let done
  const decoded = new Promise((resolve) => (done = resolve))
  img.decode = () => decoded
  parent.appendChild(img)
  return () => done()
}

describe('the still splash of the page document', () => {
  it('has every picture of the splash view, the bar fill aside', () => {
    document.body.innerHTML = bootSplashMarkup()
    const pictures = [...document.querySelectorAll('#boot-splash img')]
    expect(pictures.map((img) => img.getAttribute('src').split('/').pop())).toEqual(
      [
        ...['right-background', 'light-arc', 'gear-small', 'orange-ball', 'bar-track'],
        ...['left-background', 'word-panel', 'word', 'orange-light', 'dot', 'dot', 'dot', 'dot'],
        ...['gear-large', 'centre-piece', 'bird'],
      ].map((name) => `${name}.svg`),
    )
  })

  it('stays until the splash view has its pictures, then goes after a frame', async () => {
    document.body.innerHTML = '<div id="boot-splash"></div><div class="splash-root"></div>'
    const view = document.querySelector('.splash-root')
    const ready = [pendingPicture(view), pendingPicture(view)]
    let retired = false
    retireBootSplash().then(() => (retired = true))
    await vi.advanceTimersByTimeAsync(1000)
    ready[0]()
    await vi.advanceTimersByTimeAsync(1000)
    expect(document.getElementById('boot-splash')).not.toBeNull()
    ready[1]()
    await vi.advanceTimersByTimeAsync(100)
    expect(retired).toBe(true)
    expect(document.getElementById('boot-splash')).toBeNull()
  })

  it('lets the app start only once the document has loaded and its pictures are ready', async () => {
    document.body.innerHTML = '<div id="boot-splash"></div>'
    const ready = pendingPicture(document.getElementById('boot-splash'))
    const state = vi.spyOn(document, 'readyState', 'get').mockReturnValue('interactive')
    let painted = false
    stillSplashPainted().then(() => (painted = true))
    ready()
    await vi.advanceTimersByTimeAsync(1000)
    expect(painted).toBe(false)
    state.mockReturnValue('complete')
    window.dispatchEvent(new Event('load'))
    await vi.advanceTimersByTimeAsync(100)
    expect(painted).toBe(true)
  })
})
