'use strict';
const http = require('node:http');
const {
  HttpError,
  ClientGone,
  sendJson,
  sendEmpty,
  sendError,
  readBody,
  parseJsonObject,
  requestPath,
} = require('./http.js');
const { refuseWebOrigin, checkControlAccess } = require('./guard.js');
const { controlRoutes } = require('./control.js');
const { deviceRoutes, authenticate } = require('./device.js');
const { log } = require('./log.js');

const HEADERS_TIMEOUT_MS = 10_000;
const REQUEST_TIMEOUT_MS = 30_000;

const notFound = () => new HttpError(404, 'Ressource introuvable.');

function isUnder(path, prefix) {
  return path === prefix || path.startsWith(`${prefix}/`);
}

function pickRoute(routes, method, path) {
  const candidates = [];
  for (const route of routes) {
    const match = route.pattern.exec(path);
    if (match) candidates.push({ route, params: match.slice(1) });
  }
  return { candidates, found: candidates.find((c) => c.route.method === method) };
}

function methodNotAllowed(candidates) {
  const allowed = [...new Set(candidates.map((c) => c.route.method))].join(', ');
  return new HttpError(405, 'Méthode non autorisée.', { Allow: allowed });
}

function printable(path) {
  const clean = path.replace(/[^\x21-\x7e]/g, '?');
  return clean.length > 200 ? `${clean.slice(0, 200)}…` : clean;
}

function createServer({ store, config }) {
  const control = controlRoutes({ store, config });
  const device = deviceRoutes({ store, config });

  async function dispatch(req, path) {
    if (path === '/health') {
      if (req.method !== 'GET') throw new HttpError(405, 'Méthode non autorisée.', { Allow: 'GET' });
      return { body: { ok: true } };
    }
    refuseWebOrigin(req);
    let routes;
    if (isUnder(path, '/internal')) {
      checkControlAccess(req, config);
      routes = control;
    } else if (isUnder(path, '/v1')) {
      routes = device;
    } else {
      throw notFound();
    }
    const { candidates, found } = pickRoute(routes, req.method, path);
    // Every device call but pairing needs a token, even to learn that a path does not exist.
    const open = candidates.length > 0 && candidates.every((c) => c.route.open);
    const deviceId = routes === device && !open ? authenticate(store, req) : null;
    if (candidates.length === 0) throw notFound();
    if (!found) throw methodNotAllowed(candidates);
    const { route, params } = found;
    const raw = await readBody(req, route.bodyLimit);
    const body = route.json ? parseJsonObject(raw) : undefined;
    return route.handle({ params, body, deviceId });
  }

  async function onRequest(req, res) {
    const path = requestPath(req.url || '');
    res.on('finish', () => log(`${req.method} ${printable(path)} ${res.statusCode}`));
    res.on('close', () => {
      if (!res.writableFinished) log(`${req.method} ${printable(path)} interrompue`);
    });
    try {
      const { status, body } = await dispatch(req, path);
      if (body === undefined) sendEmpty(res, status ?? 204);
      else sendJson(res, status ?? 200, body);
    } catch (err) {
      if (err instanceof ClientGone) return;
      if (res.headersSent) {
        res.destroy();
        return;
      }
      if (err instanceof HttpError) {
        sendError(res, err.status, err.message, err.headers);
        return;
      }
      log(`Erreur interne : ${err && err.message}`);
      sendError(res, 500, 'Erreur interne du serveur.');
    }
  }

  const server = http.createServer(
    // A missing Host is refused by the control guard with its own answer, not by the parser.
    { connectionsCheckingInterval: 1_000, requireHostHeader: false },
    onRequest,
  );
  server.headersTimeout = HEADERS_TIMEOUT_MS;
  server.requestTimeout = REQUEST_TIMEOUT_MS;

  // Protocol errors (bad request line, slow headers) get the same French JSON as the rest,
  // unless part of a response is already on the wire.
  server.on('clientError', (err, socket) => {
    const busy = socket._httpMessage && socket._httpMessage.headersSent;
    if (err.code === 'ECONNRESET' || !socket.writable || busy) {
      socket.destroy();
      return;
    }
    const status =
      err.code === 'ERR_HTTP_REQUEST_TIMEOUT' ? 408 : err.code === 'HPE_HEADER_OVERFLOW' ? 431 : 400;
    const message = status === 408 ? 'Requête trop lente.' : status === 431 ? 'En-têtes trop volumineux.' : 'Requête mal formée.';
    const text = JSON.stringify({ error: { message } });
    log(`requête rejetée ${status}`);
    socket.end(
      `HTTP/1.1 ${status} ${http.STATUS_CODES[status]}\r\n` +
        'Content-Type: application/json; charset=utf-8\r\n' +
        `Content-Length: ${Buffer.byteLength(text)}\r\n` +
        'Connection: close\r\n\r\n' +
        text,
    );
  });

  return server;
}

module.exports = { createServer };
