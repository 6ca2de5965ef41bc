#!/usr/bin/env node
// The bundled server beside a trivial floor (floor.mjs: node:http replaying the server's own
// answers) in one run, under wrk on 127.0.0.1: throughput and latency of both APIs, the cost
// of a refused token and of list calls as the store grows, idle wake-ups and RSS.
//
// Usage: NODE bench/server/throughput.mjs [--quick] [--out file.json] [--node PATH] [--server DIR]
// --server: the server's folder (holding src/main.ts), by default ./server.
// --report file.json: print the table of an earlier run's JSON, run nothing.
// The runtime is --node, else $PARVOX_NODE, else <build>/share/parvox-lead/node with
// <build> = $PARVOX_BUILD_DIR or ./build; the script re-runs itself under it if needed.
import { spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import net from 'node:net';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const sourceDir = path.resolve(here, '..', '..');

// ---- options and runtime -------------------------------------------------------------
function parseArgs(argv) {
  const opts = { quick: false, out: null, node: null, server: null, report: null };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === '--quick') opts.quick = true;
    else if (a === '--out') opts.out = argv[++i];
    else if (a === '--node') opts.node = argv[++i];
    else if (a === '--server') opts.server = argv[++i];
    else if (a === '--report') opts.report = argv[++i];
    else {
      console.error(`unknown argument ${a}\nusage: throughput.mjs [--quick] [--out file.json] [--node PATH] [--server DIR] | --report file.json`);
      process.exit(2);
    }
  }
  return opts;
}
const opts = parseArgs(process.argv.slice(2));
const serverRoot = path.resolve(opts.server || path.join(sourceDir, 'server'));

const buildDir = path.resolve(process.env.PARVOX_BUILD_DIR || path.join(sourceDir, 'build'));
const wantedNode = path.resolve(opts.node || process.env.PARVOX_NODE || path.join(buildDir, 'share/parvox-lead/node'));
if (!opts.report && !fs.existsSync(wantedNode)) {
  console.error(`node runtime not found: ${wantedNode} (give --node PATH or PARVOX_NODE)`);
  process.exit(1);
}
// ---- plumbing ---------------------------------------------------------------------
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

// Our own PARVOX_ settings must not leak into the servers.
function cleanEnv() {
  return Object.fromEntries(Object.entries(process.env).filter(([k]) => !k.startsWith('PARVOX_')));
}
const children = new Set();
const tempDirs = new Set();

function cleanup() {
  for (const c of children) {
    if (c.exitCode === null && c.signalCode === null) {
      try {
        c.kill('SIGKILL');
      } catch {}
    }
  }
  children.clear();
  for (const d of tempDirs) fs.rmSync(d, { recursive: true, force: true });
  tempDirs.clear();
}

function track(child) {
  children.add(child);
  child.on('exit', () => children.delete(child));
  return child;
}

function tempDir(tag) {
  const d = fs.mkdtempSync(path.join(os.tmpdir(), `parvox-bench-${tag}-`));
  tempDirs.add(d);
  return d;
}

// Log lines are kept short and the pipe always drained: a full pipe would stall the server.
function spawnLogged(args, { cwd, env }) {
  const child = track(spawn(process.execPath, args, { cwd, env, stdio: ['ignore', 'pipe', 'pipe'] }));
  const proc = { child, pid: child.pid, log: '' };
  const keep = (c) => {
    proc.log += c;
    if (proc.log.length > 64 * 1024) proc.log = proc.log.slice(-16 * 1024);
  };
  child.stdout.setEncoding('utf8');
  child.stderr.setEncoding('utf8');
  child.stdout.on('data', keep);
  child.stderr.on('data', keep);
  proc.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  return proc;
}

function waitForLine(proc, marker, ms) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => done(new Error(`no "${marker}" within ${ms} ms:\n${proc.log}`)), ms);
    const check = () => proc.log.includes(marker) && done();
    const done = (err) => {
      clearTimeout(timer);
      proc.child.stdout.off('data', check);
      proc.child.stderr.off('data', check);
      err ? reject(err) : resolve();
    };
    proc.child.stdout.on('data', check);
    proc.child.stderr.on('data', check);
    proc.exited.then((e) => done(new Error(`exited (${JSON.stringify(e)}) before "${marker}":\n${proc.log}`)));
    check();
  });
}

