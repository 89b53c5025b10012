// Waits for the promise to settle, but no longer than `ms`.
export function waitWithCap(promise, ms) {
  let timer = null
  const cap = new Promise((resolve) => {
    timer = setTimeout(resolve, ms)
  })
  const settled = Promise.resolve(promise).then(
    () => undefined,
    () => undefined,
  )
  return Promise.race([settled, cap]).finally(() => clearTimeout(timer))
}
