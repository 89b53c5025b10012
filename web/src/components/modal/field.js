// The sizes of a labelled pill field (see field.css), from its props: label
// size and gap in 1920ths, field height in 1080ths of the form.
import './field.css'
import fieldBackground from '@/assets/login/input-field.svg'

export const pillBackground = { backgroundImage: `url(${fieldBackground})` }

export function fieldSizes({ labelFsCpw, fieldHCph, labelGapCpw }) {
  return {
    '--modal-label-fs': `calc(${labelFsCpw} * var(--cpw))`,
    '--modal-field-min-h': `calc(${fieldHCph} * var(--cph))`,
    '--modal-label-gap': `calc(${labelGapCpw} * var(--cpw))`,
  }
}
