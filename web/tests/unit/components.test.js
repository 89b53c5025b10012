import { mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, nextTick } from 'vue'
import ImageButton from '@/components/ImageButton.vue'
import ModalCCAppHeader from '@/components/ModalCCAppHeader.vue'
import SplashView from '@/components/SplashView.vue'
import VersionLabel from '@/components/VersionLabel.vue'
import VolumeSlider from '@/components/VolumeSlider.vue'
import CatalogSelect from '@/components/catalog/Select.vue'
import SelectModal from '@/components/register/SelectModal.vue'
import { useConnectivityWatcher } from '@/composables/connectivityWatcher'
import { appConfig } from '@/config'
import * as exitFlow from '@/services/exitFlow'
import * as pendingQueues from '@/services/pendingQueues'
import { createClickSoundListener } from '@/services/clickSound'
import { useAlertDialog } from '@/stores/alertDialog'
import { useSplashStore } from '@/stores/splash'
import { installFakeShell } from '../support/fakeShell'

let pinia
let fake

beforeEach(() => {
  pinia = createPinia()
  setActivePinia(pinia)
  appConfig.apiBaseUrl = 'http://api.test'
  vi.stubGlobal(
    'fetch',
    vi.fn(async () => new Response('{}', { status: 404 })),
  )
})
afterEach(() => {
  fake?.uninstall()
  fake = null
  vi.useRealTimers()
  vi.unstubAllGlobals()
  document.body.innerHTML = ''
})

describe('VolumeSlider', () => {
  function pointer(type, clientX) {
    const event = new PointerEvent(type, { clientX, pointerId: 1, bubbles: true })
    return event
  }

  it.each([
    ['far left', -50, 0],
    ['far right', 900, 100],
    ['the middle of the travel', 5 + 20 + 120, 50],
  ])('a press at %s gives %i', async (_name, x, value) => {
    const wrapper = mount(VolumeSlider, { props: { modelValue: 10 } })
    const el = wrapper.element
    el.getBoundingClientRect = () => ({ left: 0, top: 0, width: 290, height: 40 })
    el.dispatchEvent(pointer('pointerdown', x))
    expect(wrapper.emitted('update:modelValue').at(-1)).toEqual([value])
  })

  it('follows the pointer only while dragging, on a box drawn at half size', async () => {
    const wrapper = mount(VolumeSlider, { props: { modelValue: 0 } })
    const el = wrapper.element
    el.getBoundingClientRect = () => ({ left: 100, top: 0, width: 145, height: 20 })
    el.dispatchEvent(pointer('pointermove', 200))
    expect(wrapper.emitted('update:modelValue')).toBeUndefined()
    el.dispatchEvent(pointer('pointerdown', 100 + (5 + 20) / 2))
    el.dispatchEvent(pointer('pointermove', 100 + (5 + 20 + 240) / 2))
    el.dispatchEvent(pointer('pointerup', 0))
    el.dispatchEvent(pointer('pointermove', 100))
    expect(wrapper.emitted('update:modelValue')).toEqual([[0], [100]])
  })
})

describe('ImageButton', () => {
  it('restarts its ripple on every click and removes it after 520 ms', async () => {
    vi.useFakeTimers()
    const wrapper = mount(ImageButton, { props: { label: 'Đóng', src: '/x.svg' } })
    await wrapper.trigger('click')
    const firstKey = wrapper.find('.img-btn__ripple').element
    vi.advanceTimersByTime(300)
    await wrapper.trigger('click')
    expect(wrapper.find('.img-btn__ripple').element).not.toBe(firstKey)
    vi.advanceTimersByTime(519)
    await nextTick()
    expect(wrapper.find('.img-btn__ripple').exists()).toBe(true)
    vi.advanceTimersByTime(1)
    await nextTick()
    expect(wrapper.find('.img-btn__ripple').exists()).toBe(false)
    expect(wrapper.emitted('click')).toHaveLength(2)
    expect(wrapper.attributes('aria-label')).toBe('Đóng')
  })
})

describe('click sound listener', () => {
  it.each([
    ['<div class="cursor-pointer"><span id="t">x</span></div>', true],
    ['<button><img id="t"></button>', true],
    ['<div role="button"><b id="t">x</b></div>', true],
    ['<p><span id="t">plain</span></p>', false],
  ])('%s', (html, plays) => {
    document.body.innerHTML = html
    const play = vi.fn()
    createClickSoundListener(play)({ target: document.getElementById('t') })
    expect(play).toHaveBeenCalledTimes(plays ? 1 : 0)
  })
})

