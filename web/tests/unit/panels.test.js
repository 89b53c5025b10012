import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createMemoryHistory, createRouter } from 'vue-router'
import { appConfig } from '@/config'
import ModalHDSD from '@/components/panels/ModalHDSD.vue'
import ModalMoDauAndThongBaoXoaTK from '@/components/panels/ModalMoDauAndThongBaoXoaTK.vue'
import ProfilePanel from '@/components/panels/ProfilePanel.vue'
import SettingsPanel from '@/components/panels/SettingsPanel.vue'
import { formatRegistrationDate, profileFields } from '@/components/panels/profileRecord'
import { inlineScale } from '@/components/panels/inlineScale'
import { useAlertDialog } from '@/stores/alertDialog'
import { useSettingsStore } from '@/stores/settings'
import { installFakeShell } from '../support/fakeShell'
import { installFakeFetch, jsonResponse, setOnline } from '../support/fakeService'

const BASE = 'http://api.test'
const url = (path) => `${BASE}/api/v1${path}`

let fakeShell = null
let router

beforeEach(() => {
  setActivePinia(createPinia())
  appConfig.apiBaseUrl = BASE
  localStorage.clear()
  setOnline(true)
  router = createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: '/', component: { template: '<p/>' } },
      { path: '/login', name: 'login', component: { template: '<p/>' } },
    ],
  })
})
afterEach(() => {
  fakeShell?.uninstall()
  fakeShell = null
  document.body.innerHTML = ''
  vi.useRealTimers()
})

function mountWith(component, props = {}) {
  return mount(component, { props, attachTo: document.body, global: { plugins: [router] } })
}

const byText = (text) =>
  [...document.body.querySelectorAll('button')].find((b) => b.textContent.trim() === text)

async function press(text) {
  const button = byText(text) ?? document.body.querySelector(`[aria-label="${text}"]`)
  if (!button) throw new Error(`no button "${text}"`)
  button.click()
  await flushPromises()
}

describe('notifications modal', () => {
  it('shows B, C, A and reports all three read on the last press', async () => {
    const fake = installFakeFetch({
      [url('/notifications')]: {
        body: {
          data: [
            { id: 'A', is_repeat: false, content: '<p>A</p>' },
            { id: 'B', is_repeat: true, content: '<p>B</p>' },
            { id: 'C', is_repeat: true, content: '  ' },
          ],
        },
      },
      [`POST ${url('/notifications/read')}`]: { body: { data: {} } },
    })
    const wrapper = mountWith(ModalMoDauAndThongBaoXoaTK, { modelValue: true, type: 'modau' })
    await flushPromises()
    const text = () =>
      document.body.querySelector('[data-testid="notification-text"]').textContent.trim()
    expect(text()).toBe('B')
    await press('Đóng')
    expect(text()).toBe('Không có nội dung thông báo.')
    await press('Đóng')
    expect(text()).toBe('A')
    expect(fake.callsTo(url('/notifications/read'), 'POST')).toHaveLength(0)
    await press('Đóng')
    const reads = fake.callsTo(url('/notifications/read'), 'POST')
    expect(reads.map((c) => JSON.parse(c.body))).toEqual([{ notification_ids: ['B', 'C', 'A'] }])
    expect(wrapper.emitted('update:modelValue')).toEqual([[false]])
  })

  it('a press while loading does nothing; a failed load or an empty list closes at once', async () => {
    let answer
    installFakeFetch({
      [url('/notifications')]: () => new Promise((resolve) => (answer = resolve)),
    })
    const wrapper = mountWith(ModalMoDauAndThongBaoXoaTK, { modelValue: true, type: 'modau' })
    await flushPromises()
    expect(document.body.textContent).toContain('Đang tải thông báo...')
    await press('Đóng')
    expect(wrapper.emitted('update:modelValue')).toBeUndefined()
    answer(jsonResponse(200, { data: [{ content: 'no id' }] }))
    await flushPromises()
    expect(wrapper.emitted('update:modelValue')).toEqual([[false]])

    installFakeFetch({ [url('/notifications')]: { status: 500, body: {} } })
    const failed = mountWith(ModalMoDauAndThongBaoXoaTK, { modelValue: true, type: 'modau' })
    await flushPromises()
    expect(failed.emitted('update:modelValue')).toEqual([[false]])
  })

  it('the delete-account notice names the support contacts and makes no request', async () => {
    const fake = installFakeFetch({})
    appConfig.support = { phone: '1900 6868', email: 'hotro@orvane.vn' }
    const wrapper = mountWith(ModalMoDauAndThongBaoXoaTK, { modelValue: true, type: 'xoaTK' })
    await flushPromises()
    const notice = document.body.querySelector('[data-testid="delete-account-notice"]').textContent
    expect(notice).toContain('1900 6868')
    expect(notice).toContain('hotro@orvane.vn')
    await press('Đóng')
    expect(wrapper.emitted('update:modelValue')).toEqual([[false]])
    expect(fake.calls).toHaveLength(0)
  })
})

