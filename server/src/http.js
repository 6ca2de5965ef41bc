'use strict';

const KIB = 1024;
const DEFAULT_BODY_LIMIT = 64 * KIB;

class HttpError extends Error {
  constructor(status, message, headers = {}) {
    super(message);
    this.status = status;
    this.headers = headers;
  }
}

// The client went away mid-request: there is no one left to answer.
class ClientGone extends Error {}

const COMMON_HEADERS = {
  'Cache-Control': 'no-store',
  'X-Content-Type-Options': 'nosniff',
};

function sendJson(res, status, body, headers = {}) {
  const text = JSON.stringify(body);
  res.writeHead(status, {
    ...COMMON_HEADERS,
    ...headers,
    'Content-Type': 'application/json; charset=utf-8',
    'Content-Length': Buffer.byteLength(text),
  });
  res.end(text);
}

function sendEmpty(res, status, headers = {}) {
  res.writeHead(status, { ...COMMON_HEADERS, ...headers });
  res.end();
}

function sendError(res, status, message, headers = {}) {
  sendJson(res, status, { error: { message } }, headers);
}

function tooLarge() {
  return new HttpError(413, 'Requête trop volumineuse.');
}

// Past the limit the rest of the body is read and thrown away, up to a point, before
// answering 413: answering while the client still sends makes the connection close under
// it, and the client then sees a reset instead of the answer. A body announced far too
// large gets its 413 at once, one that keeps coming after a bounded amount of discarding.
const DISCARD_MAX_BYTES = 1024 * KIB;
const DISCARD_MAX_MS = 1_000;

function readBody(req, limit = DEFAULT_BODY_LIMIT) {
  const announced = req.headers['content-length'];
  if (announced !== undefined && Number(announced) > limit + DISCARD_MAX_BYTES) {
    return Promise.reject(tooLarge());
  }
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    let settled = false;
    let discardTimer = null;
    const finish = (err, value) => {
      if (settled) return;
      settled = true;
      clearTimeout(discardTimer);
      req.removeListener('data', onData);
      if (err) reject(err);
      else resolve(value);
    };
    const startDiscarding = () => {
      chunks.length = 0;
      discardTimer = setTimeout(() => finish(tooLarge()), DISCARD_MAX_MS);
    };
    const onData = (chunk) => {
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
function parseJsonObject(buffer) {
  if (buffer.length === 0) return {};
  let value;
  try {
    value = JSON.parse(buffer.toString('utf8'));
  } catch {
    throw new HttpError(400, 'Corps de requête JSON mal formé.');
  }
  if (value === null || typeof value !== 'object' || Array.isArray(value)) {
    throw new HttpError(400, 'Le corps de la requête doit être un objet JSON.');
  }
  return value;
}

// Path without the query string, left percent-encoded so that an encoded "/" inside
// an id stays inside its segment.
function requestPath(url) {
  const cut = url.indexOf('?');
  return cut === -1 ? url : url.slice(0, cut);
}

function decodeSegment(segment) {
  try {
    return decodeURIComponent(segment);
  } catch {
    throw new HttpError(400, 'Chemin de requête mal formé.');
  }
}

module.exports = {
  DEFAULT_BODY_LIMIT,
  HttpError,
  ClientGone,
  sendJson,
  sendEmpty,
  sendError,
  readBody,
  parseJsonObject,
  requestPath,
  decodeSegment,
};