describe('SplashView', () => {
  function mountSplash() {
    return mount(SplashView, { props: { visible: true }, global: { plugins: [pinia] } })
  }

  it('opens at once when launch_elapsed_ms already reports 6000', async () => {
    vi.useFakeTimers()
    fake = installFakeShell({ launch_elapsed_ms: () => 6000 })
    const store = useSplashStore()
    mountSplash()
    await vi.advanceTimersByTimeAsync(0)
    expect(store.firstLaunchOpened).toBe(true)
  })

  it('opens 5000 ms after launch by the shell clock', async () => {
    vi.useFakeTimers()
    fake = installFakeShell({ launch_elapsed_ms: () => 1000 })
    const store = useSplashStore()
    mountSplash()
    await vi.advanceTimersByTimeAsync(3999)
    expect(store.firstLaunchOpened).toBe(false)
    await vi.advanceTimersByTimeAsync(1)
    expect(store.firstLaunchOpened).toBe(true)
  })

  it('falls back to the page clock when the command fails', async () => {
    vi.useFakeTimers()
    fake = installFakeShell({}) // launch_elapsed_ms refused
    vi.spyOn(performance, 'now').mockReturnValue(4500)
    const store = useSplashStore()
    mountSplash()
    await vi.advanceTimersByTimeAsync(499)
    expect(store.firstLaunchOpened).toBe(false)
    await vi.advanceTimersByTimeAsync(1)
    expect(store.firstLaunchOpened).toBe(true)
  })

  it('the open button opens once and the view reports closed 1300 ms later', async () => {
    vi.useFakeTimers()
    const store = useSplashStore()
    const wrapper = mountSplash()
    const open = vi.spyOn(store, 'openFirstLaunch')
    await wrapper.find('button[aria-label="Mở ứng dụng"]').trigger('click')
    await wrapper.setProps({ visible: store.visible })
    expect(wrapper.find('[data-testid="splash"]').attributes('data-phase')).toBe('leave')
    expect(wrapper.find('button[aria-label="Mở ứng dụng"]').exists()).toBe(false)
    await vi.advanceTimersByTimeAsync(1299)
    expect(wrapper.emitted('closed')).toBeUndefined()
    await vi.advanceTimersByTimeAsync(1)
    expect(wrapper.emitted('closed')).toHaveLength(1)
    await vi.advanceTimersByTimeAsync(10_000)
    expect(open).toHaveBeenCalledTimes(1)
  })

  it('removes its style element at unmount', () => {
    const count = () => document.head.querySelectorAll('[data-splash-style]').length
    const before = count()
    const wrapper = mountSplash()
    expect(count()).toBe(before + 1)
    wrapper.unmount()
    expect(count()).toBe(before)
  })
})

describe('VersionLabel', () => {
  it.each([
    [{ data: { name: '  1.2.0 (mùa thu)  ' } }, 200, '1.2.0 (mùa thu)'],
    [{ data: { name: '   ' } }, 200, ''],
    [{ data: {} }, 200, ''],
    [{ data: { name: '1.0' } }, 500, ''],
  ])('%j with status %i shows %j', async (body, status, text) => {
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => new Response(JSON.stringify(body), { status })),
    )
    const wrapper = mount(VersionLabel)
    await vi.waitFor(() => expect(fetch).toHaveBeenCalled())
    await new Promise((r) => setTimeout(r, 0))
    await nextTick()
    expect(wrapper.text()).toBe(text)
  })
})

describe.each([
  ['SelectModal', SelectModal],
  ['the catalogue Select', CatalogSelect],
])('%s', (_name, component) => {
  // A press as the pointer makes it: down, then click, on one element.
  const press = (el) => {
    el.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }))
    el.click()
  }
  const list = () => document.querySelector('[role="listbox"]')
  let wrapper
  afterEach(() => wrapper.unmount())

  it.each([
    ['its own button', false, (trigger) => trigger],
    ['outside', false, () => document.body],
    ['its list', true, () => list()],
  ])('a press on %s: the open list stays open: %s', async (_where, stays, target) => {
    wrapper = mount(component, {
      attachTo: document.body,
      props: { options: [{ id: 'a', name: 'A' }] },
    })
    const trigger = wrapper.get('button[aria-haspopup="listbox"]').element
    press(trigger)
    await nextTick()
    expect(list()).not.toBeNull()
    press(target(trigger))
    await nextTick()
    expect(list() !== null).toBe(stays)
  })
})

describe('ModalCCAppHeader', () => {
  it('shows near the top, hides 2000 ms after the pointer goes below 140 px', async () => {
    vi.useFakeTimers()
    const wrapper = mount(ModalCCAppHeader, { attachTo: document.body })
    const header = () => document.querySelector('.cc-app-header')
    const move = (y) => window.dispatchEvent(new MouseEvent('mousemove', { clientY: y }))
    move(20)
    await nextTick()
    expect(header().classList.contains('is-visible')).toBe(true)
    move(100)
    vi.advanceTimersByTime(5000)
    await nextTick()
    expect(header().classList.contains('is-visible')).toBe(true)
    move(200)
    vi.advanceTimersByTime(1000)
    move(10) // back within the 2000 ms keeps it
    vi.advanceTimersByTime(5000)
    await nextTick()
    expect(header().classList.contains('is-visible')).toBe(true)
    move(300)
    vi.advanceTimersByTime(2000)
    await nextTick()
    expect(header().classList.contains('is-visible')).toBe(false)
    wrapper.unmount()
  })

  it('close runs the exit flow with close_x; minimise does nothing outside the shell', async () => {
    const run = vi.spyOn(exitFlow, 'runExitFlow').mockResolvedValue()
    const wrapper = mount(ModalCCAppHeader, { attachTo: document.body })
    document.querySelector('[aria-label="Thu nhỏ xuống thanh công cụ"]').click()
    document.querySelector('[aria-label="Đóng ứng dụng"]').click()
    expect(run).toHaveBeenCalledWith('close_x')
    wrapper.unmount()
  })

  it('minimise allows minimising first inside the shell, ignoring its failure', async () => {
    fake = installFakeShell({ 'plugin:window|minimize': () => null })
    const wrapper = mount(ModalCCAppHeader, { attachTo: document.body })
    document.querySelector('[aria-label="Thu nhỏ xuống thanh công cụ"]').click()
    await vi.waitFor(() => expect(fake.commandNames()).toContain('plugin:window|minimize'))
    expect(fake.commandNames()).toEqual(['plugin:window|set_minimizable', 'plugin:window|minimize'])
    wrapper.unmount()
  })
})

