import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { useAlertDialog } from '@/stores/alertDialog'
import { useNotification } from '@/stores/notification'

beforeEach(() => {
  setActivePinia(createPinia())
  vi.useFakeTimers()
})
afterEach(() => vi.useRealTimers())

describe('alertDialog', () => {
  it('ignores a blank message', () => {
    const alert = useAlertDialog()
    alert.show('   ')
    expect(alert.visible).toBe(false)
  })

  it('fills defaults for blank options and replaces content in place', () => {
    const alert = useAlertDialog()
    alert.show(' Lỗi ', { title: '  ', confirmLabel: '', secondaryLabel: ' ' })
    expect(alert.$state).toMatchObject({
      visible: true,
      title: 'Thông báo',
      message: 'Lỗi',
      confirmLabel: 'Xác nhận',
      secondaryLabel: null,
      variant: 'default',
    })
    alert.show('Xong', {
      title: 'Xóa dữ liệu thành công',
      confirmLabel: 'Đóng',
      variant: 'success',
    })
    expect(alert.$state).toMatchObject({
      visible: true,
      message: 'Xong',
      variant: 'success',
      confirmLabel: 'Đóng',
    })
  })

  it('runs the second action once, after dismissing', () => {
    const alert = useAlertDialog()
    const action = vi.fn(() => expect(alert.visible).toBe(false))
    alert.show('Hỏi', { secondaryLabel: 'Thử lại', onSecondary: action })
    alert.runSecondary()
    alert.runSecondary()
    expect(action).toHaveBeenCalledTimes(1)
    expect(alert.$state).toMatchObject({
      message: '',
      confirmLabel: 'Xác nhận',
      secondaryLabel: null,
    })
  })
})

describe('notification', () => {
  it('a second toast replaces the first and stays its full time', () => {
    const toast = useNotification()
    toast.show('một')
    vi.advanceTimersByTime(1000)
    toast.show('hai')
    vi.advanceTimersByTime(3999)
    expect(toast.visible).toBe(true)
    expect(toast.message).toBe('hai')
    vi.advanceTimersByTime(1)
    expect(toast.visible).toBe(false)
  })

  it('a duration of 0 keeps the toast until hidden', () => {
    const toast = useNotification()
    toast.show('giữ', { duration: 0 })
    vi.advanceTimersByTime(60_000)
    expect(toast.visible).toBe(true)
    toast.hide()
    expect(toast.visible).toBe(false)
  })

  it('an empty message over a shown toast hides it instead of leaving it stuck', () => {
    const toast = useNotification()
    toast.show('đang hiện')
    toast.show('   ')
    expect(toast.visible).toBe(false)
    expect(toast.hideTimer).toBeNull()
    vi.advanceTimersByTime(10_000)
    expect(toast.visible).toBe(false)
  })
})
