// The panels of the home screen's view area, by view name, and the modal of
// the opening notifications.
import { h } from 'vue'
import ModalHDSD from '@/components/panels/ModalHDSD.vue'
import ModalLienHe from '@/components/panels/ModalLienHe.vue'
import ModalMoDauAndThongBaoXoaTK from '@/components/panels/ModalMoDauAndThongBaoXoaTK.vue'
import ProfilePanel from '@/components/panels/ProfilePanel.vue'
import SettingsPanel from '@/components/panels/SettingsPanel.vue'

export const homePanels = {
  contact: ModalLienHe,
  settings: SettingsPanel,
  guide: ModalHDSD,
  profile: ProfilePanel,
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

// ModalMoDauAndThongBaoXoaTK with type "modau", shown 2000 ms after a password
// login; HomeScreen renders it only while its flag is set, so it is shown.
export const openingNotificationsModal = (_props, { attrs }) =>
  h(ModalMoDauAndThongBaoXoaTK, { ...attrs, modelValue: true, type: 'modau' })
openingNotificationsModal.displayName = 'OpeningNotifications'