describe('connectivityWatcher', () => {
  const Host = defineComponent({
    setup() {
      useConnectivityWatcher()
      return () => h('div')
    },
  })
  function setOnline(online) {
    Object.defineProperty(navigator, 'onLine', { configurable: true, get: () => online })
  }
  afterEach(() => setOnline(true))

  it('offline at start: one notice once the splash has gone, then again after online+offline', async () => {
    setOnline(false)
    const wrapper = mount(Host, { global: { plugins: [pinia] } })
    const splash = useSplashStore()
    const alert = useAlertDialog()
    const show = vi.spyOn(alert, 'show')
    await nextTick()
    expect(show).not.toHaveBeenCalled()
    splash.openFirstLaunch()
    splash.releaseDeferredRouteView()
    await nextTick()
    expect(show).toHaveBeenCalledTimes(1)
    expect(alert.title).toBe('Chế độ Offline')
    window.dispatchEvent(new Event('offline'))
    expect(show).toHaveBeenCalledTimes(1)
    setOnline(true)
    window.dispatchEvent(new Event('online'))
    setOnline(false)
    window.dispatchEvent(new Event('offline'))
    expect(show).toHaveBeenCalledTimes(2)
    wrapper.unmount()
  })

  it('flushes both queues at mount, on online, and when someone signs in while online', async () => {
    const reviews = vi.spyOn(pendingQueues, 'flushPendingReviews').mockResolvedValue()
    const completions = vi.spyOn(pendingQueues, 'flushPendingCompletions').mockResolvedValue()
    const { useUserStore } = await import('@/stores/user')
    const wrapper = mount(Host, { global: { plugins: [pinia] } })
    await vi.waitFor(() => expect(completions).toHaveBeenCalledTimes(1))
    useUserStore().$patch({ accessToken: 'token', accessExpiresAt: Date.now() + 3_600_000 })
    await vi.waitFor(() => expect(completions).toHaveBeenCalledTimes(2))
    window.dispatchEvent(new Event('online'))
    await vi.waitFor(() => expect(completions).toHaveBeenCalledTimes(3))
    expect(reviews).toHaveBeenCalledTimes(3)
    wrapper.unmount()
  })
})

describe('ModalThongBao', () => {
  async function mountModal(type, router) {
    const { default: ModalThongBao } = await import('@/components/ModalThongBao.vue')
    return mount(ModalThongBao, {
      props: { modelValue: true, type },
      attachTo: document.body,
      global: { plugins: [pinia, router] },
    })
  }

  it('exitApp: "Có" emits confirm-exit-app and closes; the backdrop does not close it', async () => {
    const { createAppRouter } = await import('@/router')
    const { createMemoryHistory } = await import('vue-router')
    const wrapper = await mountModal('exitApp', createAppRouter(createMemoryHistory()))
    expect(document.querySelector('[data-testid="confirm-text"]').textContent).toBe(
      'Bạn chắc chắn muốn thoát ứng dụng?',
    )
    document.querySelector('.modal-thong-bao').click()
    expect(wrapper.emitted('update:modelValue')).toBeUndefined()
    document.querySelector('[aria-label="Có"]').click()
    expect(wrapper.emitted('confirm-exit-app')).toHaveLength(1)
    expect(wrapper.emitted('update:modelValue')).toEqual([[false]])
    wrapper.unmount()
  })

  it('logout: signs out, resets the splash and goes to login, once', async () => {
    const { createAppRouter } = await import('@/router')
    const { createMemoryHistory } = await import('vue-router')
    const { useUserStore } = await import('@/stores/user')
    const router = createAppRouter(createMemoryHistory())
    const user = useUserStore()
    let finish
    user.logout = vi.fn(() => new Promise((resolve) => (finish = resolve)))
    const replace = vi.spyOn(router, 'replace').mockResolvedValue()
    const wrapper = await mountModal('logout', router)
    document.querySelector('[aria-label="Có"]').click()
    document.querySelector('[aria-label="Có"]').click()
    finish()
    await vi.waitFor(() => expect(replace).toHaveBeenCalledWith({ name: 'login' }))
    expect(user.logout).toHaveBeenCalledTimes(1)
    expect(useSplashStore().firstLaunchOpened).toBe(true)
    wrapper.unmount()
  })
})
