import type { IncomingMessage, ServerResponse } from 'node:http';

const KIB = 1024;
export const DEFAULT_BODY_LIMIT = 64 * KIB;

export type Headers = Record<string, string>;

export class HttpError extends Error {
  readonly status: number;
  readonly headers: Headers;
  constructor(status: number, message: string, headers: Headers = {}) {
    super(message);
    this.status = status;
    this.headers = headers;
  }
}

// The client went away mid-request: there is no one left to answer.
export class ClientGone extends Error {}

export const notFound = (): HttpError => new HttpError(404, 'Ressource introuvable.');

export const COMMON_HEADERS: Headers = {
  'Cache-Control': 'no-store',
  'X-Content-Type-Options': 'nosniff',
};

const JSON_TYPE = 'application/json; charset=utf-8';

export function sendText(res: ServerResponse, status: number, text: string | Buffer, headers?: Headers): void {
  if (headers === undefined) {
    // The flat form skips building and walking a header object on the hot path.
    res.writeHead(status, [
      'Cache-Control', 'no-store',
      'X-Content-Type-Options', 'nosniff',
      'Content-Type', JSON_TYPE,
      'Content-Length', String(Buffer.byteLength(text)),
    ]);
    res.end(text);
    return;
  }
  res.writeHead(status, {
    ...COMMON_HEADERS,
    ...headers,
    'Content-Type': JSON_TYPE,
    'Content-Length': Buffer.byteLength(text),
  });
  res.end(text);
}

export function sendJson(res: ServerResponse, status: number, body: unknown, headers?: Headers): void {
  sendText(res, status, JSON.stringify(body), headers);
}

export function sendEmpty(res: ServerResponse, status: number): void {
  res.writeHead(status, COMMON_HEADERS);
  res.end();
}

export function errorText(message: string): string {
  return JSON.stringify({ error: { message } });
}

export function sendError(res: ServerResponse, status: number, message: string, headers?: Headers): void {
  sendText(res, status, errorText(message), headers);
}

export function tooLarge(message = 'Requête trop volumineuse.'): HttpError {
  return new HttpError(413, message);
}

// Past the limit the rest of the body is read and thrown away, up to a point, before
// answering 413: answering while the client still sends makes the connection close under
// it, and the client then sees a reset instead of the answer. A body announced far too
// large gets its 413 at once, one that keeps coming after a bounded amount of discarding.
const DISCARD_MAX_BYTES = 1024 * KIB;
const DISCARD_MAX_MS = 1_000;
const EMPTY = Buffer.alloc(0);

export function readBody(req: IncomingMessage, limit: number = DEFAULT_BODY_LIMIT): Promise<Buffer> {
  const announced = req.headers['content-length'];
  if (announced !== undefined && Number(announced) > limit + DISCARD_MAX_BYTES) {
    return Promise.reject(tooLarge());
  }
  // Most requests carry no body and have all of it already.
  if (req.complete && req.readableLength === 0) return Promise.resolve(EMPTY);
  return new Promise((resolve, reject) => {
    const chunks: Buffer[] = [];
    let size = 0;
    let settled = false;
    let discardTimer: NodeJS.Timeout | undefined;
    const finish = (err: Error | null, value?: Buffer) => {
      if (settled) return;
      settled = true;
      clearTimeout(discardTimer);
      req.removeListener('data', onData);
      if (err) reject(err);
      else resolve(value ?? EMPTY);
    };
    const startDiscarding = () => {
      chunks.length = 0;
      discardTimer = setTimeout(() => finish(tooLarge()), DISCARD_MAX_MS);
    };
    const onData = (chunk: Buffer) => {
      const wasOver = size > limit;
      size += chunk.length;
      if (size <= limit) {
        chunks.push(chunk);
        return;
      }
      if (!wasOver) startDiscarding();
      if (size > limit + DISCARD_MAX_BYTES) finish(tooLarge());
    };
    req.on('data', onData);
    req.on('end', () => finish(size > limit ? tooLarge() : null, Buffer.concat(chunks)));
    req.on('aborted', () => finish(new ClientGone()));
    req.on('error', () => finish(new ClientGone()));
    req.on('close', () => {
      if (!req.complete) finish(new ClientGone());
    });
  });
}

// An empty body reads as {}: the app's POSTs without a body carry none.
export function parseJsonObject(buffer: Buffer): Record<string, unknown> {
  if (buffer.length === 0) return {};
  let value: unknown;
  try {
    value = JSON.parse(buffer.toString('utf8'));
  } catch {
    throw new HttpError(400, 'Corps de requête JSON mal formé.');
  }
  if (value === null || typeof value !== 'object' || Array.isArray(value)) {
    throw new HttpError(400, 'Le corps de la requête doit être un objet JSON.');
  }
  return value as Record<string, unknown>;
}

// Path without the query string, left percent-encoded so that an encoded "/" inside
// an id stays inside its segment.
export function requestPath(url: string): string {
  const cut = url.indexOf('?');
  return cut === -1 ? url : url.slice(0, cut);
}

export function requestQuery(url: string): URLSearchParams {
  const cut = url.indexOf('?');
  return new URLSearchParams(cut === -1 ? '' : url.slice(cut + 1));
}

export function decodeSegment(segment: string): string {
  try {
    return decodeURIComponent(segment);
  } catch {
    throw new HttpError(400, 'Chemin de requête mal formé.');
  }
}
