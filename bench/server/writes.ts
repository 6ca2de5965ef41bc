// POST /v1/messages to the echo bot under wrk, beside its floor: a bare node:http server that
// makes one durable SQLite INSERT per request (WAL, synchronous=FULL) on the same runtime and file
// system. For each server folder given (the one before a change, the one after) and the floor,
// rounds interleaved: req/s, p50/p99, the bytes each process wrote (/proc/<pid>/io) per
// request, in 4 KiB pages, and its CPU time per request (which, unlike req/s, the machine's load
// and the disk's flush times hardly move). Every server starts from an empty store, one device
// per wrk thread, and runs one warm-up pass first, so that each conversation is past its first
// prune (the steady state of a store in use: between 1,000 and 1,100 messages kept, the oldest
// 100 going in one delete every 50 requests).
// Usage (from the repository):
//   build/share/parvox-lead/node bench/server/writes.ts [--rounds 3] [--seconds 8] [--connections 16,64] [label=serverDir …]
// Without a server folder, the repository's server/ is measured, labelled "now".
import { spawn, type ChildProcess } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { cleanEnv, freePort, makeDataDir, NODE, pairDevice, request, SERVER_ARGS, SERVER_ROOT } from '../../server/test-support/harness.ts';

const args = process.argv.slice(2);
const option = (name: string, fallback: string) => {
  const at = args.indexOf(name);
  if (at === -1) return fallback;
  const value = args[at + 1]!;
  args.splice(at, 2);
  return value;
};
const ROUNDS = Number(option('--rounds', '3'));
const SECONDS = Number(option('--seconds', '8'));
const CONNECTIONS = option('--connections', '16,64').split(',').map(Number);
const THREADS = 4;
const TOKEN = 'bench-control-token';
const servers = args.length === 0 ? [{ label: 'now', dir: SERVER_ROOT }] : args.map((a) => {
  const [label, dir] = a.split('=');
  return { label: label!, dir: path.resolve(dir!) };
});

const children = new Set<ChildProcess>();
const cleanup = () => { for (const c of children) c.kill('SIGKILL'); };
process.on('exit', cleanup);
for (const sig of ['SIGINT', 'SIGTERM'] as const) process.on(sig, () => process.exit(1));

const FLOOR_SOURCE = `
import http from 'node:http';
import { DatabaseSync } from 'node:sqlite';
const db = new DatabaseSync(process.env.FLOOR_DB);
db.exec('PRAGMA journal_mode = WAL');
db.exec('PRAGMA synchronous = FULL');
db.exec('CREATE TABLE t (id INTEGER PRIMARY KEY, text TEXT NOT NULL)');
const begin = db.prepare('BEGIN IMMEDIATE'), insert = db.prepare('INSERT INTO t (text) VALUES (?)'), commit = db.prepare('COMMIT');
http.createServer((req, res) => {
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    const { text } = JSON.parse(Buffer.concat(chunks));
    begin.run(); const { lastInsertRowid } = insert.run(text); commit.run();
    res.writeHead(201, { 'Content-Type': 'application/json; charset=utf-8' });
    res.end(JSON.stringify({ id: String(lastInsertRowid), direction: 'to_lead', text, status: 'delivered', created_at: new Date().toISOString() }));
  });
}).listen(Number(process.env.FLOOR_PORT), '127.0.0.1', () => console.log('listening'));
`;

function started(child: ChildProcess, port: number): Promise<void> {
  return (async () => {
    for (let i = 0; i < 500; i++) {
      if (child.exitCode !== null) throw new Error(`exited ${child.exitCode}`);
      try {
        await request(port, { method: 'GET', path: '/health', timeoutMs: 1000 });
        return;
      } catch {
        await new Promise((r) => setTimeout(r, 20));
      }
    }
    throw new Error('did not start');
  })();
}

interface Target { pid: number; port: number; tokens: string[]; path: string; child: ChildProcess; dataDir: string }

