import type { IncomingMessage, Server, ServerOptions, ServerResponse } from 'node:http';
import type { Socket } from 'node:net';
import { http } from './builtins.ts';
import { controlRoutes } from './control.ts';
import { enforceDeadlines } from './deadlines.ts';
import { describe } from './failures.ts';
import { authenticate, deviceRoutes, type Deps as DeviceDeps } from './device.ts';
import { controlGuard, deviceOriginGuard, refuseWebOrigin } from './guard.ts';
import {
  ClientGone,
  errorText,
  HttpError,
  notFound,
  parseJsonObject,
  readBody,
  requestPath,
  requestQuery,
  sendEmpty,
  sendError,
  sendJson,
  sendText,
} from './http.ts';
import { countRefused, log } from './log.ts';
import { inRequest, newRequestId } from './request-scope.ts';
import type { Answer, Route } from './route.ts';
import { isDiskFull, StoreFull } from './store.ts';
import { isStaticPath, WebFiles } from './web.ts';

const HEADERS_TIMEOUT_MS = 10_000;
const REQUEST_TIMEOUT_MS = 30_000;
const INTERNAL = 'Erreur interne du serveur.';
const DISK_FULL = 'Le disque est plein : la modification n’a pas été enregistrée.';

// All the routes of one path: what the method picks from, and what 405 lists.
interface PathEntry {
  byMethod: Map<string, Route>;
  allow: string;
  open: boolean;
}

interface Found {
  entry: PathEntry;
  params: readonly string[];
}

interface Pattern {
  prefix: string;
  suffix: string;
  entry: PathEntry;
}

const NO_PARAMS: readonly string[] = [];

// Exact paths are one map lookup; the few with an id segment are matched on their
// literal prefix and suffix around it.
class RouteTable {
  private readonly exact = new Map<string, PathEntry>();
  private readonly patterns: Pattern[] = [];

  constructor(routes: readonly Route[]) {
    const grouped = new Map<string, Route[]>();
    for (const route of routes) grouped.set(route.path, [...(grouped.get(route.path) ?? []), route]);
    for (const [path, group] of grouped) {
      const entry: PathEntry = {
        byMethod: new Map(group.map((r) => [r.method, r])),
        allow: [...new Set(group.map((r) => r.method))].join(', '),
        open: group.every((r) => r.open === true),
      };
      const param = path.indexOf('/:');
      if (param === -1) {
        this.exact.set(path, entry);
        continue;
      }
      const end = path.indexOf('/', param + 1);
      this.patterns.push({ prefix: path.slice(0, param + 1), suffix: end === -1 ? '' : path.slice(end), entry });
    }
  }

  find(path: string): Found | undefined {
    const entry = this.exact.get(path);
    if (entry !== undefined) return { entry, params: NO_PARAMS };
    for (const { prefix, suffix, entry } of this.patterns) {
      if (path.length <= prefix.length + suffix.length || !path.startsWith(prefix) || !path.endsWith(suffix)) continue;
      const segment = path.slice(prefix.length, path.length - suffix.length);
      if (!segment.includes('/')) return { entry, params: [segment] };
    }
    return undefined;
  }
}

function isUnder(path: string, prefix: string): boolean {
  return path === prefix || path.startsWith(`${prefix}/`);
}

const HEALTH: Answer = { body: { ok: true } };

function sendAnswer(res: ServerResponse, { status, body, json, stream }: Answer): void {
  if (stream !== undefined) stream(res);
  else if (json !== undefined) sendText(res, status ?? 200, json);
  else if (body === undefined) sendEmpty(res, status ?? 204);
  else sendJson(res, status ?? 200, body);
}

function protocolError(status: number, message: string): string {
  const text = errorText(message);
  return (
    `HTTP/1.1 ${status} ${http.STATUS_CODES[status]}\r\n` +
    'Content-Type: application/json; charset=utf-8\r\n' +
    `Content-Length: ${Buffer.byteLength(text)}\r\n` +
    'Connection: close\r\n\r\n' +
    text
  );
}

// Answers on the raw socket, unless part of a response is already on the wire.
function answerOnSocket(socket: Socket, status: number, message: string): void {
  const pending = (socket as Socket & { _httpMessage?: ServerResponse })._httpMessage;
  countRefused(status);
  if (!socket.writable || (pending && pending.headersSent)) {
    socket.destroy();
    return;
  }
  socket.end(protocolError(status, message));
  // A client that never reads its answer must not keep the socket.
  setTimeout(() => socket.destroy(), 1_000).unref();
}

const IMPORTING: Answer = { status: 503, body: { ok: false, importing: true } };
const IMPORTING_MESSAGE = 'Le serveur importe les données d’une version précédente : réessayez dans un instant.';

interface Deps extends DeviceDeps {
  readiness?: { importing: boolean };
}

type Dispatch = (req: IncomingMessage, path: string) => Answer | Promise<Answer>;

