import { api } from '@/services/api/endpoints'
import { hasReadableBody, isOffline } from '@/services/api/http'
import { offlineCatalog } from '@/services/storage/offlineCatalog'

function trimmed(value) {
  return typeof value === 'string' ? value.trim() : ''
}

async function fromCache() {
  const record = await offlineCatalog.readContactInfo()
  return { content: trimmed(record?.content), source: 'cache', offlineFallback: true }
}

// Never fails for a network or server error.
async function loadContactInfo() {
  if (isOffline()) return fromCache()
  const result = await api.getContactInfo()
  if (result.status === 200 && hasReadableBody(result)) {
    const content = trimmed(result.data?.data?.content)
    await offlineCatalog.saveContactInfo(content)
    return { content, source: 'network', offlineFallback: false }
  }
  if (result.status === 0) return fromCache()
  return { content: '', source: 'network', offlineFallback: false }
}

export const contactInfoService = Object.freeze({ loadContactInfo })
