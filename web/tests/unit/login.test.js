import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createMemoryHistory, createRouter } from 'vue-router'
import InputModal from '@/components/InputModal.vue'
import ModalDangNhap from '@/components/ModalDangNhap.vue'
import { appConfig } from '@/config'
import { LOGIN_MESSAGES, OFFLINE_MESSAGE, PHONE_MESSAGE } from '@/messages'
import * as exitFlow from '@/services/exitFlow'
import { resetAppStorageMemory } from '@/services/storage/appStorage'
import { resetTrackingForTests } from '@/services/tracking'
import { useNotification } from '@/stores/notification'
import { connectUserStore, useUserStore } from '@/stores/user'
import DangNhap from '@/views/DangNhap.vue'
import { createFakeService } from '../support/fakeService'
import { installFakeShell, settingsHandlers } from '../support/fakeShell'

const REMEMBERED_KEY = 'com.veyo.desktop-app/login/remembered-login.v1'

describe('InputModal', () => {
  function field(props = {}) {
    const wrapper = mount(InputModal, { props: { modelValue: '', ...props } })
    return { wrapper, input: wrapper.find('input').element }
  }
  const type = (input, value, init = {}) => {
    input.value = value
    input.dispatchEvent(new InputEvent('input', { bubbles: true, ...init }))
  }

  it('holds back a composition until it ends, then emits the composed text', () => {
    const { wrapper, input } = field()
    input.dispatchEvent(new CompositionEvent('compositionstart'))
    type(input, 'Tiê', { isComposing: true })
    type(input, 'Tiếng')
    expect(wrapper.emitted('update:modelValue')).toBeUndefined()
    input.dispatchEvent(new CompositionEvent('compositionend', { data: 'Tiếng' }))
    expect(wrapper.emitted('update:modelValue')).toEqual([['Tiếng']])
  })

  it.each([
    ['digits only', { digitsOnly: true }, '09 12-34', '091234', '091234'],
    ['lower case only', { lowercaseOnly: true }, 'Co@Lan.VN', 'co@lan.vn', 'Co@Lan.VN'],
    ['both: digits win', { digitsOnly: true, lowercaseOnly: true }, 'A1b2', '12', '12'],
    ['no filter', {}, ' Cô Lan ', ' Cô Lan ', ' Cô Lan '],
  ])('%s', (_n, props, typed, emitted, shown) => {
    const { wrapper, input } = field(props)
    type(input, typed)
    expect(wrapper.emitted('update:modelValue')).toEqual([[emitted]])
    expect(input.value).toBe(shown)
  })

  it.each([
    ['a plain Enter', {}, 1],
    ['Enter with the composing flag', { isComposing: true }, 0],
    ['key code 229', { keyCode: 229 }, 0],
  ])('%s', (_n, init, count) => {
    const { wrapper, input } = field()
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', ...init }))
    expect(wrapper.emitted('enter') ?? []).toHaveLength(count)
  })

  it('sends Enter nowhere while its own composition runs', () => {
    const { wrapper, input } = field()
    input.dispatchEvent(new CompositionEvent('compositionstart'))
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }))
    expect(wrapper.emitted('enter')).toBeUndefined()
  })
})

