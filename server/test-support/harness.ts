// Starts the real server as a child process and talks plain HTTP to it.
import assert from 'node:assert/strict';
import { spawn, type ChildProcess } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { DatabaseSync } from 'node:sqlite';
import type { TestContext } from 'node:test';

export const SERVER_ROOT = path.resolve(import.meta.dirname, '..');
export const NODE = process.execPath;
export const SERVER_ARGS = ['--disable-warning=ExperimentalWarning', 'src/main.ts'];
const START_TIMEOUT_MS = 15_000;
export const ISO_MILLIS = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/;
export const DB_FILE = 'parvox.db';
export const NO_TRANSCRIBER = '{"kind":"none"}';

export function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address() as net.AddressInfo;
      probe.close(() => resolve(port));
    });
  });
}

export function makeDataDir(): string {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'parvox-server-test-'));
}

// The test's own environment must not leak PARVOX_ settings into the server.
export function cleanEnv(): NodeJS.ProcessEnv {
  const env: NodeJS.ProcessEnv = {};
  for (const [key, value] of Object.entries(process.env)) {
    if (!key.startsWith('PARVOX_')) env[key] = value;
  }
  return env;
}

export interface Reply {
  status: number;
  headers: http.IncomingHttpHeaders;
  text: string;
  // Parsed JSON; tests look into it freely.
  body: any;
}

export interface RequestOptions {
  method?: string;
  path: string;
  headers?: Record<string, string>;
  body?: unknown;
  setHost?: boolean;
  timeoutMs?: number;
}

// timeoutMs is for callers outside the tests (the bench scripts), which must not hang on a stuck server.
export function request(port: number, { method = 'GET', path: target, headers = {}, body, setHost = true, timeoutMs }: RequestOptions): Promise<Reply> {
  return new Promise((resolve, reject) => {
    const payload =
      body === undefined ? undefined : Buffer.isBuffer(body) || typeof body === 'string' ? body : JSON.stringify(body);
    const allHeaders: Record<string, string> = { ...headers };
    if (payload !== undefined && !Object.keys(allHeaders).some((h) => h.toLowerCase() === 'content-type')) {
      allHeaders['Content-Type'] = 'application/json';
    }
    let answered = false;
    const req = http.request(
      { host: '127.0.0.1', port, method, path: target, headers: allHeaders, setHost, agent: false },
      (res) => {
        answered = true;
        const chunks: Buffer[] = [];
        res.on('data', (chunk: Buffer) => chunks.push(chunk));
        res.on('error', reject);
        res.on('end', () => {
          const text = Buffer.concat(chunks).toString('utf8');
          let json: unknown;
          try {
            json = text === '' ? undefined : JSON.parse(text);
          } catch {
            json = undefined;
          }
          resolve({ status: res.statusCode ?? 0, headers: res.headers, text, body: json });
        });
      },
    );
    if (timeoutMs !== undefined) req.setTimeout(timeoutMs, () => req.destroy(new Error('timeout')));
    // A server that refuses a large body answers and hangs up before the whole of it is written:
    // the write then fails, but the answer that came first still counts.
    req.on('error', (err: NodeJS.ErrnoException) => {
      if (err.code === 'EPIPE' || err.code === 'ECONNRESET') setTimeout(() => answered || reject(err), 1000);
      else reject(err);
    });
    req.end(payload);
  });
}

export class ServerProcess {
  readonly port: number;
  readonly dataDir: string;
  readonly token: string | null;
  readonly child: ChildProcess;
  stdout = '';
  readonly exited: Promise<{ code: number | null; signal: NodeJS.Signals | null }>;

  constructor({ port, dataDir, token, child }: { port: number; dataDir: string; token: string | null; child: ChildProcess }) {
    this.port = port;
    this.dataDir = dataDir;
    this.token = token;
    this.child = child;
    child.stdout?.on('data', (chunk) => (this.stdout += chunk));
    child.stderr?.on('data', (chunk) => (this.stdout += chunk));
    this.exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  }

  request(options: RequestOptions): Promise<Reply> {
    return request(this.port, options);
  }

  control(method: string, target: string, body?: unknown, headers: Record<string, string> = {}): Promise<Reply> {
    return this.request({ method, path: target, body, headers: { Authorization: `Bearer ${this.token}`, ...headers } });
  }

  device(token: string, method: string, target: string, body?: unknown): Promise<Reply> {
    return this.request({ method, path: target, body, headers: { Authorization: `Bearer ${token}` } });
  }

  dbPath(): string {
    return path.join(this.dataDir, DB_FILE);
  }

  async stop(signal: NodeJS.Signals = 'SIGTERM') {
    if (this.child.exitCode === null && this.child.signalCode === null) this.child.kill(signal);
    return this.exited;
  }
}

// Opens the server's database beside it (WAL lets a reader in while the server writes).
export function openDb(dataDir: string, { readOnly = true } = {}): DatabaseSync {
  return new DatabaseSync(path.join(dataDir, DB_FILE), { readOnly });
}

