import { onBeforeUnmount, onMounted, watch } from 'vue'
import { OFFLINE_MESSAGE, OFFLINE_TITLE } from '@/messages'
import { flushPendingCompletions, flushPendingReviews } from '@/services/pendingQueues'
import { useAlertDialog } from '@/stores/alertDialog'
import { useSplashStore } from '@/stores/splash'
import { useUserStore } from '@/stores/user'

function browserOnline() {
  return typeof navigator === 'undefined' || navigator.onLine !== false
}

function startFlushes() {
  Promise.resolve()
    .then(() => flushPendingReviews())
    .catch(() => {})
  Promise.resolve()
    .then(() => flushPendingCompletions())
    .catch(() => {})
}

export function useConnectivityWatcher() {
  const splash = useSplashStore()
  const alert = useAlertDialog()
  const user = useUserStore()
  let wasOnline = browserOnline()
  let startupNoticeShown = false
  let stopWatch = null
  let stopSessionWatch = null

  const isReady = () => !splash.deferRouteView && !splash.awaitingFirstLaunchClick
  const showNotice = () => alert.show(OFFLINE_MESSAGE, { title: OFFLINE_TITLE })

  function onOffline() {
    if (wasOnline && isReady()) showNotice()
    wasOnline = false
  }

  function onOnline() {
    wasOnline = true
    startFlushes()
  }

  onMounted(() => {
    window.addEventListener('offline', onOffline)
    window.addEventListener('online', onOnline)
    stopWatch = watch(
      () => [splash.deferRouteView, splash.awaitingFirstLaunchClick],
      () => {
        if (!startupNoticeShown && isReady() && !browserOnline()) {
          startupNoticeShown = true
          showNotice()
        }
      },
      { immediate: true },
    )
    wasOnline = browserOnline()
    if (wasOnline) startFlushes()
    // Queued work waits for a signed-in user; it goes out as soon as one is.
    stopSessionWatch = watch(
      () => user.hasValidSession,
      (valid, before) => {
        if (valid && !before && browserOnline()) startFlushes()
      },
    )
  })

  onBeforeUnmount(() => {
    window.removeEventListener('offline', onOffline)
    window.removeEventListener('online', onOnline)
    stopWatch?.()
    stopSessionWatch?.()
  })
}
