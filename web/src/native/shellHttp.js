// The shell's HTTP facility behind the fetch interface. Loaded on the first
// request made inside the shell.
import { invokeCommand } from './shell'

function headerPairs(headers) {
  return Array.from(new Headers(headers ?? {}).entries())
}

function decodeBody(reply) {
  const body = typeof reply?.body === 'string' ? reply.body : ''
  if (reply?.bodyEncoding === 'base64') {
    const binary = atob(body)
    const bytes = new Uint8Array(binary.length)
    for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i)
    return bytes
  }
  return body
}

// The fetch interface holds header values as bytes. A value the shell
// decoded to characters beyond Latin-1 goes back to its UTF-8 bytes, as a
// browser would show it; a header it still refuses (a control character) is
// dropped, so one odd header never turns an answer into "no network".
function responseHeaders(pairs) {
  const headers = new Headers()
  if (!Array.isArray(pairs)) return headers
  for (const pair of pairs) {
    if (!Array.isArray(pair)) continue
    let value = String(pair[1] ?? '')
    if ([...value].some((char) => char.codePointAt(0) > 0xff)) {
      value = String.fromCharCode(...new TextEncoder().encode(value))
    }
    try {
      headers.append(String(pair[0]), value)
    } catch {
      // dropped, see above
    }
  }
  return headers
}

async function requestBody(body) {
  if (body === undefined || body === null) return { body: null, bodyEncoding: 'utf8' }
  if (typeof body === 'string') return { body, bodyEncoding: 'utf8' }
  const bytes = new Uint8Array(await new Response(body).arrayBuffer())
  let binary = ''
  for (const byte of bytes) binary += String.fromCharCode(byte)
  return { body: btoa(binary), bodyEncoding: 'base64' }
}

export async function shellFetch(url, options = {}) {
  if (options.signal?.aborted) throw new DOMException('The operation was aborted.', 'AbortError')
  const method = String(options.method || 'GET').toUpperCase()
  const { body, bodyEncoding } = await requestBody(options.body)
  const reply = await invokeCommand('plugin:http|fetch', {
    url: String(url),
    method,
    headers: headerPairs(options.headers),
    body,
    bodyEncoding,
  })
  const status = Number(reply?.status) || 0
  // The Response constructor refuses a body for these statuses.
  const noBody = status === 204 || status === 205 || status === 304 || method === 'HEAD'
  const response = new Response(noBody ? null : decodeBody(reply), {
    status: status >= 200 && status <= 599 ? status : 500,
    statusText: typeof reply?.statusText === 'string' ? reply.statusText : '',
    headers: responseHeaders(reply?.headers),
  })
  return response
}