// From a path to its route's answer: health, then the control API behind its guard, then the
// device API behind its origin check and the device's token.
function dispatcher({ store, config, turns, events, webPush, readiness = { importing: false } }: Deps): Dispatch {
  const control = new RouteTable(controlRoutes({ store, config, events }));
  const device = new RouteTable(deviceRoutes({ store, config, turns, events, webPush }));
  const guard = controlGuard(config);
  const deviceOrigin = deviceOriginGuard(config.publicUrl);
  return (req, path) => {
    if (path === '/health') {
      if (req.method !== 'GET') throw new HttpError(405, 'Méthode non autorisée.', { Allow: 'GET' });
      return readiness.importing ? IMPORTING : HEALTH;
    }
    if (readiness.importing) throw new HttpError(503, IMPORTING_MESSAGE, { 'Retry-After': '1' });
    let table: RouteTable;
    if (isUnder(path, '/internal')) {
      refuseWebOrigin(req);
      guard.check(req);
      table = control;
    } else if (isUnder(path, '/v1')) {
      deviceOrigin(req);
      table = device;
    } else {
      throw notFound();
    }
    const found = table.find(path);
    // Every device call but pairing needs a token, even to learn that a path does not exist.
    const who = table === device && !(found !== undefined && found.entry.open) ? authenticate(store, req) : null;
    if (found === undefined) throw notFound();
    const route = found.entry.byMethod.get(req.method ?? '');
    if (route === undefined) throw new HttpError(405, 'Méthode non autorisée.', { Allow: found.entry.allow });
    const params = found.params;
    const deviceId = who === null ? '' : who.id;
    const query = requestQuery(req.url ?? '');
    if (!route.json && req.readableEnded) return route.handle({ params, body: {}, query, deviceId, device: who });
    return readBody(req, route.bodyLimit).then((raw) =>
      route.handle({ params, body: route.json ? parseJsonObject(raw) : {}, query, deviceId, device: who }),
    );
  };
}

// A failed request's answer: its own status for an HttpError, 507 for a full disk, 500 (and a
// log line) for anything else; nothing for a client already gone.
function fail(req: IncomingMessage, res: ServerResponse, err: unknown): void {
  if (err instanceof ClientGone) return;
  if (res.headersSent) {
    res.destroy();
    return;
  }
  if (err instanceof HttpError) {
    if (err.status < 500) countRefused(err.status);
    else log(`${req.method} ${printable(requestPath(req.url ?? ''))} ${err.status} : ${err.message}`);
    sendError(res, err.status, err.message, err.headers);
    return;
  }
  if (err instanceof StoreFull || isDiskFull(err)) {
    log(`${req.method} ${printable(requestPath(req.url ?? ''))} 507 : disque plein`);
    sendError(res, 507, DISK_FULL);
    return;
  }
  log(`Erreur interne : ${describe(err)}`);
  sendError(res, 500, INTERNAL);
}

// Protocol errors (bad request line, headers too large) get the same French JSON as the rest.
function answerClientError(err: NodeJS.ErrnoException, socket: Socket): void {
  if (err.code === 'ECONNRESET') {
    socket.destroy();
    return;
  }
  const status = err.code === 'HPE_HEADER_OVERFLOW' ? 431 : 400;
  answerOnSocket(socket, status, status === 431 ? 'En-têtes trop volumineux.' : 'Requête mal formée.');
}

export function createServer(deps: Deps): Server {
  const dispatch = dispatcher(deps);
  const web = new WebFiles(deps.config.webDir);
  const server = http.createServer(
    {
      // A missing Host is refused by the control guard with its own answer, not by the parser.
      requireHostHeader: false,
      headersTimeout: 0,
      requestTimeout: 0,
      optimizeEmptyRequests: true,
    } as ServerOptions,
    onRequest,
  );

  const deadlines = enforceDeadlines(server, {
    headersMs: HEADERS_TIMEOUT_MS,
    requestMs: REQUEST_TIMEOUT_MS,
    onExpired: (socket) => answerOnSocket(socket, 408, 'Requête trop lente.'),
  });

  // Each request runs in its own scope: its log lines carry its id, and a failure nothing
  // caught in it (see failures.ts) ends it with a 500 instead of leaving it unanswered.
  function onRequest(req: IncomingMessage, res: ServerResponse): void {
    const scope = {
      id: newRequestId(),
      isOpen: () => !res.writableEnded,
      abandon: () => {
        if (res.writableEnded) return;
        if (res.headersSent) res.destroy();
        else sendError(res, 500, INTERNAL);
        deadlines.requestDone(req.socket);
      },
    };
    inRequest(scope, () => serve(req, res));
  }

  function serve(req: IncomingMessage, res: ServerResponse): void {
    const socket = req.socket;
    deadlines.requestStarted(socket);
    const failed = (err: unknown) => {
      fail(req, res, err);
      deadlines.requestDone(socket);
    };
    const path = requestPath(req.url ?? '');
    if (isStaticPath(path)) {
      try {
        web.serve(req, res, path);
        deadlines.requestDone(socket);
      } catch (err) {
        failed(err);
      }
      return;
    }
    let answer: Answer | Promise<Answer>;
    try {
      answer = dispatch(req, path);
    } catch (err) {
      failed(err);
      return;
    }
    if (answer instanceof Promise) {
      answer.then((value) => answered(res, value)).catch(failed);
      return;
    }
    try {
      answered(res, answer);
    } catch (err) {
      failed(err);
    }
  }

  // A stream has no deadline while it is open; the next request on its socket has one again.
  function answered(res: ServerResponse, answer: Answer): void {
    const socket = res.req.socket;
    sendAnswer(res, answer);
    if (answer.stream === undefined) {
      deadlines.requestDone(socket);
      return;
    }
    deadlines.streaming(socket);
    res.once('finish', () => deadlines.requestDone(socket));
  }

  server.on('clientError', answerClientError);
  return server;
}

function printable(path: string): string {
  const clean = path.replace(/[^\x21-\x7e]/g, '?');
  return clean.length > 200 ? `${clean.slice(0, 200)}…` : clean;
}