describe('profile', () => {
  it.each([
    [
      { download_count: 0, class_size: 32, completed_lessons: 3 },
      { download_count: '0', class_size: '32', completed_count: '3' },
    ],
    [
      { download_count: null, class_name: '  ' },
      { download_count: '—', class_name: '—' },
    ],
    [
      { province: { name: 'Hà Nội' }, ward: null, school: { id: 's' } },
      { province: 'Hà Nội', ward: '—', school_name: '—' },
    ],
    [{ created_at: 'hôm qua' }, { created_at: 'hôm qua' }],
  ])('fields of %j', (data, expected) => {
    expect(profileFields(data)).toMatchObject(expected)
  })

  it.each([
    [
      'the service failing',
      () => jsonResponse(500, { success: false }),
      'Máy chủ đang gặp sự cố. Vui lòng thử lại sau.',
    ],
    [
      'a body that is not JSON',
      () => new Response('{"data": {"ful', { status: 200 }),
      'Đã xảy ra lỗi. Vui lòng thử lại.',
    ],
    [
      'no answer',
      () => new TypeError('Failed to fetch'),
      'Không có kết nối mạng, bạn hiện đang ở chế độ Offline.',
    ],
  ])(
    'a read that fails through %s says so over the empty fields',
    async (_name, answer, message) => {
      installFakeFetch({ [url('/users/me')]: answer })
      const wrapper = mount(ProfilePanel)
      await flushPromises()
      expect(wrapper.get('[data-testid="profile-error"]').text()).toBe(message)
      expect(wrapper.get('[data-field="full_name"]').text()).toBe('—')
      wrapper.unmount()
    },
  )

  it('a profile that loads shows no failure', async () => {
    installFakeFetch({ [url('/users/me')]: { body: { data: { full_name: 'Cô Lan' } } } })
    const wrapper = mount(ProfilePanel)
    await flushPromises()
    expect(wrapper.find('[data-testid="profile-error"]').exists()).toBe(false)
    expect(wrapper.get('[data-field="full_name"]').text()).toBe('Cô Lan')
    wrapper.unmount()
  })

  it('shows a registration time as its date alone, day/month/year', () => {
    const shown = formatRegistrationDate('2026-08-20T02:15:00.000Z')
    expect(shown).toMatch(/^20\/0?8\/2026$/)
  })

  it.each([
    [{ width: 1195, height: 814 }, { inlineWidth: 1700, inlineHeight: 800 }, 800 / 814],
    [{ width: 1195, height: 814 }, { inlineHeight: 407 }, 0.5],
    [{ width: 1169, height: 809 }, { inlineWidth: 1180 }, 1180 / 1169],
    [
      { width: 1169, height: 809 },
      { inlineHostW: 0, inlineHostH: -1, inlineScaleBoost: 1.18 },
      (680 / 809) * 1.18,
    ],
  ])('scale of %j with %j', (design, props, expected) => {
    expect(inlineScale(design, props)).toBeCloseTo(expected, 10)
  })
})

