// SPDX-License-Identifier: MIT
// Serves the page's folder on 127.0.0.1 as a web server should, for a look at the page and for
// its tests:
// - only the page's own files, those its page-files.txt names (the build folder around them
//   holds the build's own files: its cache, its rules, its libraries); anything else is 404;
// - a file is sent as the build compressed it (NAME.br, NAME.gz beside it) when the browser
//   accepts that encoding, with Content-Encoding and Vary; nothing is compressed per request;
// - an address with a version (`?v=...`, which the build gives every asset) may be kept a year;
//   anything else (the page, its service worker, its manifest) is revalidated each time, and
//   answered 304 when the browser's copy is current (If-None-Match as HTTP compares it: weakly,
//   any tag of a list, or "*");
// - a malformed address is answered 400, one outside the folder 404; the server goes on.
//   node serve.mjs DIR [PORT]   (PORT 0: any free port; the address is printed)
import { createServer } from 'node:http';
import { readFileSync } from 'node:fs';
import { readFile, stat } from 'node:fs/promises';
import { extname, join, normalize, resolve, sep } from 'node:path';

const types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8', '.wasm': 'application/wasm', '.svg': 'image/svg+xml',
  '.json': 'application/manifest+json', '.png': 'image/png', '.txt': 'text/plain; charset=utf-8',
};
const longLived = 'public, max-age=31536000, immutable';
const revalidated = 'no-cache';

// The encodings the request accepts, by name, from its Accept-Encoding (q=0 refuses one).
function acceptedEncodings(header = '') {
  const accepted = new Set();
  for (const part of header.split(',')) {
    const [name, ...params] = part.trim().toLowerCase().split(';');
    const q = params.map((p) => /^\s*q=([\d.]+)\s*$/.exec(p)).find(Boolean);
    if (name && (!q || Number(q[1]) > 0)) accepted.add(name);
  }
  return accepted;
}

// The file for a request's path, or null when the path leaves the folder.
function fileFor(root, pathname) {
  const file = normalize(join(root, pathname === '/' ? 'index.html' : pathname));
  return file.startsWith(root + sep) ? file : null;
}

// Whether an If-None-Match header matches the tag: "*", or the tag in its list, the weak
// comparison (W/"x" matches "x").
function noneMatch(header, tag) {
  if (header === undefined) return false;
  if (header.trim() === '*') return true;
  const opaque = (t) => t.trim().replace(/^W\//, '');
  return header.split(',').some((t) => opaque(t) === opaque(tag));
}

// The page's files, by name, as the build listed them.
function pageFiles(root) {
  const list = join(root, 'page-files.txt');
  try {
    return new Set(readFileSync(list, 'utf8').split('\n').filter((name) => name !== ''));
  } catch (e) {
    throw new Error(`${list}: ${e.message} (not a page folder made by make web)`);
  }
}

// options.missing: names answered 404 as if they were not there (for the page's failure test);
// options.damaged: names answered with their bytes changed (a damaged download).
export function serve(dir, port = 0, options = {}) {
  const root = resolve(dir);
  const files = pageFiles(root);
  const missing = new Set(options.missing ?? []);
  const damaged = new Set(options.damaged ?? []);
  const server = createServer(async (request, response) => {
    server.requests.push(request.url);
    const end = (status, headers = {}) => response.writeHead(status, headers).end();
    if (request.method !== 'GET' && request.method !== 'HEAD') {
      end(405, { Allow: 'GET, HEAD' });
      return;
    }
    let url;
    let pathname;
    try {
      url = new URL(request.url, 'http://localhost');
      pathname = decodeURIComponent(url.pathname);
    } catch {
      end(400);
      return;
    }
    if (pathname.includes('\0')) {
      end(400);
      return;
    }
    const file = fileFor(root, pathname);
    const name = file?.slice(root.length + 1);
    if (file === null || !files.has(name) || missing.has(name) || /\.(gz|br)$/.test(file)) {
      end(404);
      return;
    }
    const accepted = acceptedEncodings(request.headers['accept-encoding']);
    const headers = {
      'Content-Type': types[extname(file)] ?? 'application/octet-stream',
      'Cache-Control': url.searchParams.has('v') ? longLived : revalidated,
      'X-Content-Type-Options': 'nosniff',
    };
    let body = null;
    let info = null;
    for (const [encoding, suffix] of [['br', '.br'], ['gzip', '.gz'], [null, '']]) {
      if (encoding !== null && (!accepted.has(encoding) || damaged.has(name))) continue;
      try {
        info = await stat(file + suffix);
        if (!info.isFile()) continue;
        body = await readFile(file + suffix);
        if (damaged.has(name)) body = Buffer.from(body.map((byte, i) => (i < 8 ? byte : byte ^ 0x5a)));
      } catch {
        continue;
      }
      if (encoding !== null) headers['Content-Encoding'] = encoding;
      break;
    }
    if (body === null) {
      end(404);
      return;
    }
    const hasCompressed = headers['Content-Encoding'] !== undefined ||
      await stat(`${file}.gz`).then(() => true, () => false);
    if (hasCompressed) headers.Vary = 'Accept-Encoding';
    // One tag per file and encoding: its size and time as the build wrote it.
    headers.ETag = `"${info.size.toString(36)}-${Math.floor(info.mtimeMs).toString(36)}` +
      `${headers['Content-Encoding'] ? '-' + headers['Content-Encoding'] : ''}"`;
    if (noneMatch(request.headers['if-none-match'], headers.ETag)) {
      delete headers['Content-Type'];
      end(304, headers);
      return;
    }
    headers['Content-Length'] = body.length;
    response.writeHead(200, headers);
    response.end(request.method === 'HEAD' ? undefined : body);
  });
  // A broken connection is the client's business, never the server's end.
  server.on('clientError', (error, socket) => {
    if (socket.writable) socket.end('HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n');
    else socket.destroy();
  });
  // What it has been asked and has sent, for the tests: every request's address, and the bytes
  // written to every connection (headers and bodies, as the browser received them).
  server.requests = [];
  const connections = new Set();
  server.on('connection', (socket) => connections.add(socket));
  server.bytesSent = () => [...connections].reduce((sum, socket) => sum + socket.bytesWritten, 0);
  return new Promise((done) => server.listen(port, '127.0.0.1', () => done(server)));
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const server = await serve(process.argv[2] ?? '.', Number(process.argv[3] ?? 8000));
  console.log(`serving on http://127.0.0.1:${server.address().port}/`);
}