export function query(dataDir: string, sql: string, ...params: (string | number | null)[]): any[] {
  const db = openDb(dataDir);
  try {
    return db.prepare(sql).all(...params);
  } finally {
    db.close();
  }
}

// Every byte the store keeps on disk, journal included: for "never stored in clear" checks.
export function storeBytes(dataDir: string): string {
  return ['', '-wal']
    .map((suffix) => path.join(dataDir, `${DB_FILE}${suffix}`))
    .filter((file) => fs.existsSync(file))
    .map((file) => fs.readFileSync(file).toString('latin1'))
    .join('');
}

// Polls a condition on state the test cannot be told about (a file, another process).
export async function waitFor(what: string, check: () => boolean, timeoutMs = 15_000): Promise<void> {
  const deadline = Date.now() + timeoutMs;
  while (!check()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

function waitForListening(server: ServerProcess): Promise<boolean> {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`server did not start:\n${server.stdout}`)), START_TIMEOUT_MS);
    const onData = () => {
      if (server.stdout.includes('À l’écoute sur')) {
        clearTimeout(timer);
        server.child.stdout?.off('data', onData);
        resolve(true);
      }
    };
    server.child.stdout?.on('data', onData);
    server.exited.then(() => {
      clearTimeout(timer);
      resolve(false);
    });
    onData();
  });
}

export interface StartOptions {
  env?: Record<string, string | undefined>;
  dataDir?: string;
  token?: string | null;
  stdin?: 'ignore' | 'pipe';
}

// Starts a server for one test and stops it (and removes its data, unless given) when the test ends.
// The free port can be taken by someone else before the server binds it: try again then.
export async function startServer(t: TestContext, { env = {}, dataDir, token = crypto.randomBytes(16).toString('hex'), stdin = 'ignore' }: StartOptions = {}): Promise<ServerProcess> {
  const ownDir = dataDir === undefined;
  const dir = dataDir ?? makeDataDir();
  for (let attempt = 0; attempt < 3; attempt++) {
    const port = await freePort();
    // Voice notes are heard only by the tests about hearing them: the others need no model.
    const childEnv: NodeJS.ProcessEnv = { ...cleanEnv(), PARVOX_PORT: String(port), PARVOX_DATA_DIR: dir, PARVOX_TRANSCRIBER: NO_TRANSCRIBER, ...env };
    for (const [key, value] of Object.entries(childEnv)) if (value === undefined) delete childEnv[key];
    // A null token leaves PARVOX_CONTROL_TOKEN unset.
    if (token !== null) childEnv.PARVOX_CONTROL_TOKEN = token;
    const child = spawn(NODE, SERVER_ARGS, { cwd: SERVER_ROOT, env: childEnv, stdio: [stdin, 'pipe', 'pipe'] });
    const server = new ServerProcess({ port, dataDir: dir, token, child });
    if (await waitForListening(server)) {
      t.after(async () => {
        await server.stop('SIGKILL');
        if (ownDir) fs.rmSync(dir, { recursive: true, force: true });
      });
      return server;
    }
    if (!server.stdout.includes('EADDRINUSE')) throw new Error(`server exited at start:\n${server.stdout}`);
  }
  throw new Error('no free port found');
}

export interface Paired {
  deviceId: string;
  token: string;
  agentName?: string;
  macName: string;
  push?: { url: string; key: string };
}

// Any {port, token} will do, not only a started ServerProcess: the bench scripts run their own servers.
export async function pairDevice({ port, token }: { port: number; token: string | null }, { name = 'iPhone de test', platform = 'ios', timeoutMs }: { name?: string; platform?: string; timeoutMs?: number } = {}): Promise<Paired> {
  const issued = await request(port, { method: 'POST', path: '/internal/pairing-code', headers: { Authorization: `Bearer ${token}` }, timeoutMs });
  if (issued.status !== 200) throw new Error(`pairing code refused: ${issued.status} ${issued.text}`);
  const paired = await request(port, { method: 'POST', path: '/v1/pair', body: { name, platform, code: issued.body.code }, timeoutMs });
  if (paired.status !== 200) throw new Error(`pairing failed: ${paired.status} ${paired.text}`);
  return paired.body;
}

// bots.json as the user would write it; entries are taken as given.
// Written whole and renamed into place, as editors save: the server's watch never reads half a file.
export function writeBots(dataDir: string, bots: unknown[]): void {
  const file = path.join(dataDir, 'bots.json');
  fs.writeFileSync(`${file}.tmp`, JSON.stringify(bots, null, 2));
  fs.renameSync(`${file}.tmp`, file);
}

// A bot whose turns wait: for tests about storing messages, not answering them.
export const PAUSED_LEAD = { name: 'lead', specialty: '', paused: true };

// The device's message list once it satisfies done (the worker answers on its own time).
export async function waitForMessages(server: ServerProcess, token: string, what: string, done: (messages: any[]) => boolean, timeoutMs = 15_000): Promise<any[]> {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const messages = (await server.device(token, 'GET', '/v1/messages')).body.messages;
    if (done(messages)) return messages;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}: ${JSON.stringify(messages.slice(-6))}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

