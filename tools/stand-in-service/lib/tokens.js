'use strict';
// Access, refresh and offline tokens in JWT form (HS256), so that the page can
// read `exp` from the middle piece. Refresh tokens are single-use: a refresh
// revokes the one it was given, as does a logout.
const crypto = require('node:crypto');

const b64url = (buf) => Buffer.from(buf).toString('base64url');

function createTokenService(config) {
  let secret = crypto.randomBytes(32);
  const liveRefresh = new Map(); // jti -> user id

  function sign(claims) {
    const head = b64url(JSON.stringify({ alg: 'HS256', typ: 'JWT' }));
    const body = b64url(JSON.stringify(claims));
    const mac = crypto.createHmac('sha256', secret).update(`${head}.${body}`).digest();
    return `${head}.${body}.${b64url(mac)}`;
  }

  // -> { claims } or { error: 'invalid' | 'expired' }
  function verify(token, typ) {
    if (typeof token !== 'string') return { error: 'invalid' };
    const parts = token.split('.');
    if (parts.length !== 3) return { error: 'invalid' };
    const expected = crypto.createHmac('sha256', secret).update(`${parts[0]}.${parts[1]}`).digest();
    const given = Buffer.from(parts[2], 'base64url');
    if (given.length !== expected.length || !crypto.timingSafeEqual(given, expected)) return { error: 'invalid' };
    let claims;
    try {
      claims = JSON.parse(Buffer.from(parts[1], 'base64url').toString('utf8'));
    } catch {
      return { error: 'invalid' };
    }
    if (!claims || claims.typ !== typ || typeof claims.sub !== 'string') return { error: 'invalid' };
    if (Date.now() >= claims.exp * 1000) return { error: 'expired' };
    return { claims };
  }

  function issue(userId, typ, ttlSeconds) {
    const now = Math.floor(Date.now() / 1000);
    const jti = crypto.randomUUID();
    return { jti, token: sign({ sub: userId, typ, jti, iat: now, exp: now + ttlSeconds }) };
  }

  // The token part of the login, refresh and registration replies.
  function issuePair(userId) {
    const access = issue(userId, 'access', config.accessTokenTtlSeconds);
    const refresh = issue(userId, 'refresh', config.refreshTokenTtlSeconds);
    const offline = issue(userId, 'offline', config.refreshTokenTtlSeconds);
    liveRefresh.set(refresh.jti, userId);
    return {
      access_token: access.token,
      refresh_token: refresh.token,
      offline_token: offline.token,
      token_type: 'Bearer',
      access_expires_in: config.accessTokenTtlSeconds,
      refresh_expires_in: config.refreshTokenTtlSeconds,
    };
  }

  // -> { userId } or { error: 'invalid' | 'expired' }; the token is spent either way.
  function redeemRefresh(token) {
    const result = verify(token, 'refresh');
    if (result.error) return result;
    if (!liveRefresh.delete(result.claims.jti)) return { error: 'invalid' };
    return { userId: result.claims.sub };
  }

  function revokeRefresh(token) {
    const result = verify(token, 'refresh');
    if (result.claims) liveRefresh.delete(result.claims.jti);
  }

  // Forgets every token handed out so far.
  function reset() {
    secret = crypto.randomBytes(32);
    liveRefresh.clear();
  }

  return { issuePair, verify, redeemRefresh, revokeRefresh, reset };
}

module.exports = { createTokenService };
