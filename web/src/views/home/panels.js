// The panels of the home screen's view area, by view name, and the modal of
// the opening notifications. A panel that is not part of this build yet shows
// a placeholder in the same frame.
import { h } from 'vue'
import PanelPlaceholder from '@/components/home/PanelPlaceholder.vue'
import { HOME_TEXT } from '@/messages'

const placeholder = (view) => {
  const component = (_props, { attrs }) =>
    h(PanelPlaceholder, { ...attrs, title: HOME_TEXT.panelTitles[view] })
  component.displayName = `PanelPlaceholder_${view}`
  return component
}

export const homePanels = {
  contact: placeholder('contact'),
  settings: placeholder('settings'),
  guide: placeholder('guide'),
  profile: placeholder('profile'),
}

// What HomeScreen gives each panel (geometry in design pixels of the view area).
export const homePanelProps = Object.freeze({
  contact: { inline: true, inlineOffsetY: -18 },
  settings: {
    inline: true,
    inlineWidth: 1180,
    inlineOffsetX: -180,
    inlineOffsetY: -135,
    inlineHostH: 680,
    inlineHostW: 1398,
  },
  guide: {
    inline: true,
    inlineWidth: 1700,
    inlineHeight: 800,
    inlineOffsetX: -50,
    inlineOffsetY: -120,
    inlineHostH: 800,
    inlineHostW: 1700,
  },
  profile: {
    inline: true,
    inlineWidth: 1700,
    inlineHeight: 800,
    inlineOffsetX: -50,
    inlineOffsetY: -120,
    inlineHostH: 680,
    inlineHostW: 1398,
  },
})

// ModalMoDauAndThongBaoXoaTK, shown with type "modau" 2000 ms after a password
// login; null while that modal is not part of this build.
export const openingNotificationsModal = null