// A bot program in JavaScript, run by this Node: [node, file] for a bot's "command".
export function botProgram(dir: string, name: string, source: string): string[] {
  const file = path.join(dir, `${name}.mjs`);
  fs.writeFileSync(file, source);
  return [NODE, file];
}

// A server with bots.json, one channel per bot (named after it, upper case) and a paired device.
export async function serverWithBots(t: TestContext, bots: Record<string, unknown>[], options: StartOptions = {}) {
  const server = await startServer(t, options);
  writeBots(server.dataDir, bots);
  const channels = (await server.control('PUT', '/internal/channels', {
    channels: bots.map((b) => ({ name: String(b.name).toUpperCase(), target: b.name })),
  })).body.channels as { id: string; name: string; target: string }[];
  const device = await pairDevice(server);
  const channel = (name: string) => channels.find((c) => c.target === name)!.id;
  const send = async (name: string, body: Record<string, unknown>) => {
    const res = await server.device(device.token, 'POST', '/v1/messages', { channelId: channel(name), ...body });
    assert.equal(res.status, 201, res.text);
    return res.body;
  };
  // The agent message that ends the turn of message id: turns of a channel end in order, one
  // reply each, so the k-th user message of a channel gets its k-th agent message.
  const replyTo = async (id: string, timeoutMs?: number) => {
    const find = (l: any[]) => {
      const message = l.find((m) => m.id === id);
      if (message === undefined) return undefined;
      const inChannel = l.filter((m) => m.channel_id === message.channel_id);
      const k = inChannel.filter((m) => m.direction !== 'to_ulmarin').findIndex((m) => m.id === id);
      return inChannel.filter((m) => m.direction === 'to_ulmarin')[k];
    };
    const list = await waitForMessages(server, device.token, `the reply to ${id}`, (l) => find(l) !== undefined, timeoutMs);
    return { message: list.find((m) => m.id === id), reply: find(list), list };
  };
  return { server, device, channels, channel, send, replyTo };
}

export interface StreamEvent {
  name: string;
  data: any;
}

// A server-sent events reader: keeps every event, and lets a test wait for one.
export class EventStream {
  readonly status: number;
  readonly headers: http.IncomingHttpHeaders;
  readonly events: StreamEvent[] = [];
  readonly ended: Promise<void>;
  text = '';
  private readonly req: http.ClientRequest;
  private waiters: (() => void)[] = [];
  private finished = false;

  private constructor(req: http.ClientRequest, res: http.IncomingMessage) {
    this.req = req;
    this.status = res.statusCode ?? 0;
    this.headers = res.headers;
    let buffer = '';
    res.setEncoding('utf8');
    res.on('data', (chunk: string) => {
      this.text += chunk;
      buffer += chunk;
      let cut: number;
      while ((cut = buffer.indexOf('\n\n')) !== -1) {
        const block = buffer.slice(0, cut);
        buffer = buffer.slice(cut + 2);
        const name = /^event: (.*)$/m.exec(block)?.[1] ?? 'message';
        const data = /^data: (.*)$/m.exec(block)?.[1] ?? '';
        this.events.push({ name, data: JSON.parse(data) });
      }
      for (const wake of this.waiters.splice(0)) wake();
    });
    this.ended = new Promise((resolve) => {
      res.on('end', resolve);
      res.on('close', resolve);
      res.on('error', () => resolve());
    });
    this.ended.then(() => {
      this.finished = true;
      for (const wake of this.waiters.splice(0)) wake();
    });
  }

  static open(port: number, target: string, headers: Record<string, string>): Promise<EventStream> {
    return new Promise((resolve, reject) => {
      const req = http.request({ host: '127.0.0.1', port, path: target, headers, agent: false }, (res) => resolve(new EventStream(req, res)));
      req.on('error', reject);
      req.end();
    });
  }

  // The first event (from index `from` on) that matches; fails after the time-out.
  async next(what: string, match: (e: StreamEvent) => boolean, { from = 0, timeoutMs = 15_000 } = {}): Promise<StreamEvent> {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const found = this.events.slice(from).find(match);
      if (found !== undefined) return found;
      const left = deadline - Date.now();
      if (left <= 0 || this.finished) throw new Error(`${this.finished ? 'stream ended' : 'timed out'} waiting for ${what}; got ${JSON.stringify(this.events)}`);
      await new Promise<void>((resolve) => {
        const timer = setTimeout(resolve, left);
        this.waiters.push(() => {
          clearTimeout(timer);
          resolve();
        });
      });
    }
  }

  close(): void {
    this.req.destroy();
  }
}

export function controlEvents(server: ServerProcess): Promise<EventStream> {
  return EventStream.open(server.port, '/internal/events', { Authorization: `Bearer ${server.token}` });
}

export function deviceEvents(server: ServerProcess, token: string): Promise<EventStream> {
  return EventStream.open(server.port, '/v1/events', { Authorization: `Bearer ${token}` });
}
