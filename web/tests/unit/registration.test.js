import { flushPromises, mount } from '@vue/test-utils'
import { createPinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createMemoryHistory, createRouter } from 'vue-router'
import ModalDangKy from '@/components/register/ModalDangKy.vue'
import { appConfig } from '@/config'
import { emptyRegistrationForm, useRegistrationForm } from '@/composables/registrationForm'
import { buildOptions, checkRegistration, registerAccount } from '@/services/registration'
import { installFakeFetch, jsonResponse, setOnline } from '../support/fakeService'

const BASE = 'http://api.test'
const url = (path) => `${BASE}/api/v1${path}`
const list = (...entries) => ({ body: { data: entries } })

// A small world: two provinces with wards, two levels with grades, schools per ward.
function service(overrides = {}) {
  return installFakeFetch({
    [url('/provinces')]: list({ id: 'hn', name: 'Hà Nội' }, { id: 'dn', name: ' Đà Nẵng ' }),
    [url('/education-levels')]: list({ id: 'th', name: 'Tiểu học' }, { id: 'mn', name: 'Mầm non' }),
    [url('/wards')]: ({ url: u }) =>
      new URL(u).searchParams.get('province_id') === 'hn'
        ? list({ id: 'bd', name: 'Ba Đình' }, { id: ' ', name: 'no id' })
        : list({ id: 'hc', name: '' }),
    [url('/grades')]: ({ url: u }) =>
      new URL(u).searchParams.get('education_level_id') === 'th'
        ? list({ id: 'k1', name: 'Lớp 1' }, { id: 'k2', name: 'Lớp 2' })
        : list({ id: 'la', name: 'Lớp Lá' }),
    [url('/schools')]: ({ url: u }) => {
      const q = new URL(u).searchParams
      return list(
        {
          id: `${q.get('ward_id')}-${q.get('education_level_id')}-1`,
          name: 'Trường mở',
          active: true,
        },
        { id: 'closed', name: 'Trường đóng', active: false },
      )
    },
    ...overrides,
  })
}

beforeEach(() => {
  appConfig.apiBaseUrl = BASE
  setOnline(true)
})
afterEach(() => vi.restoreAllMocks())

describe('option lists', () => {
  it('trims, names by id when the name is blank, skips blank ids and inactive schools', () => {
    const reply = {
      status: 200,
      data: {
        data: [
          { id: ' a ', name: ' A ' },
          { id: 7, name: '' },
          { id: '  ' },
          null,
          { id: 's', active: false },
        ],
      },
    }
    expect(buildOptions(reply)).toEqual([
      { id: 'a', name: 'A' },
      { id: '7', name: '7' },
      { id: 's', name: 's' },
    ])
    expect(buildOptions(reply, { activeOnly: true })).toEqual([])
    expect(buildOptions({ status: 500, data: reply.data })).toEqual([])
  })
})

describe('cascading selects', () => {
  it('starts with the first province, level and grade, and loads no schools', async () => {
    const fake = service()
    const { form, options, start } = useRegistrationForm()
    await start()
    await flushPromises()
    expect([form.tinhId, form.capHocId, form.khoiId, form.xaPhuongId, form.truongId]).toEqual([
      'hn',
      'th',
      'k1',
      null,
      null,
    ])
    expect(options.xa).toEqual([{ id: 'bd', name: 'Ba Đình' }])
    expect(fake.callsTo(url('/schools'))).toHaveLength(0)
  })

  it('with no province chooses nothing and loads neither wards nor grades', async () => {
    const fake = service({ [url('/provinces')]: list() })
    const { form, start } = useRegistrationForm()
    await start()
    expect([form.tinhId, form.capHocId, form.khoiId]).toEqual([null, 'th', null])
    expect(fake.callsTo(url('/wards'))).toHaveLength(0)
    expect(fake.callsTo(url('/grades'))).toHaveLength(0)
  })

  it('province, ward and level changes empty what depends on them and reload', async () => {
    const fake = service()
    const { form, options, start } = useRegistrationForm()
    await start()
    form.xaPhuongId = 'bd'
    await flushPromises()
    expect(options.truong).toEqual([{ id: 'bd-th-1', name: 'Trường mở' }])
    form.truongId = 'bd-th-1'

    form.capHocId = 'mn'
    expect([form.khoiId, form.truongId, options.truong]).toEqual([null, null, []])
    await flushPromises()
    expect([form.khoiId, options.truong.map((o) => o.id)]).toEqual(['la', ['bd-mn-1']])

    form.truongId = 'bd-mn-1'
    form.tinhId = 'dn'
    expect([form.xaPhuongId, form.truongId, options.xa, options.truong]).toEqual([
      null,
      null,
      [],
      [],
    ])
    await flushPromises()
    expect(options.xa).toEqual([{ id: 'hc', name: 'hc' }])
    expect(form.khoiId).toBe('la')

    form.tinhId = null
    expect(options.xa).toEqual([])
    const schoolCalls = fake.callsTo(url('/schools')).length
    form.capHocId = null
    expect([form.khoiId, options.khoi]).toEqual([null, []])
    expect(fake.callsTo(url('/schools'))).toHaveLength(schoolCalls)
  })

  it('a grade reload that ends after a newer choice of level is dropped', async () => {
    const pending = []
    service({
      [url('/grades')]: ({ url: u }) =>
        new Promise((resolve) =>
          pending.push(() =>
            resolve(
              jsonResponse(200, {
                data: [{ id: `g-${new URL(u).searchParams.get('education_level_id')}` }],
              }),
            ),
          ),
        ),
    })
    const { form, start } = useRegistrationForm()
    const starting = start()
    await flushPromises()
    pending.shift()()
    await starting
    form.capHocId = 'mn'
    form.capHocId = 'th'
    await flushPromises()
    pending.pop()()
    await flushPromises()
    expect(form.khoiId).toBe('g-th')
    pending.pop()()
    await flushPromises()
    expect(form.khoiId).toBe('g-th')
  })
})

