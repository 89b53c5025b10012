import { api } from '@/services/api/endpoints'

function hasId(record) {
  return (
    record !== null &&
    typeof record === 'object' &&
    record.id !== undefined &&
    record.id !== null &&
    record.id !== ''
  )
}

// Repeated notifications first, each group in the server's order; records
// without an id are dropped.
export function orderNotifications(list) {
  const records = Array.isArray(list) ? list.filter(hasId) : []
  return [
    ...records.filter((n) => n.is_repeat === true),
    ...records.filter((n) => n.is_repeat !== true),
  ]
}

// The list to show, or null when the modal should close at once.
export async function loadNotifications() {
  try {
    const result = await api.getNotifications()
    if (result.status !== 200) return null
    return orderNotifications(result.data?.data)
  } catch (error) {
    console.warn('[notifications] load failed', error)
    return null
  }
}

export async function markNotificationsRead(ids) {
  try {
    await api.markNotificationsRead({ notification_ids: ids })
  } catch (error) {
    console.warn('[notifications] read report failed', error)
  }
}
