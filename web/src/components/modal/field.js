// The sizes of a labelled pill field (see field.css), from its props: label
// size and gap in 1920ths, field height in 1080ths of the form.
import './field.css'
import fieldBackground from '@/assets/login/input-field.svg'

// The props every field shares: its label and sizes.
export const FIELD_PROPS = {
  label: { type: String, default: '' },
  labelFsCpw: { type: Number, default: 22 },
  fieldHCph: { type: Number, default: 52 },
  labelGapCpw: { type: Number, default: 10 },
  width: { type: String, default: '100%' },
}

export const pillBackground = { backgroundImage: `url(${fieldBackground})` }

export function fieldSizes({ labelFsCpw, fieldHCph, labelGapCpw }) {
  return {
    '--modal-label-fs': `calc(${labelFsCpw} * var(--cpw))`,
    '--modal-field-min-h': `calc(${fieldHCph} * var(--cph))`,
    '--modal-label-gap': `calc(${labelGapCpw} * var(--cpw))`,
  }
}
