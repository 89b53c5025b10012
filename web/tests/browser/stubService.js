// A minimal stand-in used only while the real one is not in the repository:
// serves the built page with the router fallback and a few API answers.
import { createServer } from 'node:http'
import { readFile } from 'node:fs/promises'
import { extname, join, normalize } from 'node:path'

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.svg': 'image/svg+xml',
  '.woff2': 'font/woff2',
}

export function startStubService(staticDir) {
  const server = createServer(async (req, res) => {
    const url = new URL(req.url, 'http://x')
    const json = (status, body) => {
      res.writeHead(status, { 'Content-Type': 'application/json' })
      res.end(JSON.stringify(body))
    }
    if (url.pathname === '/api/v1/versions/latest')
      return json(200, { data: { name: 'Phiên bản 0.1.0' } })
    if (url.pathname === '/api/v1/settings')
      return json(200, { data: { teacher_permission: true } })
    if (url.pathname === '/api/v1/auth/login') {
      return json(200, {
        data: {
          access_token: 'stub-access',
          refresh_token: 'stub-refresh',
          access_expires_in: 3600,
        },
      })
    }
    if (url.pathname === '/api/v1/users/me') {
      if (req.headers.authorization !== 'Bearer stub-access')
        return json(401, { error: { code: 'UNAUTHORIZED' } })
      return json(200, { data: { full_name: 'Cô giáo', roles: 'teacher' } })
    }
    if (url.pathname.startsWith('/api/')) return json(404, { error: { code: 'NOT_FOUND' } })
    let file = normalize(join(staticDir, url.pathname))
    if (!file.startsWith(staticDir) || !extname(file)) file = join(staticDir, 'index.html')
    try {
      const body = await readFile(file)
      res.writeHead(200, { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream' })
      res.end(body)
    } catch {
      res.writeHead(404)
      res.end()
    }
  })
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address()
      resolve({ url: `http://127.0.0.1:${port}`, close: () => new Promise((r) => server.close(r)) })
    })
  })
}
