import type { Stats } from 'node:fs';
import type { IncomingMessage, ServerResponse } from 'node:http';
import path from 'node:path';
import { crypto, fs, zlib } from './builtins.ts';
import { HttpError, notFound } from './http.ts';

// The web app's static files, served at "/" from the bundle's web/ directory. Hashed assets
// live under /a/<hash>/ and never change; the entry page, the manifest and the service worker
// keep their names and are checked again on every load.

export const CONTENT_SECURITY_POLICY = [
  "default-src 'none'",
  "script-src 'self'",
  "style-src 'self'",
  "img-src 'self' data:",
  "connect-src 'self'",
  "media-src 'self' blob:",
  "worker-src 'self'",
  "manifest-src 'self'",
  "base-uri 'none'",
  "form-action 'none'",
  "frame-ancestors 'none'",
].join('; ');

const TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json; charset=utf-8',
  '.webmanifest': 'application/manifest+json; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.ico': 'image/x-icon',
  '.txt': 'text/plain; charset=utf-8',
};

const COMPRESSIBLE = new Set(['.html', '.js', '.css', '.json', '.webmanifest', '.svg', '.txt']);
const IMMUTABLE = 'public, max-age=31536000, immutable';
// Names of our own making: letters, digits, dots, dashes and underscores, no dot first.
const SEGMENT = /^[A-Za-z0-9_-][A-Za-z0-9._-]*$/;
const MAX_FILE_BYTES = 4 * 1024 * 1024;

interface Loaded {
  mtimeMs: number;
  size: number;
  etag: string;
  raw: Buffer;
  gzip?: Buffer;
  br?: Buffer;
}

// The bundle keeps web/ beside the runtime (share/parvox-lead/node): the server's own
// directory may be reached through a link in the build tree, the runtime never is.
export function defaultWebDir(): string {
  return path.join(path.dirname(process.execPath), 'web');
}

export function isStaticPath(urlPath: string): boolean {
  return !(urlPath === '/health' || urlPath === '/v1' || urlPath.startsWith('/v1/') || urlPath === '/internal' || urlPath.startsWith('/internal/'));
}

function relativeFile(urlPath: string): string[] {
  if (urlPath === '/' || urlPath === '') return ['index.html'];
  let decoded: string;
  try {
    decoded = decodeURIComponent(urlPath);
  } catch {
    throw new HttpError(400, 'Chemin de requête mal formé.');
  }
  const segments = decoded.split('/').slice(1);
  if (segments.length === 0 || !segments.every((s) => SEGMENT.test(s))) throw notFound();
  return segments;
}

export class WebFiles {
  private readonly root: string;
  private readonly cache = new Map<string, Loaded>();

  constructor(root: string) {
    this.root = path.resolve(root);
  }

  serve(req: IncomingMessage, res: ServerResponse, urlPath: string): void {
    if (req.method !== 'GET' && req.method !== 'HEAD') {
      throw new HttpError(405, 'Méthode non autorisée.', { Allow: 'GET, HEAD' });
    }
    const segments = relativeFile(urlPath);
    const file = this.load(segments);
    if (file === null) {
      if (segments.length === 1 && segments[0] === 'index.html') throw new HttpError(404, 'L’application web n’est pas installée avec ce serveur.');
      throw notFound();
    }
    const ext = path.extname(segments[segments.length - 1]!);
    const headers: Record<string, string> = {
      'Content-Type': TYPES[ext] ?? 'application/octet-stream',
      'Cache-Control': segments[0] === 'a' ? IMMUTABLE : 'no-cache',
      'X-Content-Type-Options': 'nosniff',
      'Referrer-Policy': 'no-referrer',
      'Content-Security-Policy': CONTENT_SECURITY_POLICY,
      'Cross-Origin-Opener-Policy': 'same-origin',
      'Permissions-Policy': 'microphone=(self), camera=(), geolocation=()',
      ETag: file.etag,
      Vary: 'Accept-Encoding',
    };
    if (req.headers['if-none-match'] === file.etag) {
      res.writeHead(304, headers);
      res.end();
      return;
    }
    let body = file.raw;
    if (COMPRESSIBLE.has(ext)) {
      const accepted = String(req.headers['accept-encoding'] ?? '');
      if (/\bbr\b/.test(accepted)) {
        file.br ??= zlib().brotliCompressSync(file.raw, { params: { [zlib().constants.BROTLI_PARAM_QUALITY]: 11 } });
        body = file.br;
        headers['Content-Encoding'] = 'br';
      } else if (/\bgzip\b/.test(accepted)) {
        file.gzip ??= zlib().gzipSync(file.raw, { level: 9 });
        body = file.gzip;
        headers['Content-Encoding'] = 'gzip';
      }
    }
    headers['Content-Length'] = String(body.length);
    res.writeHead(200, headers);
    res.end(req.method === 'HEAD' ? undefined : body);
  }

  // Read again when the file changes (a rebuild), kept in memory with its compressed forms
  // otherwise. A link that leads out of the directory is not followed.
  private load(segments: string[]): Loaded | null {
    const full = path.join(this.root, ...segments);
    let real: string;
    let stat: Stats;
    try {
      real = fs.realpathSync(full);
      const root = fs.realpathSync(this.root);
      if (!real.startsWith(root + path.sep)) return null;
      stat = fs.statSync(real);
    } catch {
      return null;
    }
    if (!stat.isFile() || stat.size > MAX_FILE_BYTES) return null;
    const known = this.cache.get(full);
    if (known !== undefined && known.mtimeMs === stat.mtimeMs && known.size === stat.size) return known;
    let raw: Buffer;
    try {
      raw = fs.readFileSync(real);
    } catch {
      return null;
    }
    const etag = `"${crypto.createHash('sha256').update(raw).digest('base64url').slice(0, 22)}"`;
    const loaded: Loaded = { mtimeMs: stat.mtimeMs, size: stat.size, etag, raw };
    this.cache.set(full, loaded);
    return loaded;
  }
}
