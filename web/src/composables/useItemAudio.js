import { watch } from 'vue'
import { entryUrl } from '@/services/viewer/lessonModel'

// The item's first audio entry, looping unseen behind the item for as long as
// it is shown. The sound switch of the settings mutes it; the music volume
// sets its loudness.
// `mount` gives the page's own audio element when it has one.
export function useItemAudio(settings, mount = () => null) {
  let audio = null
  let hasSource = false

  function element() {
    if (!audio) {
      audio = mount() ?? new Audio()
      audio.loop = true
      audio.preload = 'auto'
    }
    return audio
  }

  function play() {
    try {
      Promise.resolve(audio.play()).catch(() => {})
    } catch {
      // a refused play leaves the audio silent
    }
  }

  function clear() {
    if (!audio) return
    audio.pause()
    audio.removeAttribute('src')
    audio.load()
    hasSource = false
  }

  function start(record) {
    clear()
    const first = Array.isArray(record?.audio) ? record.audio[0] : undefined
    if (first === undefined) return
    const url = entryUrl(first)
    if (!url) return
    const el = element()
    el.src = url
    hasSource = true
    el.volume = Math.min(1, Math.max(0, settings.musicVolume / 100))
    el.muted = !settings.soundEnabled
    if (settings.soundEnabled) play()
  }

  const stopSound = watch(
    () => settings.soundEnabled,
    (on) => {
      if (!audio) return
      audio.muted = !on
      if (on && hasSource) play()
      else if (!on) audio.pause()
    },
  )
  const stopVolume = watch(
    () => settings.musicVolume,
    (volume) => {
      if (audio) audio.volume = Math.min(1, Math.max(0, volume / 100))
    },
  )

  function dispose() {
    stopSound()
    stopVolume()
    clear()
    audio = null
  }

  return { start, dispose, element: () => audio }
}