const controlToken = 'bench-control-token';

// bots: what bots.json holds from the start, when the run needs more than the echo bot.
async function startServer(tag, { bots } = {}) {
  for (let attempt = 0; attempt < 3; attempt++) {
    const port = await freePort();
    const dataDir = tempDir(tag);
    if (bots) fs.writeFileSync(path.join(dataDir, 'bots.json'), JSON.stringify(bots));
    const proc = spawnLogged(['--disable-warning=ExperimentalWarning', 'src/main.ts'], {
      cwd: serverRoot,
      env: { ...cleanEnv(), PARVOX_PORT: String(port), PARVOX_DATA_DIR: dataDir, PARVOX_CONTROL_TOKEN: controlToken },
    });
    try {
      await waitForLine(proc, 'À l’écoute sur', 15000);
      return { ...proc, port, dataDir };
    } catch (err) {
      proc.child.kill('SIGKILL');
      if (!proc.log.includes('EADDRINUSE')) throw new Error(`server did not start: ${err.message}`);
    }
  }
  throw new Error('server did not start: no free port found');
}

async function startFloor() {
  for (let attempt = 0; attempt < 3; attempt++) {
    const port = await freePort();
    const proc = spawnLogged([path.join(here, 'floor.mjs'), String(port)], { cwd: here, env: cleanEnv() });
    try {
      await waitForLine(proc, 'floor listening', 10000);
      return { ...proc, port };
    } catch (err) {
      proc.child.kill('SIGKILL');
      if (!proc.log.includes('EADDRINUSE')) throw new Error(`floor did not start: ${err.message}`);
    }
  }
  throw new Error('floor did not start: no free port found');
}

async function stop(proc) {
  if (proc.child.exitCode === null && proc.child.signalCode === null) proc.child.kill('SIGTERM');
  const t = setTimeout(() => proc.child.kill('SIGKILL'), 5000);
  await proc.exited;
  clearTimeout(t);
}

// Keep-alive for seeding: tens of thousands of calls, one fresh connection each would be the bottleneck.
const agent = new http.Agent({ keepAlive: true, maxSockets: 64 });

function call(port, method, urlPath, { token, body, timeoutMs = 30000 } = {}) {
  return new Promise((resolve, reject) => {
    const payload = body === undefined ? undefined : JSON.stringify(body);
    const headers = {};
    if (token) headers.Authorization = `Bearer ${token}`;
    if (payload !== undefined) headers['Content-Type'] = 'application/json';
    const req = http.request({ host: '127.0.0.1', port, method, path: urlPath, headers, agent }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('error', reject);
      res.on('end', () => {
        const raw = Buffer.concat(chunks);
        let json;
        try {
          json = JSON.parse(raw.toString('utf8'));
        } catch {}
        resolve({ status: res.statusCode, headers: res.headers, raw, body: json });
      });
    });
    req.setTimeout(timeoutMs, () => req.destroy(new Error(`${method} ${urlPath}: timeout`)));
    req.on('error', reject);
    req.end(payload);
  });
}

async function expectStatus(promise, status, what) {
  const r = await promise;
  if (r.status !== status) throw new Error(`${what}: HTTP ${r.status} ${r.raw.toString('utf8').slice(0, 300)}`);
  return r;
}

async function pairOne(server, name) {
  const code = await expectStatus(call(server.port, 'POST', '/internal/pairing-code', { token: controlToken }), 200, 'pairing code');
  const paired = await expectStatus(
    call(server.port, 'POST', '/v1/pair', { body: { name, platform: 'ios', code: code.body.code } }),
    200,
    'pair',
  );
  return { id: paired.body.deviceId, token: paired.body.token };
}

// Runs job(i) for i in [from, to) with `concurrency` in flight, stopping early at the deadline;
// resolves the number done.
async function pool(from, to, concurrency, deadline, job) {
  let next = from;
  let done = 0;
  const worker = async () => {
    while (next < to && Date.now() < deadline) {
      const i = next++;
      await job(i);
      done++;
    }
  };
  await Promise.all(Array.from({ length: concurrency }, worker));
  return done;
}

// ---- the floor's recorded answers -----------------------------------------------------
const dropped = new Set(['date', 'connection', 'keep-alive', 'content-length', 'transfer-encoding']);

