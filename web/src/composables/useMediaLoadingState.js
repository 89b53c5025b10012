import { computed, ref, watch } from 'vue'

// Whether the stage's picture or video is still on its way, or failed to show.
export function useMediaLoadingState({
  currentMedia,
  currentMediaIndex,
  mediaUrl,
  mediaType,
  isLoadingContent,
}) {
  const waiting = ref(false)
  const failed = ref(false)

  const showMediaLoading = computed(() => {
    if (isLoadingContent.value) return true
    if (currentMedia.value === undefined || currentMedia.value === null) return false
    return mediaUrl.value ? waiting.value : true
  })

  function evaluate() {
    if (isLoadingContent.value || !mediaUrl.value) {
      waiting.value = false
      failed.value = false
    } else if (mediaType.value === 'image' || mediaType.value === 'video') {
      waiting.value = true
      failed.value = false
    } else {
      waiting.value = false
      failed.value = false
    }
  }

  watch([currentMediaIndex, mediaUrl, mediaType], evaluate, { immediate: true })
  watch(isLoadingContent, (on) => {
    if (on) {
      waiting.value = false
      failed.value = false
    }
  })

  return {
    showMediaLoading,
    mediaRenderError: computed(() => failed.value),
    mediaWaiting: computed(() => waiting.value),
    handleMediaLoad() {
      waiting.value = false
      failed.value = false
    },
    handleMediaError() {
      waiting.value = false
      failed.value = true
    },
    resetMediaRenderState() {
      waiting.value = false
      failed.value = false
    },
  }
}
