// Reads the claims of a token in JWT form. The page only wants `exp`; the
// signature is the service's business and is never checked here.

export function readTokenClaims(token) {
  try {
    const pieces = String(token ?? '').split('.')
    if (pieces.length < 2) return null
    let b64 = pieces[1].replace(/-/g, '+').replace(/_/g, '/')
    while (b64.length % 4 !== 0) b64 += '='
    const binary = atob(b64)
    const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0))
    const claims = JSON.parse(new TextDecoder().decode(bytes))
    return claims && typeof claims === 'object' && !Array.isArray(claims) ? claims : null
  } catch {
    return null
  }
}

// The token's own expiry in epoch ms, or null when it names none.
export function tokenExpiryMs(token) {
  const exp = readTokenClaims(token)?.exp
  return typeof exp === 'number' && Number.isFinite(exp) ? exp * 1000 : null
}
