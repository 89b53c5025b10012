const given = (value) => value !== null && value !== undefined

// Places a layer in its parent box by percentages, from design pixels. A size
// left out stays out, so a button keeps the width it sets itself.
export function boxStyle(x, y, w, h, boxW, boxH) {
  const style = { left: `${(x / boxW) * 100}%`, top: `${(y / boxH) * 100}%` }
  if (given(w)) style.width = `${(w / boxW) * 100}%`
  if (given(h)) style.height = `${(h / boxH) * 100}%`
  return style
}
