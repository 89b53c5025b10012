import { onBeforeUnmount } from 'vue'
import { onBeforeRouteLeave, useRouter } from 'vue-router'

// Whether the calling screen is being left: from the moment a navigation away
// from it begins (it may still wait for the navigation cover) until the screen
// is gone, unless that navigation is cancelled and the screen stays. Whatever a
// screen does once a wait is over must not move a teacher who has gone on.
export function useScreenLeaving() {
  const router = useRouter()
  const screen = router.currentRoute.value.name
  let leaving = false
  let gone = false
  onBeforeRouteLeave(() => {
    leaving = true
  })
  const stopWatching = router.afterEach(() => {
    if (!gone && router.currentRoute.value.name === screen) leaving = false
  })
  onBeforeUnmount(() => {
    gone = true
    leaving = true
    stopWatching()
  })
  return () => leaving
}