async function startTarget(label: string, dir: string | null): Promise<Target> {
  const dataDir = makeDataDir();
  const port = await freePort();
  if (dir === null) {
    const file = path.join(dataDir, 'floor.mjs');
    fs.writeFileSync(file, FLOOR_SOURCE);
    const child = spawn(NODE, ['--disable-warning=ExperimentalWarning', file], { env: { ...cleanEnv(), FLOOR_DB: path.join(dataDir, 'floor.db'), FLOOR_PORT: String(port) }, stdio: ['ignore', 'ignore', 'inherit'] });
    children.add(child);
    await waitHttp(child, port);
    return { pid: child.pid!, port, tokens: Array(THREADS).fill('none'), path: '/v1/messages', child, dataDir };
  }
  fs.writeFileSync(path.join(dataDir, 'bots.json'), JSON.stringify([{ name: 'lead', kind: 'echo' }]));
  const child = spawn(NODE, SERVER_ARGS, {
    cwd: dir,
    env: { ...cleanEnv(), PARVOX_PORT: String(port), PARVOX_DATA_DIR: dataDir, PARVOX_CONTROL_TOKEN: TOKEN },
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  children.add(child);
  await started(child, port);
  const put = await request(port, { method: 'PUT', path: '/internal/channels', body: { channels: [{ name: 'Lead', target: 'lead' }] }, headers: { Authorization: `Bearer ${TOKEN}` } });
  if (put.status !== 200) throw new Error(`${label}: channels ${put.status}`);
  const tokens: string[] = [];
  for (let i = 0; i < THREADS; i++) tokens.push((await pairDevice({ port, token: TOKEN }, { name: `banc ${i}` })).token);
  return { pid: child.pid!, port, tokens, path: '/v1/messages', child, dataDir };
}

async function waitHttp(child: ChildProcess, port: number): Promise<void> {
  for (let i = 0; i < 500; i++) {
    if (child.exitCode !== null) throw new Error(`floor exited ${child.exitCode}`);
    try {
      await request(port, { method: 'POST', path: '/v1/messages', body: { text: 'prêt' }, timeoutMs: 1000 });
      return;
    } catch {
      await new Promise((r) => setTimeout(r, 20));
    }
  }
  throw new Error('floor did not start');
}

const luaDir = fs.mkdtempSync(path.join(os.tmpdir(), 'writes-bench-'));
function luaFor(tokens: string[]): string {
  const file = path.join(luaDir, `post-${tokens[0]!.slice(0, 8)}.lua`);
  fs.writeFileSync(file, `
local tokens = { ${tokens.map((t) => JSON.stringify(t)).join(', ')} }
local n = 0
function setup(thread) n = n + 1; thread:set("token", tokens[(n - 1) % #tokens + 1]) end
function init(args)
  wrk.method = "POST"
  wrk.headers["Content-Type"] = "application/json"
  wrk.headers["Authorization"] = "Bearer " .. token
  wrk.body = '{"text":"Bonjour, où en est la liste des courses ?"}'
end
local bad = 0
function response(status) if status ~= 201 then bad = bad + 1 end end
function done(summary, latency, requests)
  io.write(string.format("RESULT %d %.3f %.3f %d %d\\n", summary.requests, latency:percentile(50) / 1000, latency:percentile(99) / 1000,
    summary.errors.connect + summary.errors.read + summary.errors.write + summary.errors.status + summary.errors.timeout, summary.duration))
end
`);
  return file;
}

// utime + stime of the process, in ms (clock ticks of 10 ms): the server's own work, which the
// machine's load and the disk's flush times do not change as they change req/s.
function cpuMs(pid: number): number {
  const fields = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1]!.split(' ');
  return (Number(fields[11]) + Number(fields[12])) * 10;
}

function writtenBytes(pid: number): number {
  return Number(/^write_bytes: (\d+)/m.exec(fs.readFileSync(`/proc/${pid}/io`, 'utf8'))![1]);
}

function wrk(target: Target, connections: number, seconds: number): Promise<{ requests: number; rps: number; p50: number; p99: number; errors: number }> {
  return new Promise((resolve, reject) => {
    const child = spawn('wrk', [`-t${THREADS}`, `-c${connections}`, `-d${seconds}s`, '--timeout', '2s', '-s', luaFor(target.tokens), `http://127.0.0.1:${target.port}${target.path}`], { stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    child.stdout.on('data', (c) => (out += c));
    child.on('error', reject);
    child.on('close', () => {
      const m = /RESULT (\d+) ([\d.]+) ([\d.]+) (\d+) (\d+)/.exec(out);
      if (!m) return reject(new Error(`wrk: ${out}`));
      const requests = Number(m[1]);
      resolve({ requests, rps: requests / (Number(m[5]) / 1e6), p50: Number(m[2]), p99: Number(m[3]), errors: Number(m[4]) });
    });
  });
}

const entries = [{ label: 'floor', dir: null as string | null }, ...servers];
const results: Record<string, Record<number, { rps: number[]; p50: number[]; p99: number[]; pages: number[]; cpu: number[]; errors: number }>> = {};
const median = (v: number[]) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)]!;

for (let round = 0; round < ROUNDS; round++) {
  // Each round turns the order, so that none of them always runs first.
  const order = entries.map((_, i) => entries[(i + round) % entries.length]!);
  for (const { label, dir } of order) {
    const target = await startTarget(label, dir);
    // Fills every conversation past its limit (1,000 kept per sender and channel; a request
    // stores two, the message and its echo), whatever the machine's speed.
    for (let sent = 0; sent < (dir === null ? 1 : THREADS * 560);) sent += (await wrk(target, 16, 2)).requests;
    for (const connections of CONNECTIONS) {
      const before = writtenBytes(target.pid);
      const cpuBefore = cpuMs(target.pid);
      const r = await wrk(target, connections, SECONDS);
      const pages = (writtenBytes(target.pid) - before) / 4096 / r.requests;
      const cpu = (1000 * (cpuMs(target.pid) - cpuBefore)) / r.requests;
      const slot = ((results[label] ??= {})[connections] ??= { rps: [], p50: [], p99: [], pages: [], cpu: [], errors: 0 });
      slot.rps.push(r.rps); slot.p50.push(r.p50); slot.p99.push(r.p99); slot.pages.push(pages); slot.cpu.push(cpu); slot.errors += r.errors;
      console.error(`round ${round + 1} ${label} c=${connections}: ${r.rps.toFixed(0)} req/s, p50 ${r.p50.toFixed(2)} ms, p99 ${r.p99.toFixed(2)} ms, ${pages.toFixed(2)} pages/request, ${cpu.toFixed(0)} µs CPU/request, ${r.errors} errors (load ${os.loadavg()[0]!.toFixed(1)})`);
    }
    target.child.kill('SIGKILL');
    children.delete(target.child);
    fs.rmSync(target.dataDir, { recursive: true, force: true });
  }
}
fs.rmSync(luaDir, { recursive: true, force: true });

console.log(`| What | Conns | req/s (median of ${ROUNDS}) | × floor | p50 / p99 ms | pages written / request | server CPU µs / request | errors |`);
console.log('|---|---|---|---|---|---|---|---|');
for (const connections of CONNECTIONS) {
  const floor = median(results.floor![connections]!.rps);
  for (const { label } of entries) {
    const s = results[label]![connections]!;
    const rps = median(s.rps);
    console.log(`| ${label === 'floor' ? 'floor: one durable INSERT' : label} | ${connections} | ${rps.toFixed(0)} (${s.rps.map((v) => v.toFixed(0)).join(', ')}) | ${(rps / floor).toFixed(2)} | ${median(s.p50).toFixed(2)} / ${median(s.p99).toFixed(2)} | ${median(s.pages).toFixed(1)} | ${median(s.cpu).toFixed(0)} | ${s.errors} |`);
  }
}
console.log(`load average at the end: ${os.loadavg().map((v) => v.toFixed(1)).join(' / ')}`);
