// Playable URLs for a stored lesson: the entry page of an item's bundle and
// each media or audio file, made once per stay in a lesson and reused.
import {
  getOfflineBundleEntryUrl,
  normalizeContentType,
  readOfflineAssetAsBlobUrl,
  resolveOfflineMediaUrl,
} from '@/services/lessonOfflineClient'
import { assetIdOf, fileNameOf, storedTypeOf } from './lessonModel'

export function createOfflineUrls(
  client = { getOfflineBundleEntryUrl, resolveOfflineMediaUrl, readOfflineAssetAsBlobUrl },
) {
  const cache = new Map()
  const objectUrls = new Set()

  async function bundleEntry(lessonId, ownerId) {
    const key = `${lessonId}/${ownerId}/__bundle_entry__`
    if (cache.has(key)) return { entry_url: cache.get(key) }
    try {
      const reply = await client.getOfflineBundleEntryUrl(lessonId, ownerId)
      const url = typeof reply?.url === 'string' ? reply.url : ''
      if (url) cache.set(key, url)
      return { entry_url: url }
    } catch (error) {
      console.warn('[offline-bundle] resolve entry url failed:', ownerId, error)
      return { entry_url: '' }
    }
  }

  async function mediaEntry(lessonId, itemId, role, asset) {
    const name = fileNameOf(asset)
    const storedType = storedTypeOf(asset)
    const normalised = normalizeContentType(storedType, name)
    const assetId = assetIdOf(itemId, role, asset?.index)
    const key = `${lessonId}/${assetId}`
    if (cache.has(key)) return { name, type: normalised, url: cache.get(key) }
    try {
      const resolved = await client.resolveOfflineMediaUrl(lessonId, assetId, storedType, name)
      cache.set(key, resolved.url)
      if (resolved.isBlobUrl) objectUrls.add(resolved.url)
      return {
        name,
        type: normalizeContentType(resolved.contentType || storedType, name),
        url: resolved.url,
      }
    } catch (error) {
      console.warn('[offline-media] no playable url for', assetId, error)
      return { name, type: normalised, url: '' }
    }
  }

  // Every entry at once, the one at the start hint first; results keep the
  // list order.
  function mediaList(lessonId, itemId, role, assets, startHint = 0) {
    const list = Array.isArray(assets) ? assets : []
    const results = new Array(list.length)
    const order = list.map((_, index) => index)
    if (startHint > 0 && startHint < list.length) {
      order.splice(startHint, 1)
      order.unshift(startHint)
    }
    return Promise.all(
      order.map(async (index) => {
        results[index] = await mediaEntry(lessonId, itemId, role, list[index])
      }),
    ).then(() => results)
  }

  return {
    bundleEntry,
    mediaList,
    // Revokes every object URL made so far and forgets every URL.
    reset() {
      for (const url of objectUrls) URL.revokeObjectURL(url)
      objectUrls.clear()
      cache.clear()
    },
    get size() {
      return cache.size
    },
  }
}
