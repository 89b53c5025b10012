// Placement on a decorated panel's art grid (see ModalArt.vue): `--cpw` is one
// grid unit across, `--cph` one unit down (the same as `--cpw` unless the art is
// stretched to another aspect).

import gear from '@/assets/ui/dialog-gear.svg'
import lampGreen from '@/assets/ui/lamp-green.svg'
import lampPrimary from '@/assets/ui/lamp-primary.svg'
import lampViolet from '@/assets/ui/lamp-violet.svg'
import redDot from '@/assets/ui/red-dot.svg'

const UNITS = {
  left: '--cpw',
  right: '--cpw',
  width: '--cpw',
  height: '--cpw',
  top: '--cph',
  bottom: '--cph',
}

// Absolute placement by edges and sizes in grid units, e.g. { left: 144, bottom: 55, width: 89 };
// a text is taken as it is.
export function place(box) {
  const style = { position: 'absolute' }
  for (const [edge, n] of Object.entries(box)) {
    if (n !== undefined)
      style[edge] = typeof n === 'number' ? `calc(${n} * var(${UNITS[edge]}))` : n
  }
  return style
}

// The box at x, y with width w and, when given, height h.
export const at = (x, y, w, h) => place({ left: x, top: y, width: w, height: h })

// The decoration of the panel frame (`panels/panel-frame.svg` and its kin):
// gears peeking out at the left edge, three lamps and the red dot. Its gears
// rest when the user asks for reduced motion.
export function panelDecor({ twoGears = false, dotPeak = 14 } = {}) {
  const clip = [-46, 140, 46, 110]
  return [
    { src: gear, clip, at: [6, 0, 46], turn: 'back', rest: true },
    ...(twoGears ? [{ src: gear, clip, at: [16, 52, 46], turn: 'fast', rest: true }] : []),
    { src: lampViolet, at: [316, 26, 10], layer: 'LedBlinkViolet' },
    { src: lampGreen, at: [330, 26, 10], layer: 'LedBlinkGreen' },
    { src: lampPrimary, at: [344, 26, 10], layer: 'LedBlinkPrimary' },
    { src: redDot, at: [36, 28, 9], bounce: dotPeak },
  ]
}
