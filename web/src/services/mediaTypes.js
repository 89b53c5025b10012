// What kind of media a file is and the type it is read as, by its stated type
// and its name: the one rule for a lesson's stored files and the guides' kept
// pictures and videos.

const KIND_EXTENSIONS = [
  ['video', ['mp4', 'webm', 'ogg', 'mov', 'm4v', 'mkv']],
  ['image', ['jpg', 'jpeg', 'png', 'gif', 'webp', 'svg', 'bmp']],
  ['audio', ['mp3', 'mpeg', 'wav', 'ogg', 'm4a', 'aac', 'flac']],
]

const TYPE_BY_EXTENSION = Object.freeze({
  mp4: 'video/mp4',
  m4v: 'video/mp4',
  webm: 'video/webm',
  mov: 'video/quicktime',
  ogv: 'video/ogg',
  ogg: 'video/ogg',
  mkv: 'video/x-matroska',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  png: 'image/png',
  gif: 'image/gif',
  webp: 'image/webp',
  svg: 'image/svg+xml',
  mp3: 'audio/mpeg',
  wav: 'audio/wav',
  m4a: 'audio/mp4',
})

export function fileExtension(filename) {
  if (typeof filename !== 'string') return ''
  const name = filename.split('?')[0]
  return name.slice(name.lastIndexOf('.') + 1).toLowerCase()
}

export function detectMediaKind(contentType, hints = {}) {
  const type = String(contentType ?? '').toLowerCase()
  if (type.startsWith('image/')) return 'image'
  if (type.startsWith('video/')) return 'video'
  if (type.startsWith('audio/')) return 'audio'
  if (['powerpoint', 'presentation', 'ppt'].some((word) => type.includes(word))) return 'unknown'
  if (typeof hints?.filename === 'string') {
    const extension = fileExtension(hints.filename)
    const row = KIND_EXTENSIONS.find(([, list]) => list.includes(extension))
    if (row) return row[0]
  }
  if (typeof hints?.assetId === 'string' && hints.assetId.includes('_audio_')) return 'audio'
  return 'unknown'
}

export function normalizeContentType(contentType, filename) {
  const trimmed = String(contentType ?? '').trim()
  const lower = trimmed.toLowerCase()
  if (['video/', 'audio/', 'image/', 'text/'].some((prefix) => lower.startsWith(prefix))) {
    return trimmed
  }
  const extension = fileExtension(filename)
  if (Object.hasOwn(TYPE_BY_EXTENSION, extension)) return TYPE_BY_EXTENSION[extension]
  return trimmed || 'application/octet-stream'
}
