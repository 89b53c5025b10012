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
    headers: Array.isArray(reply?.headers) ? reply.headers : [],
  })
  return response
}
