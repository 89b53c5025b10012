import { onBeforeUnmount, onMounted, ref } from 'vue'

// The scale of a 1920 x 1080 stage shown whole in the window.
export function stageScale(width, height) {
  return Math.min(width / 1920, height / 1080)
}

// That scale, kept up to date while the calling component lives.
export function useStageScale() {
  const scale = ref(1)
  const fit = () => {
    scale.value = stageScale(window.innerWidth, window.innerHeight)
  }
  onMounted(() => {
    fit()
    window.addEventListener('resize', fit)
  })
  onBeforeUnmount(() => window.removeEventListener('resize', fit))
  return scale
}
