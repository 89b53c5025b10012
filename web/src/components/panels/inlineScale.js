import { computed } from 'vue'

// Scale of an inline panel of a design size inside the home screen's view
// area: from the width (and height) it is given, else fitted into the host.
export function inlineScale(design, props) {
  const width = Number(props.inlineWidth)
  const height = Number(props.inlineHeight)
  if (width > 0) {
    const byWidth = width / design.width
    return height > 0 ? Math.min(byWidth, height / design.height) : byWidth
  }
  if (height > 0) return height / design.height
  const hostW = Number(props.inlineHostW) > 0 ? Number(props.inlineHostW) : 1398
  const hostH = Number(props.inlineHostH) > 0 ? Number(props.inlineHostH) : 680
  const boost = Number.isFinite(Number(props.inlineScaleBoost)) ? Number(props.inlineScaleBoost) : 1
  return Math.min(hostW / design.width, hostH / design.height) * boost
}

export const INLINE_PROPS = Object.freeze({
  inline: { type: Boolean, default: true },
  inlineOffsetX: { type: Number, default: 0 },
  inlineOffsetY: { type: Number, default: 0 },
  inlineHostH: { type: Number, default: 680 },
  inlineHostW: { type: Number, default: 1398 },
  inlineWidth: { type: Number, default: undefined },
  inlineHeight: { type: Number, default: undefined },
  inlineScaleBoost: { type: Number, default: 1 },
})

// The panel's box placed and scaled in the view area: its style (the box is
// `design` pixels, scaled about its top centre), the scale, and `onScreen(px)`,
// a size that keeps its on-screen pixels whatever the scale.
export function useInlineBox(design, props) {
  const scale = computed(() => inlineScale(design, props))
  const boxStyle = computed(() => ({
    position: 'absolute',
    left: `calc(50% + ${props.inlineOffsetX}px)`,
    top: `${props.inlineOffsetY}px`,
    width: `${design.width}px`,
    height: `${design.height}px`,
    transform: `translateX(-50%) scale(${scale.value})`,
    transformOrigin: 'top center',
  }))
  const onScreen = (px) => `${px / scale.value}px`
  return { scale, boxStyle, onScreen }
}
