// The still splash of the page document (bootSplashPlugin.js beside vite.config.js): the
// window paints it before the app's script is run, and it stays under the splash view
// until the view's own pictures are ready and painted, so no frame in between shows less
// than the splash.

// After the frame that is being made now has been drawn.
const nextPaint = () =>
  new Promise((resolve) =>
    requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve, 0))),
  )
const loaded = (win) =>
  win.document.readyState === 'complete'
    ? Promise.resolve()
    : new Promise((resolve) => win.addEventListener('load', resolve, { once: true }))

// A picture that cannot be decoded is drawn as nothing either way.
const decoded = (root) =>
  Promise.all([...(root?.querySelectorAll('img') ?? [])].map((img) => img.decode().catch(() => {})))

// Resolves once the document with its still splash has loaded and been painted (at once
// when it has none).
export async function stillSplashPainted(win = window) {
  const still = win.document.getElementById('boot-splash')
  if (!still) return
  await loaded(win)
  await decoded(still)
  await nextPaint()
}

export async function retireBootSplash(doc = document) {
  const still = doc.getElementById('boot-splash')
  if (!still) return
  await decoded(doc.querySelector('.splash-root'))
  await nextPaint()
  still.remove()
}