describe('checking the form', () => {
  const options = {
    tinh: [{ id: 'hn', name: 'Hà Nội' }],
    xa: [{ id: 'bd', name: 'Ba Đình' }],
    capHoc: [{ id: 'th', name: 'Tiểu học' }],
    khoi: [{ id: 'k1', name: 'Lớp 1' }],
    truong: [{ id: 's1', name: 'Trường Hoa Sen' }],
  }
  const valid = {
    ...emptyRegistrationForm(),
    tinhId: 'hn',
    xaPhuongId: 'bd',
    capHocId: 'th',
    khoiId: 'k1',
    truongId: 's1',
    tenLop: ' 1A ',
    tenGiaoVien: ' Cô Lan ',
    email: ' co.lan@truong.vn ',
    matKhau: 'secret ',
    nhapLaiMatKhau: 'secret ',
    dienThoai: '84912345678',
    siSo: '007',
  }

  it.each([
    ['tinhId', null, 'Tỉnh, thành phố không được để trống'],
    ['truongId', null, 'Tên trường không được để trống'],
    ['tenLop', '   ', 'Tên lớp không được để trống'],
    ['email', 'co lan@x.vn', 'Email không đúng định dạng.'],
    ['matKhau', '12345', 'Mật khẩu phải chứa tối thiểu 6 ký tự.'],
    ['nhapLaiMatKhau', 'secret', 'Mật khẩu không trùng khớp.'],
    ['dienThoai', '0212345678', 'Định dạng số điện thoại không chính xác'],
    ['siSo', '0', 'Sĩ số lớp phải là số nguyên dương.'],
    ['siSo', '', 'Sĩ số lớp không được để trống'],
  ])('%s = %j stops with "%s"', (key, value, message) => {
    expect(checkRegistration({ ...valid, [key]: value }, options)).toEqual({ message })
  })

  it('the first failure in form order wins', () => {
    expect(checkRegistration(emptyRegistrationForm(), options).message).toBe(
      'Tỉnh, thành phố không được để trống',
    )
    expect(checkRegistration({ ...valid, tenGiaoVien: '', matKhau: '' }, options).message).toBe(
      'Họ, tên giáo viên không được để trống',
    )
  })

  it('builds the preview and the body the service receives', () => {
    const { preview, payload } = checkRegistration(valid, options)
    expect(preview).toEqual({
      fullName: 'Cô Lan',
      email: 'co.lan@truong.vn',
      phone: '0912345678',
      className: '1A',
      gradeLabel: 'Lớp 1',
      classSize: '7',
      roleLabel: 'Giáo viên',
      schoolName: 'Trường Hoa Sen',
      addressLine: 'Ba Đình - Hà Nội',
    })
    expect(payload).toEqual({
      class_name: '1A',
      class_size: 7,
      district_id: 'bd',
      email: 'co.lan@truong.vn',
      full_name: 'Cô Lan',
      grade_id: 'k1',
      level_id: 'th',
      password: 'secret ',
      phone: '0912345678',
      province_id: 'hn',
      school_id: 's1',
      ward_id: 'bd',
    })
    const noProvinceName = checkRegistration(valid, { ...options, tinh: [] })
    expect(noProvinceName.preview.addressLine).toBe('Ba Đình')
  })
})