describe('guides panel', () => {
  it('pages round in both directions and labels the page only with more than one guide', async () => {
    installFakeFetch({
      [url('/guides')]: {
        body: {
          data: [
            { id: 'a', title: 'A', content: '<p>Một</p>' },
            { id: 'b', title: 'B', content: '<p>Hai</p>' },
          ],
        },
      },
    })
    const wrapper = mountWith(ModalHDSD, { inlineWidth: 1700, inlineHeight: 800 })
    await flushPromises()
    const text = () => wrapper.find('[data-testid="guide-text"]').text()
    const page = () => wrapper.find('[data-testid="guide-page"]').text()
    expect([text(), page()]).toEqual(['Một', '1/2'])
    await press('Tiếp')
    expect([text(), page()]).toEqual(['Hai', '2/2'])
    await press('Tiếp')
    expect([text(), page()]).toEqual(['Một', '1/2'])
    await press('Trước')
    expect([text(), page()]).toEqual(['Hai', '2/2'])
  })

  it('shows the empty and failure texts', async () => {
    installFakeFetch({ [url('/guides')]: { body: { data: [{ id: 'x', title: 'Chỉ có tên' }] } } })
    const one = mountWith(ModalHDSD)
    await flushPromises()
    expect(one.find('[data-testid="guide-page"]').exists()).toBe(false)
    expect(one.text()).toContain('Không có nội dung hướng dẫn.')
    await press('Tiếp')
    expect(one.text()).toContain('Không có nội dung hướng dẫn.')
    one.unmount()

    installFakeFetch({ [url('/guides')]: { status: 503, body: {} } })
    const none = mountWith(ModalHDSD)
    await flushPromises()
    expect(none.text()).toContain('Chưa có hướng dẫn sử dụng.')
  })
})

