// A picture's filtered look (brighter, with a coloured glow around its shape) drawn once
// into a bitmap. Without a GPU the window draws without compositing, and a CSS filter
// then runs again on every repaint: a lamp whose glow is animated as a filter re-blurs
// every frame. A bitmap is only copied, so such an animation cross-fades the plain
// picture and its baked twin instead.
//
// `brightness` is CSS `brightness()`; `blur` and `color` are CSS
// `drop-shadow(0 0 <blur>px <color>)`, which is a canvas shadow of the same blur. The
// bitmap reaches `glowPad(blur)` CSS pixels beyond the picture on every side.

export function glowPad(blur) {
  return blur > 0 ? Math.ceil(blur * 1.5) : 0
}

// Resolves to an object URL of the bitmap, or null where the page cannot draw one
// (then the plain picture animates alone, without its glow).
export async function bakeLook(
  src,
  width,
  height,
  { brightness = 1, blur = 0, color = 'transparent' } = {},
) {
  const scale = window.devicePixelRatio || 1
  const w = Math.round(width * scale)
  const h = Math.round(height * scale)
  const pad = Math.round(glowPad(blur) * scale)
  if (w < 1 || h < 1) return null
  try {
    const picture = document.createElement('canvas')
    picture.width = w
    picture.height = h
    const ctx = picture.getContext('2d')
    if (!ctx) return null
    const img = new Image()
    img.src = src
    await img.decode()
    ctx.drawImage(img, 0, 0, w, h)
    if (brightness !== 1) {
      const pixels = ctx.getImageData(0, 0, w, h)
      const d = pixels.data // clamps on assignment
      for (let i = 0; i < d.length; i += 4) {
        d[i] *= brightness
        d[i + 1] *= brightness
        d[i + 2] *= brightness
      }
      ctx.putImageData(pixels, 0, 0)
    }
    const out = document.createElement('canvas')
    out.width = w + 2 * pad
    out.height = h + 2 * pad
    const octx = out.getContext('2d')
    if (blur > 0) {
      octx.shadowColor = color
      octx.shadowBlur = blur * scale
    }
    octx.drawImage(picture, pad, pad)
    const blob = await new Promise((resolve) => out.toBlob(resolve))
    return blob ? URL.createObjectURL(blob) : null
  } catch {
    return null
  }
}
