// Places a layer in its parent box by percentages, from design pixels.
export function boxStyle(x, y, w, h, boxW, boxH) {
  const style = {
    left: `${(x / boxW) * 100}%`,
    top: `${(y / boxH) * 100}%`,
    width: `${(w / boxW) * 100}%`,
  }
  if (h !== null && h !== undefined) style.height = `${(h / boxH) * 100}%`
  return style
}

// The scale of a 1920 x 1080 stage shown whole in the window.
export function stageScale(width, height) {
  return Math.min(width / 1920, height / 1080)
}
