#!/usr/bin/env node
'use strict';
// Starts the stand-in service on 127.0.0.1.
//   node server.js [--port N] [--test-mode] [--static <dir>] [--access-token-ttl <seconds>]
// Prints "stand-in service listening on http://127.0.0.1:<port>" once it listens.
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { createApp } = require('./lib/app');

const DEFAULT_PORT = 8787;

// Resolves once listening: { url, port, close() }.
function start({ port = DEFAULT_PORT, testMode = false, staticDir = null, accessTokenTtlSeconds } = {}) {
  if (staticDir && !fs.existsSync(path.join(staticDir, 'index.html'))) {
    return Promise.reject(new Error(`--static: no index.html in ${staticDir} (build the front end first)`));
  }
  let boundPort = 0;
  const app = createApp({ testMode, staticDir, getPort: () => boundPort, accessTokenTtlSeconds });
  const server = http.createServer(app);
  // Media elements drop connections mid-body; an idle keep-alive socket must not
  // hold a test run open.
  server.keepAliveTimeout = 5000;
  const sockets = new Set();
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => {
      boundPort = server.address().port;
      resolve({
        url: `http://127.0.0.1:${boundPort}`,
        port: boundPort,
        close: () =>
          new Promise((done) => {
            server.close(() => done());
            for (const socket of sockets) socket.destroy();
          }),
      });
    });
  });
}

function parseArgs(argv) {
  const opts = { port: DEFAULT_PORT, testMode: false, staticDir: null };
  for (let i = 0; i < argv.length; i += 1) {
    const arg = argv[i];
    const value = () => {
      if (i + 1 >= argv.length) throw new Error(`${arg} needs a value`);
      i += 1;
      return argv[i];
    };
    if (arg === '--port') {
      const n = Number(value());
      if (!Number.isInteger(n) || n < 0 || n > 65535) throw new Error('--port needs a number from 0 to 65535');
      opts.port = n;
    } else if (arg === '--test-mode') {
      opts.testMode = true;
    } else if (arg === '--static') {
      opts.staticDir = value();
    } else if (arg === '--access-token-ttl') {
      const n = Number(value());
      if (!Number.isInteger(n) || n < 0) throw new Error('--access-token-ttl needs a whole number of seconds');
      opts.accessTokenTtlSeconds = n;
    } else if (arg === '--help' || arg === '-h') {
      opts.help = true;
    } else {
      throw new Error(`unknown argument: ${arg}`);
    }
  }
  return opts;
}

async function main() {
  let opts;
  try {
    opts = parseArgs(process.argv.slice(2));
  } catch (err) {
    process.stderr.write(`error: ${err.message}\n`);
    process.exit(2);
  }
  if (opts.help) {
    process.stdout.write('usage: node server.js [--port N] [--test-mode] [--static <dir>] [--access-token-ttl <seconds>]\n');
    return;
  }
  let service;
  try {
    service = await start(opts);
  } catch (err) {
    process.stderr.write(`error: ${err.message}\n`);
    process.exit(1);
  }
  process.stdout.write(`stand-in service listening on ${service.url}\n`);
  const stop = () => service.close().then(() => process.exit(0));
  process.on('SIGINT', stop);
  process.on('SIGTERM', stop);
}

if (require.main === module) main();

module.exports = { start, DEFAULT_PORT };
