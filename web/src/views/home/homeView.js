// What the home screen shares with its blocks and panels.

export const HOME_VIEW_KEY = Symbol('homeView')

export const VIEW_NAMES = Object.freeze(['lessons', 'contact', 'settings', 'guide', 'profile'])

export function isViewName(value) {
  return typeof value === 'string' && VIEW_NAMES.includes(value)
}

// The elapsed-time clock counts from the first arrival on the home screen in
// the life of the page, across logouts and visits to the viewer.
let sessionClockStart = null

export function startSessionClock(now = Date.now()) {
  if (sessionClockStart === null) sessionClockStart = now
  return sessionClockStart
}

export function sessionClockSeconds(now = Date.now()) {
  if (sessionClockStart === null) return 0
  return Math.min(Math.floor((now - sessionClockStart) / 1000), 359999)
}

export function formatClock(seconds) {
  const two = (n) => String(n).padStart(2, '0')
  const h = Math.floor(seconds / 3600)
  const m = Math.floor((seconds % 3600) / 60)
  const s = seconds % 60
  return h > 0 ? `${h}:${two(m)}:${two(s)}` : `${two(m)}:${two(s)}`
}

// Test hook: as a new page load.
export function resetSessionClock() {
  sessionClockStart = null
}
