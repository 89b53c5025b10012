import { parseIsoTime } from '@/services/isoTime'

const EMPTY = '—'

function text(value) {
  if (typeof value === 'string') return value.trim() || EMPTY
  if (typeof value === 'number' && Number.isFinite(value)) return String(value)
  return EMPTY
}

function nameOf(place) {
  return place !== null && typeof place === 'object' ? text(place.name) : EMPTY
}

// A registration time as its date in the Vietnamese day/month/year order;
// a text that is no date is shown as it is.
export function formatRegistrationDate(value) {
  if (typeof value !== 'string' || value.trim() === '') return EMPTY
  const ms = parseIsoTime(value)
  return ms === null ? value.trim() : new Date(ms).toLocaleDateString('vi-VN')
}

// The profile panel's fields from the reply of /users/me ("—" for anything absent).
export function profileFields(data) {
  const d = data !== null && typeof data === 'object' ? data : {}
  return {
    full_name: text(d.full_name),
    email: text(d.email),
    phone: text(d.phone),
    province: nameOf(d.province),
    ward: nameOf(d.ward),
    school_name: nameOf(d.school),
    class_name: text(d.class_name),
    class_size: text(d.class_size),
    download_count: text(d.download_count),
    created_at: formatRegistrationDate(d.created_at),
    completed_count: text(d.completed_lessons),
  }
}

export const PROFILE_COLUMNS = Object.freeze([
  ['full_name', 'email', 'phone', 'province', 'ward', 'school_name'],
  ['class_name', 'class_size', 'download_count', 'created_at', 'completed_count'],
])
