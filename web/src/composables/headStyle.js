import { onBeforeUnmount, onMounted } from 'vue'

// Keeps one style element (a component's keyframes) in the document head
// while the component is mounted.
export function useHeadStyle(name, css) {
  let element = null
  onMounted(() => {
    element = document.createElement('style')
    element.dataset.owner = name
    element.textContent = css
    document.head.appendChild(element)
  })
  onBeforeUnmount(() => {
    element?.remove()
    element = null
  })
}