describe('settings panel', () => {
  function meAnswer(data) {
    return { [url('/users/me')]: { body: { data } } }
  }

  it('clearing twice quickly runs one clear and reports success; outside the shell nothing happens', async () => {
    installFakeFetch({ [url('/contact-info')]: { body: { data: { content: '' } } } })
    let finish
    const clears = []
    fakeShell = installFakeShell({
      clear_all_offline_data: () => {
        clears.push(1)
        return new Promise((resolve) => (finish = resolve))
      },
    })
    const wrapper = mountWith(SettingsPanel)
    await flushPromises()
    for (let i = 0; i < 2; i += 1) {
      await press('Xóa dữ liệu')
      expect(document.body.textContent).toContain(
        'Bạn có muốn xóa toàn bộ bài học đã tải về không?',
      )
      await press('Có')
    }
    expect(clears).toHaveLength(1)
    finish(null)
    await flushPromises()
    expect(wrapper.emitted('dataCleared')).toHaveLength(1)
    const alert = useAlertDialog()
    expect([alert.title, alert.message, alert.confirmLabel, alert.variant]).toEqual([
      'Xóa dữ liệu thành công',
      'Đã xóa toàn bộ bài học đã tải về. Bạn có thể tải lại bất cứ lúc nào.',
      'Đóng',
      'success',
    ])

    fakeShell.uninstall()
    fakeShell = null
    alert.dismiss()
    await press('Xóa dữ liệu')
    await press('Có')
    expect(clears).toHaveLength(1)
    expect(alert.visible).toBe(false)
  })

  it('a failed clear shows the mapped message under its title', async () => {
    installFakeFetch({ [url('/contact-info')]: { body: { data: { content: '' } } } })
    fakeShell = installFakeShell({
      clear_all_offline_data: () => {
        throw JSON.stringify({ code: 'internal_error', message: 'Permission denied' })
      },
    })
    mountWith(SettingsPanel)
    await flushPromises()
    await press('Xóa dữ liệu')
    await press('Có')
    const alert = useAlertDialog()
    expect([alert.title, alert.message]).toEqual([
      'Xóa dữ liệu thất bại',
      'Đã xảy ra lỗi hệ thống. Vui lòng thử lại sau.',
    ])
  })

  it.each([
    [
      'everything changed',
      { class_name: ' 2B ', class_size: '30', grade: 'khoi-2' },
      { class_name: '2B', class_size: 30, grade_id: 'khoi-2' },
    ],
    ['nothing to send', { class_name: '', class_size: '0', grade: null }, {}],
  ])('saving with %s sends only the filled fields', async (_name, edit, body) => {
    const fake = installFakeFetch({
      [url('/contact-info')]: { body: { data: { content: '' } } },
      ...meAnswer(
        edit.grade === null ? {} : { class_name: '1A', class_size: 32, grade_id: 'khoi-1' },
      ),
      [url('/grades/all')]: {
        body: {
          data: [
            { id: 'khoi-1', name: 'Lớp 1' },
            { id: 'khoi-2', name: 'Lớp 2' },
          ],
        },
      },
      [`PATCH ${url('/users/me')}`]: { body: { data: {} } },
    })
    useSettingsStore().teacherPermission = true
    const wrapper = mountWith(SettingsPanel)
    await flushPromises()
    await press('Đổi thông tin')
    await wrapper.find('[data-testid="name-input"]').setValue(edit.class_name)
    await wrapper.find('[data-testid="size-input"]').setValue(edit.class_size)
    if (edit.grade) {
      await wrapper.find('[data-testid="grade-button"]').trigger('click')
      await wrapper
        .findAll('[role="option"]')
        .find((o) => o.text() === 'Lớp 2')
        .trigger('click')
    }
    await wrapper.find('[data-testid="size-input"]').trigger('keydown', { key: 'Enter' })
    expect(document.body.textContent).toContain('Bạn chắc chắn muốn thay đổi thông tin?')
    await press('Có')
    const sent = fake.callsTo(url('/users/me'), 'PATCH').map((c) => JSON.parse(c.body))
    expect(sent).toEqual([body])
    expect(wrapper.emitted('changeInfo')).toHaveLength(1)
    expect(wrapper.find('[data-testid="class-info-form"]').exists()).toBe(false)
  })

  it('without the teacher permission the grade stays, a refused or failed save keeps the form with its error', async () => {
    const fake = installFakeFetch({
      [url('/contact-info')]: { body: { data: { content: '' } } },
      ...meAnswer({ class_name: '1A', class_size: 0, grade_id: 'khoi-9' }),
      [url('/grades/all')]: { status: 500, body: {} },
      [`PATCH ${url('/users/me')}`]: { status: 422, body: {} },
    })
    const wrapper = mountWith(SettingsPanel)
    await flushPromises()
    await press('Đổi thông tin')
    expect(wrapper.find('[data-testid="current-size"]').text()).toBe('—')
    expect(wrapper.find('[data-testid="current-grade"]').text()).toBe('khoi-9')
    await wrapper.find('[data-testid="grade-button"]').trigger('click')
    expect(wrapper.find('[role="listbox"]').exists()).toBe(false)
    await wrapper.find('[data-testid="size-input"]').setValue('28')
    await press('Lưu')
    await press('Có')
    expect(wrapper.find('.settings__error').text()).toBe('Lưu thất bại. Vui lòng thử lại.')
    expect(fake.callsTo(url('/users/me'), 'PATCH').map((c) => JSON.parse(c.body))).toEqual([
      { class_name: '1A', class_size: 28, grade_id: 'khoi-9' },
    ])

    fake.routes[`PATCH ${url('/users/me')}`] = new TypeError('Failed to fetch')
    vi.spyOn(console, 'error').mockImplementation(() => {})
    await press('Lưu')
    await press('Có')
    expect(wrapper.find('.settings__error').text()).toBe('Lỗi kết nối. Vui lòng thử lại.')
    expect(wrapper.find('[data-testid="size-input"]').element.value).toBe('28')

    await press('Huỷ')
    expect(wrapper.find('[data-testid="class-info-form"]').exists()).toBe(false)
    expect(wrapper.emitted('changeInfo')).toBeUndefined()
  })

  it('the sound toggle and the ratio list change the settings store', async () => {
    installFakeFetch({
      [url('/contact-info')]: {
        body: { data: { content: '<p>Tổng đài <a href="tel:1">1</a></p>' } },
      },
    })
    const settings = useSettingsStore()
    const select = vi.spyOn(settings, 'selectRatio').mockResolvedValue()
    const wrapper = mountWith(SettingsPanel)
    await flushPromises()
    expect(wrapper.find('[data-testid="contact-strip"]').text()).toContain('Tổng đài')
    await press('Tắt tiếng động')
    expect(settings.soundEnabled).toBe(false)
    expect(document.body.querySelector('[aria-label="Bật tiếng động"]')).not.toBeNull()
    await wrapper.find('[data-testid="ratio-button"]').trigger('click')
    const options = wrapper.findAll('[role="option"]')
    expect(options.map((o) => o.text())).toEqual(['Mặc định', '4:3', '3:2', '16:9', '16:10'])
    await options[0].trigger('click')
    expect(select).toHaveBeenCalledWith('Mặc định')
    expect(wrapper.find('[role="listbox"]').exists()).toBe(false)
  })
})