async function record(floor, key, answer) {
  const headers = Object.fromEntries(Object.entries(answer.headers).filter(([k]) => !dropped.has(k)));
  const body = { key, status: answer.status, headers, body: answer.raw.toString('base64') };
  await expectStatus(call(floor.port, 'PUT', '/__answer', { body }), 204, 'floor answer');
}

// ---- wrk --------------------------------------------------------------------------
const threadsCap = os.availableParallelism() >= 8 ? 4 : 2;
let luaScript;

function writeLua(dir) {
  luaScript = path.join(dir, 'report.lua');
  fs.writeFileSync(
    luaScript,
    `done = function(summary, latency, requests)
  local e = summary.errors
  io.write(string.format('WRKJSON {"requests":%d,"duration_us":%d,"bytes":%d,"connect":%d,"read":%d,"write":%d,"status":%d,"timeout":%d,"p50_us":%d,"p90_us":%d,"p99_us":%d,"max_us":%d,"mean_us":%.1f}\\n',
    summary.requests, summary.duration, summary.bytes, e.connect, e.read, e.write, e.status, e.timeout,
    latency:percentile(50), latency:percentile(90), latency:percentile(99), latency.max, latency.mean))
end
`,
  );
}

function runProgram(program, args, timeoutMs) {
  return new Promise((resolve) => {
    const child = track(spawn(program, args, { stdio: ['ignore', 'pipe', 'pipe'] }));
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (c) => (stdout += c));
    child.stderr.on('data', (c) => (stderr += c));
    const t = setTimeout(() => child.kill('SIGKILL'), timeoutMs);
    child.on('error', (err) => {
      clearTimeout(t);
      resolve({ code: -1, stdout, stderr: String(err) });
    });
    child.on('exit', (code) => {
      clearTimeout(t);
      resolve({ code, stdout, stderr });
    });
  });
}

const WRK_TIMEOUT_S = 2;

// One wrk run; `expect` is the status every answer should have (wrk counts >= 400 as errors).
async function wrk(port, urlPath, { connections, seconds, token, expect = 200 }) {
  const threads = Math.min(connections, threadsCap);
  const args = [`-t${threads}`, `-c${connections}`, `-d${seconds}s`, '--timeout', `${WRK_TIMEOUT_S}s`, '-s', luaScript];
  if (token) args.push('-H', `Authorization: Bearer ${token}`);
  args.push(`http://127.0.0.1:${port}${urlPath}`);
  const r = await runProgram('wrk', args, (seconds + 30) * 1000);
  const line = /^WRKJSON (.*)$/m.exec(r.stdout);
  if (r.code !== 0 || !line) throw new Error(`wrk failed (exit ${r.code}): ${r.stderr || r.stdout}`);
  const j = JSON.parse(line[1]);
  const seconds_ = j.duration_us / 1e6;
  const bad = expect < 400 ? j.status : j.requests - j.status;
  return {
    connections,
    threads,
    requests: j.requests,
    requestsPerSecond: +(j.requests / seconds_).toFixed(0),
    p50ms: j.p50_us / 1000,
    p90ms: j.p90_us / 1000,
    p99ms: j.p99_us / 1000,
    maxms: j.max_us / 1000,
    bytesPerRequest: j.requests ? Math.round(j.bytes / j.requests) : 0,
    unexpectedStatus: bad,
    errors: { connect: j.connect, read: j.read, write: j.write, timeout: j.timeout },
  };
}

const problems = [];
function checkRun(label, r) {
  const e = r.errors;
  if (r.unexpectedStatus > 0) problems.push(`${label}: ${r.unexpectedStatus} answers with an unexpected status`);
  if (e.connect + e.read + e.write > 0) problems.push(`${label}: socket errors ${JSON.stringify(e)}`);
  if (r.requests === 0) problems.push(`${label}: no request completed`);
}