describe('the login form', () => {
  let fake
  let service
  let settings
  let router
  let keyring
  let keyringLoad

  const tokens = { access_token: 'good', refresh_token: 'r', access_expires_in: 900 }

  function installService(routes = {}) {
    service = createFakeService({
      'POST /api/v1/auth/login': (req) =>
        req.body.password === 'veyo1234'
          ? { status: 200, body: { data: tokens } }
          : { status: 401, body: { error: { code: 'INVALID_CREDENTIALS' } } },
      'GET /api/v1/users/me': () => ({ status: 200, body: { data: { full_name: 'Cô Lan' } } }),
      'POST /api/v1/tracking/login-sessions/start': () => 201,
      ...routes,
    })
    settings = settingsHandlers()
    fake = installFakeShell({
      ...settings.handlers,
      'plugin:http|fetch': (args) => service.shellFetch(args),
      save_login_remember: ({ email, password }) => {
        keyring = { email, password }
        return true
      },
      load_login_remember: () => keyringLoad(),
      clear_login_remember: () => {
        keyring = null
        return null
      },
    })
    connectUserStore(useUserStore())
  }

  async function open(component = ModalDangNhap, path = '/login') {
    await router.push(path)
    await router.isReady()
    const wrapper = mount(component, {
      attachTo: document.body,
      global: { plugins: [router] },
    })
    await flushPromises()
    return wrapper
  }

  const q = (selector) => document.querySelector(selector)
  const identifier = () => q('input[name="identifier"]')
  const password = () => q('input[name="password"]')
  function type(input, value) {
    input.value = value
    input.dispatchEvent(new InputEvent('input', { bubbles: true }))
  }
  async function fill(id, pw) {
    type(identifier(), id)
    type(password(), pw)
    await flushPromises()
  }
  const press = async (selector) => {
    q(selector).click()
    await flushPromises()
  }
  const toast = () => useNotification().message
  const logins = () => service.of('POST', '/api/v1/auth/login')

  beforeEach(() => {
    setActivePinia(createPinia())
    resetAppStorageMemory()
    resetTrackingForTests()
    appConfig.apiBaseUrl = 'http://api.test'
    keyring = null
    keyringLoad = () => keyring
    router = createRouter({
      history: createMemoryHistory(),
      routes: ['login', 'home', 'register', 'danhgia'].map((name) => ({
        path: `/${name}`,
        name,
        component: { render: () => null },
      })),
    })
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    vi.spyOn(console, 'error').mockImplementation(() => {})
    installService()
  })
  afterEach(() => {
    fake?.uninstall()
    fake = null
    resetTrackingForTests()
    document.body.innerHTML = ''
  })

  it.each([
    ['an identifier of blanks', '   ', 'x', LOGIN_MESSAGES.identifierRequired],
    ['an empty password', 'co@lan.vn', '', LOGIN_MESSAGES.passwordRequired],
    ['a blank inside an e-mail address', 'co @lan.vn', 'x', LOGIN_MESSAGES.emailInvalidFormat],
    ['no e-mail and no phone number', '12345', 'x', PHONE_MESSAGE],
  ])('%s is refused in the toast without any request', async (_n, id, pw, message) => {
    await open()
    await fill(id, pw)
    await press('[data-testid="login-button"]')
    expect(toast()).toBe(message)
    expect(service.requests).toEqual([])
  })

  it.each([
    ['/login?redirect=/danhgia%3Flesson_id%3D5', '/danhgia?lesson_id=5'],
    ['/login?redirect=//elsewhere', '/home'],
    ['/login', '/home'],
  ])('Enter twice from %s signs in once and ends on %s', async (from, to) => {
    await open(ModalDangNhap, from)
    await fill(' giaovien@veyo.test ', 'veyo1234')
    const enter = () =>
      password().dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }))
    enter()
    enter()
    await flushPromises()
    await vi.waitFor(() => expect(router.currentRoute.value.fullPath).toBe(to))
    expect(logins()).toHaveLength(1)
    expect(logins()[0].body).toEqual({ email: 'giaovien@veyo.test', password: 'veyo1234' })
  })

  it('a failed sign-in shows its message and keeps the form; the next press tries again', async () => {
    await open()
    await fill('giaovien@veyo.test', 'sai')
    await press('[data-testid="login-button"]')
    expect(toast()).toBe(LOGIN_MESSAGES.invalidCredentials)
    expect([identifier().value, password().value]).toEqual(['giaovien@veyo.test', 'sai'])
    expect(router.currentRoute.value.path).toBe('/login')
    await press('[data-testid="login-button"]')
    expect(logins()).toHaveLength(2)
  })

  it('a service that hangs until the HTTP facility gives up shows the offline message', async () => {
    fake.uninstall()
    installService({ 'POST /api/v1/auth/login': () => new Promise(() => {}) })
    let giveUp
    const shellFetch = service.shellFetch
    fake.shell.invoke = ((invoke) => (command, args) => {
      if (command === 'plugin:http|fetch' && args.url.endsWith('/auth/login')) {
        shellFetch(args)
        return new Promise((_, reject) => (giveUp = reject))
      }
      return invoke(command, args)
    })(fake.shell.invoke)
    await open()
    await fill('giaovien@veyo.test', 'veyo1234')
    await press('[data-testid="login-button"]')
    await press('[data-testid="login-button"]')
    expect(logins()).toHaveLength(1)
    giveUp('network error: Timeout was reached')
    await flushPromises()
    expect(toast()).toBe(OFFLINE_MESSAGE)
    await press('[data-testid="login-button"]')
    expect(logins()).toHaveLength(2)
  })

  it.each([
    ['ticked: the login is remembered in both places', true],
    ['not ticked: a login remembered before is forgotten', false],
  ])('remember me %s', async (_n, tick) => {
    keyring = { email: 'old@lan.vn', password: 'old' }
    settings.store.set(REMEMBERED_KEY, JSON.stringify(keyring))
    await open()
    // The pre-fill ticked the box and filled the old login; type a new one.
    type(identifier(), '')
    type(password(), '')
    if (!tick) await press('[data-testid="remember-me"]')
    await fill('  giaovien@veyo.test ', 'veyo1234')
    await press('[data-testid="login-button"]')
    await vi.waitFor(() => expect(router.currentRoute.value.path).toBe('/home'))
    const login = { email: 'giaovien@veyo.test', password: 'veyo1234' }
    expect(keyring).toEqual(tick ? login : null)
    expect(settings.store.get(REMEMBERED_KEY)).toBe(tick ? JSON.stringify(login) : undefined)
  })

  it('a login remembered only in the credential store fills the form and ticks the box', async () => {
    keyring = { email: 'giaovien@veyo.test', password: 'veyo1234' }
    await open()
    expect([identifier().value, password().value]).toEqual(['giaovien@veyo.test', 'veyo1234'])
    expect(q('[data-testid="remember-me"]').getAttribute('aria-pressed')).toBe('true')
    expect(JSON.parse(settings.store.get(REMEMBERED_KEY))).toEqual(keyring)
  })

  it('a remembered login that arrives after the user began typing does not overwrite it', async () => {
    let arrive
    keyringLoad = () => new Promise((resolve) => (arrive = resolve))
    await open()
    type(identifier(), 'cô')
    arrive({ email: 'giaovien@veyo.test', password: 'veyo1234' })
    await flushPromises()
    expect([identifier().value, password().value]).toEqual(['cô', ''])
    expect(q('[data-testid="remember-me"]').getAttribute('aria-pressed')).toBe('false')
  })

  it.each([
    [
      'emptied, then typed again',
      () => {
        type(password(), '')
        type(password(), 'moi')
      },
    ],
    [
      'selected whole and typed over',
      () => {
        password().setSelectionRange(0, password().value.length)
        password().dispatchEvent(new InputEvent('beforeinput', { bubbles: true, data: 'm' }))
        type(password(), 'm')
      },
    ],
  ])('the eye never shows a remembered password, only one %s', async (_n, replace) => {
    keyring = { email: 'giaovien@veyo.test', password: 'veyo1234' }
    await open()
    const eye = () => q('[data-testid="password-eye"]')
    await press('[data-testid="password-eye"]')
    expect(password().type).toBe('password')
    expect(eye().getAttribute('aria-disabled')).toBe('true')
    // Editing what was filled in does not unlock it.
    type(password(), 'veyo123')
    await press('[data-testid="password-eye"]')
    expect(password().type).toBe('password')
    replace()
    await press('[data-testid="password-eye"]')
    expect(password().type).toBe('text')
    expect(eye().getAttribute('aria-label')).toBe('Ẩn mật khẩu')
    expect(eye().classList.contains('is-shown')).toBe(true)
    await press('[data-testid="password-eye"]')
    expect(password().type).toBe('password')
    expect(eye().getAttribute('aria-label')).toBe('Hiện mật khẩu')
  })

  it('a token accepted but a profile that fails: its message, the form stays, nothing remembered', async () => {
    fake.uninstall()
    installService({ 'GET /api/v1/users/me': () => ({ status: 503, body: {} }) })
    await open()
    await fill('giaovien@veyo.test', 'veyo1234')
    await press('[data-testid="login-button"]')
    expect(toast()).toBe('Máy chủ đang gặp sự cố. Vui lòng thử lại sau.')
    expect(router.currentRoute.value.path).toBe('/login')
    expect(fake.commandNames()).not.toContain('save_login_remember')
    expect(fake.commandNames()).not.toContain('clear_login_remember')
    expect(useUserStore().hasValidSession).toBe(true)
  })

  it('the register button goes to registration', async () => {
    const wrapper = await open()
    await press('[data-testid="register-button"]')
    await flushPromises()
    expect(router.currentRoute.value.path).toBe('/register')
    expect(wrapper.emitted('requestRegister')).toHaveLength(1)
  })

  it('on the screen, Escape changes nothing and the close button leaves with close_x', async () => {
    const run = vi.spyOn(exitFlow, 'runExitFlow').mockResolvedValue()
    const wrapper = await open(DangNhap)
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
    await flushPromises()
    expect(router.currentRoute.value.path).toBe('/login')
    expect(q('[data-testid="login-form"]')).not.toBeNull()
    await wrapper.find('.login-close button').trigger('click')
    expect(run).toHaveBeenCalledWith('close_x')
    wrapper.unmount()
  })
})
