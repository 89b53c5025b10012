// A srcset read as the browser reads it: a URL runs to the next blank, so a
// data: URL may hold commas; its descriptors run to the next comma. Only ASCII
// blanks count: a no-break space belongs to the URL (and makes it relative).
const BLANK = /[\t\n\f\r ]/

export function parseSrcset(value) {
  const text = String(value ?? '')
  const entries = []
  let i = 0
  while (i < text.length) {
    while (i < text.length && (BLANK.test(text[i]) || text[i] === ',')) i += 1
    if (i >= text.length) break
    let start = i
    while (i < text.length && !BLANK.test(text[i])) i += 1
    let url = text.slice(start, i)
    let descriptor = ''
    if (/,$/.test(url)) {
      url = url.replace(/,+$/, '')
    } else {
      start = i
      while (i < text.length && text[i] !== ',') i += 1
      descriptor = text.slice(start, i).trim()
    }
    if (url) entries.push({ url, descriptor })
  }
  return entries
}

export function formatSrcset(entries) {
  return entries
    .map(({ url, descriptor }) => (descriptor ? `${url} ${descriptor}` : url))
    .join(', ')
}