// Floor then server, or the other way round, so slow drift on the machine does not favour one.
let flip = false;
async function pair(label, floorPath, server, serverPath, o) {
  flip = !flip;
  const runFloor = () => wrk(floorPort, floorPath, o);
  const runServer = () => wrk(server.port, serverPath, o);
  let floor, srv;
  if (flip) {
    floor = await runFloor();
    srv = await runServer();
  } else {
    srv = await runServer();
    floor = await runFloor();
  }
  checkRun(`${label} floor`, floor);
  checkRun(`${label} server`, srv);
  const row = { label, connections: o.connections, floor, server: srv, ratio: +(srv.requestsPerSecond / floor.requestsPerSecond).toPrecision(3) };
  console.error(
    `  ${label} c=${o.connections}: floor ${floor.requestsPerSecond}/s p99 ${floor.p99ms} ms | server ${srv.requestsPerSecond}/s p99 ${srv.p99ms} ms (x${row.ratio})`,
  );
  return row;
}
let floorPort;

// ---- /proc readings ------------------------------------------------------------------
function readText(file) {
  try {
    return fs.readFileSync(file, 'utf8');
  } catch {
    return null;
  }
}

function statusKiB(pid, field) {
  const m = new RegExp(`^${field}:\\s+(\\d+)`, 'm').exec(readText(`/proc/${pid}/status`) || '');
  return m ? Number(m[1]) : null;
}

// Voluntary + involuntary context switches per thread: each one is the thread leaving the CPU.
function switches(pid) {
  const counts = new Map();
  let tids = [];
  try {
    tids = fs.readdirSync(`/proc/${pid}/task`);
  } catch {}
  for (const tid of tids) {
    const text = readText(`/proc/${pid}/task/${tid}/status`) || '';
    const v = /^voluntary_ctxt_switches:\s+(\d+)/m.exec(text);
    const n = /^nonvoluntary_ctxt_switches:\s+(\d+)/m.exec(text);
    if (v && n) counts.set(tid, Number(v[1]) + Number(n[1]));
  }
  return counts;
}

function switchesBetween(before, after) {
  let total = 0;
  for (const [tid, n] of after) total += n - (before.get(tid) ?? 0);
  return total;
}

const mib = (kib) => (kib === null ? null : +(kib / 1024).toFixed(1));

function machine() {
  const cpu = /^model name\s*:\s*(.*)$/m.exec(readText('/proc/cpuinfo') || '');
  const mem = /^MemTotal:\s+(\d+)/m.exec(readText('/proc/meminfo') || '');
  return {
    nproc: os.availableParallelism(),
    cpu: cpu ? cpu[1].trim() : os.cpus()[0]?.model,
    memGiB: mem ? +(Number(mem[1]) / 1048576).toFixed(1) : null,
    loadAverage: os.loadavg().map((v) => +v.toFixed(2)),
    kernel: os.release(),
  };
}