describe('sending the registration', () => {
  const tokens = { access_token: 'a.b.c', refresh_token: 'r', access_expires_in: 900 }

  it.each([
    [
      '409 with an empty body',
      { status: 409 },
      'Email này đã được đăng ký. Vui lòng dùng email khác hoặc đăng nhập.',
    ],
    [
      'no network',
      new TypeError('Failed to fetch'),
      'Không có kết nối mạng, bạn hiện đang ở chế độ Offline.',
    ],
  ])('%s is refused with its message', async (_name, answer, message) => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    installFakeFetch({
      [`POST ${url('/auth/register')}`]: () =>
        answer instanceof Error ? answer : new Response(null, answer),
    })
    const user = { authorizeWithTokens: vi.fn(), isAuthenticated: false }
    expect(await registerAccount({}, user)).toEqual({ ok: false, message })
    expect(user.authorizeWithTokens).not.toHaveBeenCalled()
  })

  it.each([
    ['tokens and a profile', { tokens }, { ok: true }, true],
    ['no tokens', {}, null, false],
    // The registration happened: a profile that does not load is no failure of it.
    [
      'tokens but a failed profile load',
      { tokens },
      { ok: false, message: 'Máy chủ đang gặp sự cố.' },
      true,
    ],
  ])('201 with %s succeeds', async (_name, data, outcome, signedIn) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    installFakeFetch({ [`POST ${url('/auth/register')}`]: { status: 201, body: { data } } })
    const user = {
      isAuthenticated: false,
      authorizeWithTokens: vi.fn(async () => {
        user.isAuthenticated = true
        return outcome
      }),
    }
    expect(await registerAccount({ email: 'x' }, user)).toEqual({ ok: true, signedIn })
    expect(user.authorizeWithTokens).toHaveBeenCalledTimes(data.tokens ? 1 : 0)
    if (data.tokens) expect(user.authorizeWithTokens).toHaveBeenCalledWith(tokens, true)
  })
})

describe('the form and its preview', () => {
  async function choose(field, name) {
    document.querySelector(`[data-field="${field}"] button`).click()
    await flushPromises()
    ;[...document.querySelectorAll('[role="option"]')]
      .find((o) => o.textContent.trim() === name)
      .click()
    await flushPromises()
  }

  const escape = () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
  const preview = () => document.querySelector('[data-testid="registration-preview"]')
  const press = (label) => document.querySelector(`[aria-label="${label}"]`).click()

  let wrapper
  afterEach(() => {
    wrapper.unmount()
    document.body.innerHTML = ''
  })

  // The form, filled in whole.
  async function openForm() {
    const router = createRouter({
      history: createMemoryHistory(),
      routes: [{ path: '/', component: { template: '<p/>' } }],
    })
    wrapper = mount(ModalDangKy, {
      attachTo: document.body,
      global: { plugins: [createPinia(), router] },
    })
    await flushPromises()
    await choose('xaPhuongId', 'Ba Đình')
    await choose('truongId', 'Trường mở')
    const typed = {
      tenLop: '1A',
      tenGiaoVien: 'Cô Lan',
      email: 'lan@truong.vn',
      dienThoai: '0912345678',
      matKhau: 'matkhau',
      nhapLaiMatKhau: 'matkhau',
      siSo: '30',
    }
    for (const [field, text] of Object.entries(typed)) {
      const input = document.querySelector(`input[data-field="${field}"]`)
      input.value = text
      input.dispatchEvent(new Event('input'))
    }
  }

  it.each([
    ['Escape', escape],
    ['a press on its backdrop', () => preview().dispatchEvent(new MouseEvent('mousedown'))],
  ])('%s closes the preview alone; the next Escape reaches the form', async (_how, close) => {
    service()
    await openForm()
    press('Gửi đăng ký')
    await flushPromises()
    expect(preview()).not.toBeNull()
    close()
    await flushPromises()
    expect(preview()).toBeNull()
    expect(wrapper.emitted('close')).toBeUndefined()
    escape()
    expect(wrapper.emitted('close')).toHaveLength(1)
  })

  it('once the service took the registration without signing in, sending again sends nothing', async () => {
    const fake = service({ [`POST ${url('/auth/register')}`]: { status: 201, body: { data: {} } } })
    await openForm()
    press('Gửi đăng ký')
    await flushPromises()
    press('Đăng ký')
    await flushPromises()
    expect(wrapper.emitted('registrationSuccess')).toEqual([
      ['Đăng ký thành công. Vui lòng đăng nhập.'],
    ])
    expect(preview()).toBeNull()

    press('Gửi đăng ký')
    await flushPromises()
    document.querySelector('[aria-label="Đăng ký"]')?.click()
    await flushPromises()
    expect(preview()).toBeNull()
    expect(fake.callsTo(url('/auth/register'), 'POST')).toHaveLength(1)
  })
})
