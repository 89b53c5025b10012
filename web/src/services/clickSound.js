const CLICKABLE_CLASSES = ['circle-btn', 'image-btn', 'btn', 'cursor-pointer']

// The first clickable element from the target up to (not including) the body.
export function findClickable(target) {
  let node = target
  const body = typeof document !== 'undefined' ? document.body : null
  while (node && node !== body && node.nodeType === 1) {
    if (
      node.tagName === 'BUTTON' ||
      node.getAttribute?.('role') === 'button' ||
      CLICKABLE_CLASSES.some((name) => node.classList?.contains(name))
    ) {
      return node
    }
    node = node.parentElement
  }
  return null
}

export function createClickSoundListener(play) {
  return (event) => {
    if (findClickable(event.target)) play()
  }
}