// ---- the run ----------------------------------------------------------------------
async function main() {
  const quick = opts.quick;
  const cfg = quick
    ? { seconds: 2, scaleSeconds: 2, settleMs: 10000, idleS: 10, deviceBudgetS: 90, messageBudgetS: 30 }
    : { seconds: 8, scaleSeconds: 5, settleMs: 45000, idleS: 60, deviceBudgetS: 900, messageBudgetS: 300 };
  const connectionSteps = [1, 16, 64, 256];
  const seedConcurrency = 32;
  const started = Date.now();
  // Every step is bounded on its own; this only catches a step that is not.
  const watchdog = setTimeout(() => {
    console.error('run took too long: stopping');
    cleanup();
    process.exit(1);
  }, (quick ? 15 : 45) * 60000);

  let exiting = false;
  const bail = (code, err) => {
    if (exiting) return;
    exiting = true;
    if (err) console.error(`FAILED: ${err.stack || err}`);
    cleanup();
    process.exit(code);
  };
  process.on('SIGINT', () => bail(130));
  process.on('SIGTERM', () => bail(143));
  process.on('uncaughtException', (err) => bail(1, err));
  process.on('unhandledRejection', (err) => bail(1, err));
  process.on('exit', cleanup);

  const wrkCheck = await runProgram('wrk', ['-v'], 5000);
  const wrkVersion = (wrkCheck.stdout + wrkCheck.stderr).split('\n')[0].replace(/ \[.*$/, '').trim();
  if (!/^wrk /.test(wrkVersion)) bail(1, new Error('wrk is missing (apt-get install wrk)'));

  const work = tempDir('work');
  writeLua(work);
  const serverPkg = JSON.parse(fs.readFileSync(path.join(serverRoot, 'package.json'), 'utf8'));
  const out = {
    date: new Date().toISOString(),
    quick,
    node: process.version,
    wrk: wrkVersion,
    wrkTimeoutS: WRK_TIMEOUT_S,
    server: { dir: serverRoot, name: serverPkg.name, version: serverPkg.version, srcHash: treeHash(path.join(serverRoot, 'src')), repoHead: gitRevision() },
    machine: machine(),
    config: cfg,
    throughput: [],
    auth: [],
    lists: [],
    messages: null,
    idle: null,
    seeding: {},
  };

  console.error(`node ${process.version}, ${wrkVersion}, ${quick ? 'quick' : 'full'} run`);
  const server = await startServer('main');
  const floor = await startFloor();
  floorPort = floor.port;

  // 5 devices; answers recorded once and replayed by the floor.
  const devices = [];
  for (let i = 0; i < 5; i++) devices.push(await pairOne(server, `appareil ${i}`));
  const deviceToken = devices[0].token;
  const badToken = 'x'.repeat(43);
  const listAnswer = await expectStatus(call(server.port, 'GET', '/internal/devices', { token: controlToken }), 200, 'devices');
  const meAnswer = await expectStatus(call(server.port, 'GET', '/v1/me', { token: deviceToken }), 200, 'me');
  const refused = await expectStatus(call(server.port, 'GET', '/v1/me', { token: badToken }), 401, 'bad token');
  await record(floor, 'GET /internal/devices', listAnswer);
  await record(floor, 'GET /v1/me', meAnswer);
  await record(floor, 'GET /v1/me?refused', refused);

  // Idle: both at once, nothing talking to either.
  console.error(`idle ${cfg.idleS} s`);
  await sleep(cfg.settleMs);
  const s0 = switches(server.pid);
  const f0 = switches(floor.pid);
  await sleep(cfg.idleS * 1000);
  const s1 = switches(server.pid);
  const f1 = switches(floor.pid);
  out.idle = {
    seconds: cfg.idleS,
    settleSeconds: cfg.settleMs / 1000,
    server: {
      wakeupsPerSecond: +(switchesBetween(s0, s1) / cfg.idleS).toFixed(2),
      threads: s1.size,
      rssMiB: mib(statusKiB(server.pid, 'VmRSS')),
    },
    floor: {
      wakeupsPerSecond: +(switchesBetween(f0, f1) / cfg.idleS).toFixed(2),
      threads: f1.size,
      rssMiB: mib(statusKiB(floor.pid, 'VmRSS')),
    },
    note: 'fresh start, 5 devices paired, before any load',
  };

  const endpoints = [
    { name: 'control GET /internal/devices (5 devices)', path: '/internal/devices', token: controlToken },
    { name: 'device GET /v1/me', path: '/v1/me', token: deviceToken },
  ];
  for (const ep of endpoints) {
    await wrk(floor.port, ep.path, { connections: 4, seconds: 1, token: ep.token });
    await wrk(server.port, ep.path, { connections: 4, seconds: 1, token: ep.token });
  }
  console.error('throughput');
  for (const ep of endpoints) {
    for (const connections of connectionSteps) {
      const row = await pair(ep.name, ep.path, server, ep.path, { connections, seconds: cfg.seconds, token: ep.token });
      row.bodyBytes = (ep.path === '/v1/me' ? meAnswer : listAnswer).raw.length;
      if (connections === 16 || connections === 64) {
        row.target = '≥ 0.6× floor req/s';
        row.met = row.ratio >= 0.6;
      } else if (connections === 256) {
        row.target = 'p99 ≤ 3× floor, 0 timeouts';
        row.p99Ratio = +(row.server.p99ms / row.floor.p99ms).toFixed(2);
        row.met = row.server.p99ms <= 3 * row.floor.p99ms && row.server.errors.timeout === 0;
      }
      out.throughput.push(row);
    }
  }

  out.afterThroughput = { server: { rssMiB: mib(statusKiB(server.pid, 'VmRSS')) }, floor: { rssMiB: mib(statusKiB(floor.pid, 'VmRSS')) } };

  // Growing the store: refused token and list calls at each size.
  const scale = { connections: 16, seconds: cfg.scaleSeconds };
  const seedStart = Date.now();
  const deviceDeadline = seedStart + cfg.deviceBudgetS * 1000;
  let paired = devices.length;
  const growTo = async (n) => {
    const t0 = Date.now();
    const from = paired;
    paired += await pool(paired, n, seedConcurrency, deviceDeadline, (i) => pairOne(server, `appareil ${i}`));
    const s = (Date.now() - t0) / 1000;
    console.error(`  paired ${from} → ${paired} in ${s.toFixed(1)} s`);
    return { from, to: paired, seconds: +s.toFixed(1) };
  };
  const measureAt = async (n, withAuth) => {
    const list = await expectStatus(call(server.port, 'GET', '/internal/devices', { token: controlToken }), 200, 'devices');
    const count = list.body.devices.length;
    await record(floor, 'GET /internal/devices', list);
    const row = await pair(`list at ${count} devices`, '/internal/devices', server, '/internal/devices', { ...scale, token: controlToken });
    Object.assign(row, { devices: count, wanted: n, bodyBytes: list.raw.length });
    out.lists.push(row);
    if (withAuth) {
      const a = await pair(`refused token at ${count} devices`, '/v1/me?refused', server, '/v1/me', { ...scale, token: badToken, expect: 401 });
      Object.assign(a, { devices: count, wanted: n });
      out.auth.push(a);
    }
  };
  console.error('store growth');
  out.seeding.concurrency = seedConcurrency;
  out.seeding.devices = [];
  for (const [n, withAuth] of [[10, true], [1000, false], [10000, true]]) {
    out.seeding.devices.push(await growTo(n));
    await measureAt(n, withAuth);
  }
  const totalSeed = (Date.now() - seedStart) / 1000;
  out.seeding.devicesPerSecond = +((paired - devices.length) / out.seeding.devices.reduce((s, d) => s + d.seconds, 0)).toFixed(0);
  if (paired < 10000) problems.push(`only ${paired} of 10,000 devices paired within ${cfg.deviceBudgetS} s`);
  if (out.auth.length === 2) {
    const [small, large] = out.auth;
    out.authRatio = {
      requestsPerSecond: +(large.server.requestsPerSecond / small.server.requestsPerSecond).toPrecision(3),
      p50: +(large.server.p50ms / small.server.p50ms).toPrecision(3),
      target: '≈ 1 (req/s ratio ≥ 0.8)',
    };
    out.authRatio.met = out.authRatio.requestsPerSecond >= 0.8;
  }
  out.serverAfterDevices = { rssMiB: mib(statusKiB(server.pid, 'VmRSS')), peakRssMiB: mib(statusKiB(server.pid, 'VmHWM')), seedingSeconds: +totalSeed.toFixed(1) };
  await stop(server);

  // Messages on a fresh server: 20 devices × 10 channels so pruning per channel and device
  // (if any) still leaves 100,000 stored.
  console.error('messages');
  // Their bots are paused: the messages stay queued and no turn writes to the store while the
  // list is read, as on a server whose bots have answered.
  const benchBots = Array.from({ length: 10 }, (_, i) => ({ name: `bench-${i}`, kind: 'echo', specialty: 'banc', paused: true }));
  const msgServer = await startServer('messages', { bots: benchBots });
  const writers = [];
  for (let i = 0; i < 20; i++) writers.push(await pairOne(msgServer, `rédacteur ${i}`));
  const chans = await expectStatus(
    call(msgServer.port, 'PUT', '/internal/channels', {
      token: controlToken,
      body: { channels: Array.from({ length: 10 }, (_, i) => ({ name: `canal ${i}`, target: `bench-${i}` })) },
    }),
    200,
    'channels',
  );
  const channelIds = chans.body.channels.map((c) => c.id);
  const wantedMessages = 100000;
  const m0 = Date.now();
  const posted = await pool(0, wantedMessages, seedConcurrency, m0 + cfg.messageBudgetS * 1000, (i) =>
    expectStatus(
      call(msgServer.port, 'POST', '/v1/messages', {
        token: writers[i % writers.length].token,
        body: { text: `message ${i} du banc d’essai`, channelId: channelIds[Math.floor(i / writers.length) % channelIds.length] },
      }),
      201,
      'post message',
    ),
  );
  const postSeconds = (Date.now() - m0) / 1000;
  console.error(`  posted ${posted} messages in ${postSeconds.toFixed(1)} s`);
  out.seeding.messages = { wanted: wantedMessages, posted, seconds: +postSeconds.toFixed(1), perSecond: +(posted / postSeconds).toFixed(0) };
  if (posted < wantedMessages) problems.push(`only ${posted} of ${wantedMessages} messages posted within ${cfg.messageBudgetS} s`);
  const reader = writers[0].token;
  const msgs = await expectStatus(call(msgServer.port, 'GET', '/v1/messages', { token: reader }), 200, 'messages');
  await record(floor, 'GET /v1/messages', msgs);
  const mrow = await pair(`GET /v1/messages, ${posted} posted`, '/v1/messages', msgServer, '/v1/messages', { ...scale, token: reader });
  Object.assign(mrow, { posted, answered: msgs.body.messages?.length ?? null, bodyBytes: msgs.raw.length });
  out.messages = mrow;
  out.serverAfterMessages = { rssMiB: mib(statusKiB(msgServer.pid, 'VmRSS')), peakRssMiB: mib(statusKiB(msgServer.pid, 'VmHWM')) };
  await stop(msgServer);
  await stop(floor);

  out.loadAverageAtEnd = os.loadavg().map((v) => +v.toFixed(2));
  out.problems = problems;
  out.seconds = Math.round((Date.now() - started) / 1000);
  clearTimeout(watchdog);
  const md = markdown(out);
  console.log(md);
  const outFile = opts.out || path.join(os.tmpdir(), `parvox-server-bench-${Date.now()}.json`);
  fs.writeFileSync(outFile, `${JSON.stringify(out, null, 2)}\n`);
  console.error(`JSON: ${outFile}`);
  if (problems.length) {
    console.error(`problems:\n  ${problems.join('\n  ')}`);
  }
  cleanup();
  process.exit(problems.some((p) => !p.startsWith('only ')) ? 1 : 0);
}

// Names the server's code whatever state the work tree is in: a digest of src/.
function treeHash(dir) {
  const h = crypto.createHash('sha256');
  const walk = (d) => {
    for (const name of fs.readdirSync(d).sort()) {
      const p = path.join(d, name);
      if (fs.statSync(p).isDirectory()) walk(p);
      else h.update(`${path.relative(dir, p)}\0`).update(fs.readFileSync(p));
    }
  };
  walk(dir);
  return h.digest('hex').slice(0, 12);
}

function gitRevision() {
  const head = readText(path.join(sourceDir, '.git/HEAD'));
  if (!head) return null;
  const ref = /^ref: (.*)$/m.exec(head);
  const sha = ref ? readText(path.join(sourceDir, '.git', ref[1].trim())) : head;
  return sha ? sha.trim().slice(0, 12) : null;
}

// ---- report -----------------------------------------------------------------------
function fmt(n, digits = 0) {
  if (n === null || n === undefined || Number.isNaN(n)) return '—';
  return n.toLocaleString('en-US', { maximumFractionDigits: digits, minimumFractionDigits: digits });
}
const ratio = (v) => (v === null || v === undefined ? '—' : v < 0.1 && v > 0 ? String(+v.toPrecision(2)) : fmt(v, 2));
const lat = (r) => `${fmt(r.p50ms, 2)} / ${fmt(r.p99ms, 2)}`;
const errs1 = (r) => {
  const e = r.errors;
  const parts = [];
  if (r.unexpectedStatus) parts.push(`${r.unexpectedStatus} bad status`);
  if (e.timeout) parts.push(`${e.timeout} timeouts`);
  const sock = e.connect + e.read + e.write;
  if (sock) parts.push(`${sock} socket`);
  return parts.length ? parts.join(', ') : '0';
};
const errs = (row) => `${errs1(row.floor)} / ${errs1(row.server)}`;
const met = (m) => (m === undefined ? '—' : m ? 'yes' : '**no**');

function markdown(out) {
  const lines = [];
  lines.push(`Server ${out.server.name} ${out.server.version} (src ${out.server.srcHash}, repo HEAD ${out.server.repoHead ?? '?'}), node ${out.node}, ${out.wrk}; ` +
    `${out.machine.nproc} CPUs ${out.machine.cpu}, load ${out.machine.loadAverage.join(' ')} at start, ${out.loadAverageAtEnd.join(' ')} at end; ${out.date}${out.quick ? ' (quick)' : ''}`);
  lines.push('');
  lines.push('| Measure | Conns | Floor req/s | Server req/s | Server/floor | Floor p50 / p99 ms | Server p50 / p99 ms | Errors floor / server | Target | Met? |');
  lines.push('|---|---|---|---|---|---|---|---|---|---|');
  const row = (name, r, target = '—', m) =>
    lines.push(`| ${name} | ${r.connections} | ${fmt(r.floor.requestsPerSecond)} | ${fmt(r.server.requestsPerSecond)} | ${ratio(r.ratio)} | ${lat(r.floor)} | ${lat(r.server)} | ${errs(r)} | ${target} | ${met(m)} |`);
  for (const r of out.throughput) row(r.label, r, r.target, r.met);
  for (const r of out.auth) row(`refused token, ${fmt(r.devices)} devices`, r);
  if (out.authRatio) {
    lines.push(`| refused token: 10,000 / 10 devices | 16 | — | — | req/s ×${ratio(out.authRatio.requestsPerSecond)}, p50 ×${fmt(out.authRatio.p50, 0)} | — | — | — | ${out.authRatio.target} | ${met(out.authRatio.met)} |`);
  }
  for (const r of out.lists) row(`GET /internal/devices, ${fmt(r.devices)} devices (${fmt(r.bodyBytes / 1024, 1)} KiB)`, r);
  if (out.messages) {
    const m = out.messages;
    row(`GET /v1/messages, ${fmt(m.posted)} posted, ${fmt(m.answered)} answered (${fmt(m.bodyBytes / 1024, 1)} KiB)`, m);
  }
  lines.push('');
  lines.push('| Idle | Floor | Server |');
  lines.push('|---|---|---|');
  lines.push(`| wake-ups/s over ${out.idle.seconds} s after a ${out.idle.settleSeconds} s settle (all threads, voluntary + involuntary) | ${fmt(out.idle.floor.wakeupsPerSecond, 2)} | ${fmt(out.idle.server.wakeupsPerSecond, 2)} |`);
  lines.push(`| VmRSS idle, fresh, MiB | ${fmt(out.idle.floor.rssMiB, 1)} | ${fmt(out.idle.server.rssMiB, 1)} |`);
  lines.push(`| threads | ${out.idle.floor.threads} | ${out.idle.server.threads} |`);
  lines.push(`| VmRSS after the throughput runs, MiB | ${fmt(out.afterThroughput.floor.rssMiB, 1)} | ${fmt(out.afterThroughput.server.rssMiB, 1)} |`);
  lines.push(`| server VmRSS / peak after 10,000 devices, MiB | — | ${fmt(out.serverAfterDevices.rssMiB, 1)} / ${fmt(out.serverAfterDevices.peakRssMiB, 1)} |`);
  lines.push(`| server VmRSS / peak after the messages, MiB | — | ${fmt(out.serverAfterMessages.rssMiB, 1)} / ${fmt(out.serverAfterMessages.peakRssMiB, 1)} |`);
  lines.push('');
  const sd = out.seeding;
  lines.push(`Seeding through the API (${out.seeding.concurrency} in flight): ${fmt(sd.devices.at(-1).to)} devices at ${fmt(sd.devicesPerSecond)} pairings/s; ` +
    `${fmt(sd.messages.posted)} messages at ${fmt(sd.messages.perSecond)}/s. Run took ${out.seconds} s.`);
  if (out.problems.length) lines.push('', `Problems: ${out.problems.join('; ')}`);
  return lines.join('\n');
}

// Last, so every module-level binding above is initialised before main() runs.
if (opts.report) {
  console.log(markdown(JSON.parse(fs.readFileSync(opts.report, 'utf8'))));
} else if (fs.realpathSync(wantedNode) !== fs.realpathSync(process.execPath)) {
  // Children use process.execPath, so the whole run must be on the runtime asked for.
  const child = spawn(wantedNode, [fileURLToPath(import.meta.url), ...process.argv.slice(2)], { stdio: 'inherit' });
  for (const s of ['SIGINT', 'SIGTERM']) process.on(s, () => child.kill(s));
  child.on('exit', (code, signal) => process.exit(code ?? (signal ? 1 : 0)));
} else {
  main();
}
