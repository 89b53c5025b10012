// Placement on a decorated panel's art grid (see ModalArt.vue): `--cpw` is one
// grid unit across, `--cph` one unit down (the same as `--cpw` unless the art is
// stretched to another aspect).

import gear from '@/assets/ui/dialog-gear.svg'
import lampGreen from '@/assets/ui/lamp-green.svg'
import lampPrimary from '@/assets/ui/lamp-primary.svg'
import lampViolet from '@/assets/ui/lamp-violet.svg'
import redDot from '@/assets/ui/red-dot.svg'

const unit = (n, u) => `calc(${n} * var(${u}))`

// The box at x, y with width w and, when given, height h, in grid units.
export function at(x, y, w, h) {
  const style = { left: unit(x, '--cpw'), top: unit(y, '--cph') }
  if (w !== undefined) style.width = unit(w, '--cpw')
  if (h !== undefined) style.height = unit(h, '--cpw')
  return style
}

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
