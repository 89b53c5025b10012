// The splash's picture in canvas pixels (1920 × 1080): the pictures of its two halves by
// their base names in assets/splash, where they lie and, for the animated ones, their
// `data-splash` name. The splash view draws it, and so does the still copy that the page
// document paints before any script has run (bootSplashPlugin.js). Plain data: the build reads
// it too.
export const SPLASH_LEFT_LAYERS = [
  { name: 'background', image: 'left-background', x: 0, y: 0, w: 1224, h: 1080, z: 1 },
  { name: 'word-panel', image: 'word-panel', x: 82, y: 390, w: 504, h: 298, z: 3 },
  { name: 'word', image: 'word', x: 119, y: 473, w: 430, h: 125, z: 2, anim: 'veyo-text' },
  {
    name: 'orange-light',
    image: 'orange-light',
    x: 214,
    y: 753,
    w: 28,
    h: 26,
    z: 2,
    anim: 'led-orange',
  },
  { name: 'dot-1', image: 'dot', x: 267, y: 753, w: 28, h: 26, z: 2, anim: 'dot-1' },
  { name: 'dot-2', image: 'dot', x: 320, y: 753, w: 28, h: 26, z: 2, anim: 'dot-2' },
  { name: 'dot-3', image: 'dot', x: 373, y: 753, w: 28, h: 26, z: 2, anim: 'dot-3' },
  { name: 'dot-4', image: 'dot', x: 426, y: 753, w: 28, h: 26, z: 2, anim: 'dot-4' },
  {
    name: 'gear-large',
    image: 'gear-large',
    x: 760,
    y: 336,
    w: 408,
    h: 408,
    z: 2,
    anim: 'gear-large',
  },
  { name: 'centre-piece', image: 'centre-piece', x: 822, y: 398, w: 284, h: 284, z: 1 },
  { name: 'bird', image: 'bird', x: 812, y: 395, w: 294, h: 294, z: 2, anim: 'bird' },
]

export const SPLASH_RIGHT_LAYERS = [
  { name: 'background', image: 'right-background', x: 923, y: 0, w: 997, h: 1080, z: 1 },
  { name: 'light-arc', image: 'light-arc', x: 993, y: 261, w: 253, h: 557, z: 2, anim: 'led-arc' },
  {
    name: 'gear-small',
    image: 'gear-small',
    x: 1488,
    y: 442,
    w: 196,
    h: 196,
    z: 2,
    anim: 'gear-small',
  },
  {
    name: 'orange-ball',
    image: 'orange-ball',
    x: 1530,
    y: 485,
    w: 112,
    h: 112,
    z: 2,
    anim: 'orange-ball',
  },
  { name: 'bar-track', image: 'bar-track', x: 1308, y: 900, w: 464, h: 24, z: 1 },
]

// A layer's box in percent of the canvas; its height follows the picture.
export function splashLayerStyle(layer) {
  return {
    left: `${(layer.x / 1920) * 100}%`,
    top: `${(layer.y / 1080) * 100}%`,
    width: `${(layer.w / 1920) * 100}%`,
    zIndex: layer.z,
  }
}
