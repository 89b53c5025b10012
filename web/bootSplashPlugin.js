// The splash as a still picture in the page document itself, so the window paints it
// from the document's first bytes, before any script has loaded or run: the pictures of
// the splash view at their places, the hidden and dimmed ones as their animations start.
// No filters: drawing glows costs the first paint more than it shows. The page retires
// it once the splash view stands over it (src/bootSplash.js).
import { SPLASH_LEFT_LAYERS, SPLASH_RIGHT_LAYERS, splashLayerStyle } from './src/splashLayers.js'

export const BOOT_SPLASH_ID = 'boot-splash'

const STYLE = `
html,body{margin:0;background:#000}
#${BOOT_SPLASH_ID}{position:fixed;inset:0;z-index:99998;overflow:hidden;pointer-events:none}
#${BOOT_SPLASH_ID} .stage{position:absolute;left:50%;top:50%;width:max(100vw,calc(100vh * 1920 / 1080));aspect-ratio:1920/1080;transform:translate(-50%,-50%)}
#${BOOT_SPLASH_ID} .half{position:absolute;inset:0}
#${BOOT_SPLASH_ID} .left{z-index:2}
#${BOOT_SPLASH_ID} .right{z-index:1}
#${BOOT_SPLASH_ID} img{position:absolute;height:auto}
#${BOOT_SPLASH_ID} [data-splash^='dot-']{opacity:.12}
#${BOOT_SPLASH_ID} [data-splash='led-arc']{opacity:0}
`

const kebab = (name) => name.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`)

function picture(layer) {
  const style = Object.entries(splashLayerStyle(layer))
    .map(([k, v]) => `${kebab(k)}:${v}`)
    .join(';')
  const anim = layer.anim ? ` data-splash="${layer.anim}"` : ''
  return `<img src="/src/assets/splash/${layer.image}.svg" style="${style}"${anim} alt="" draggable="false">`
}

export function bootSplashMarkup() {
  return (
    `<div id="${BOOT_SPLASH_ID}" aria-hidden="true"><div class="stage">` +
    `<div class="half right">${SPLASH_RIGHT_LAYERS.map(picture).join('')}</div>` +
    `<div class="half left">${SPLASH_LEFT_LAYERS.map(picture).join('')}</div>` +
    `</div></div>`
  )
}

export function bootSplashPlugin() {
  return {
    name: 'veyo-boot-splash',
    // Before Vite reads the document, so the pictures become the same built files the
    // splash view uses.
    transformIndexHtml: {
      order: 'pre',
      handler: (html) =>
        html
          .replace('</head>', `<style>${STYLE}</style>\n  </head>`)
          .replace('</body>', `  ${bootSplashMarkup()}\n  </body>`),
    },
  }
}
