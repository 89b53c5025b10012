import { mount } from '@vue/test-utils'
import { afterEach, describe, expect, it } from 'vitest'
import { defineComponent, h, nextTick, ref } from 'vue'
import CloseButton from '@/components/CloseButton.vue'
import ModalFrame from '@/components/modal/ModalFrame.vue'
import NoticeFrame from '@/components/modal/NoticeFrame.vue'

afterEach(() => {
  document.body.innerHTML = ''
})

// A frame with a panel inside, its `close` counted; `onClose` may also act on
// its `open`.
function mountFrame({ open: shown = true, ...props } = {}, onClose = () => {}) {
  const closes = ref(0)
  const open = ref(shown)
  const Host = defineComponent({
    __scopeId: 'data-v-host',
    setup: () => () =>
      h(
        ModalFrame,
        {
          class: 'host-layer',
          'data-testid': 'layer',
          ...props,
          open: open.value,
          onClose: () => {
            closes.value++
            onClose(open)
          },
        },
        () => h('div', { class: 'host-panel' }, 'panel'),
      ),
  })
  const wrapper = mount(Host, { attachTo: document.body })
  return { wrapper, closes, open, layer: () => document.querySelector('.host-layer') }
}

const pointer = (type) => new MouseEvent(type, { bubbles: true })
const escape = () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))

describe('ModalFrame', () => {
  it.each([
    // dismiss, event on the layer itself, event inside the panel, closes
    ['', 'click', 'click', 0],
    ['', 'mousedown', 'mousedown', 0],
    ['click', 'click', 'click', 1],
    ['click', 'mousedown', 'click', 0],
    ['press', 'mousedown', 'mousedown', 1],
    ['press', 'click', 'mousedown', 0],
  ])('dismiss "%s": %s on the backdrop, %s in the panel', (dismiss, onLayer, inPanel, closes) => {
    const frame = mountFrame({ dismiss })
    document.querySelector('.host-panel').dispatchEvent(pointer(inPanel))
    expect(frame.closes.value).toBe(0)
    frame.layer().dispatchEvent(pointer(onLayer))
    expect(frame.closes.value).toBe(closes)
    frame.wrapper.unmount()
  })

  it('Escape closes only the frame opened last among those open that take it', () => {
    const below = mountFrame({ escape: true })
    const deaf = mountFrame({ escape: false })
    const shut = mountFrame({ escape: true, open: false })
    escape()
    expect([below.closes.value, deaf.closes.value, shut.closes.value]).toEqual([1, 0, 0])
    const top = mountFrame({ escape: true })
    escape()
    expect([below.closes.value, top.closes.value]).toEqual([1, 1])
    top.wrapper.unmount()
    escape()
    expect(below.closes.value).toBe(2)
    for (const frame of [below, deaf, shut]) frame.wrapper.unmount()
    escape()
    expect(below.closes.value).toBe(2)
  })

  it('the key that closes the top frame does not reach the one below; the next one does', async () => {
    const below = mountFrame({ escape: true })
    const top = mountFrame({ escape: true }, (open) => (open.value = false))
    escape()
    expect([top.open.value, below.closes.value]).toEqual([false, 0])
    await nextTick()
    escape()
    expect([top.closes.value, below.closes.value]).toEqual([1, 1])
    top.wrapper.unmount()
    below.wrapper.unmount()
  })

  it("the layer is the body's, with the caller's attributes and scoped styles", () => {
    const shared = mountFrame()
    const layer = shared.layer()
    expect(layer.closest('[data-v-app]')).toBeNull()
    expect(layer.getAttribute('data-testid')).toBe('layer')
    expect(layer.hasAttribute('data-v-host')).toBe(true)
    expect(layer.classList.contains('modal-premium-slide-root')).toBe(true)
    expect([layer.getAttribute('role'), layer.getAttribute('aria-modal')]).toEqual([
      'dialog',
      'true',
    ])
    shared.wrapper.unmount()
    const bare = mountFrame({ bare: true, passThrough: true })
    expect(bare.layer().classList.contains('modal-premium-slide-root')).toBe(false)
    expect(bare.layer().classList.contains('is-pass-through')).toBe(true)
    expect(bare.layer().hasAttribute('role')).toBe(false)
    bare.wrapper.unmount()
  })
})

describe('NoticeFrame', () => {
  it("a click beside the card closes it, one on the card does not; layer and card take the caller's scoped styles", () => {
    const closes = ref(0)
    const Host = defineComponent({
      __scopeId: 'data-v-host',
      setup: () => () =>
        h(
          NoticeFrame,
          {
            open: true,
            class: 'host-layer',
            role: 'dialog',
            cardClass: 'host-card',
            cardAttrs: { role: 'alert' },
            onClose: () => closes.value++,
          },
          () => h('p', 'text'),
        ),
    })
    const wrapper = mount(Host, { attachTo: document.body })
    const layer = document.querySelector('.host-layer')
    const card = layer.querySelector('.host-card')
    expect(layer.getAttribute('role')).toBe('dialog')
    expect(card.getAttribute('role')).toBe('alert')
    expect(card.classList.contains('notice-card')).toBe(true)
    expect([layer, card].map((el) => el.hasAttribute('data-v-host'))).toEqual([true, true])
    card.querySelector('p').dispatchEvent(pointer('click'))
    expect(closes.value).toBe(0)
    layer.dispatchEvent(pointer('click'))
    expect(closes.value).toBe(1)
    wrapper.unmount()
  })
})

describe('CloseButton', () => {
  it.each([
    [{}, 'Close', ''],
    [{ showBack: true }, 'Quay lại', 'Quay lại'],
    [{ showBack: true, backText: 'Trở về' }, 'Trở về', 'Trở về'],
  ])('%o is labelled "%s" and reads "%s"; a press emits click', async (props, label, text) => {
    const wrapper = mount(CloseButton, { props })
    const button = wrapper.get('button')
    expect(button.attributes('aria-label')).toBe(label)
    expect(button.text()).toBe(text)
    await button.trigger('click')
    expect(wrapper.emitted('click')).toHaveLength(1)
  })
})
