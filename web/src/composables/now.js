import { onBeforeUnmount, onMounted, ref } from 'vue'

// The time now (epoch ms), read again every second while the calling
// component is mounted: what the on-screen clocks count from.
export function useNow() {
  const now = ref(Date.now())
  let timer = null
  onMounted(() => {
    now.value = Date.now()
    timer = setInterval(() => (now.value = Date.now()), 1000)
  })
  onBeforeUnmount(() => clearInterval(timer))
  return now
}
