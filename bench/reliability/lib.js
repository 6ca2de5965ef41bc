'use strict';
// Shared helpers of the reliability and performance runs: a throwaway home, the headless app
// with its bundled server, the reference server on its own, /proc readings and small HTTP calls.
// Everything talks to 127.0.0.1 only.
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const harness = require('../../server/test-support/harness.ts');

const { cleanEnv, freePort } = harness;
const sourceDir = path.resolve(__dirname, '..', '..');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function buildDir() {
  return path.resolve(process.env.PARVOX_BUILD_DIR || path.join(sourceDir, 'build'));
}

// A fresh HOME and XDG tree; removed by the returned cleanup.
function tempHome(tag) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), `parvox-${tag}-`));
  const env = {
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_STATE_HOME: path.join(home, '.local/state'),
    XDG_DATA_HOME: path.join(home, '.local/share'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
    PARVOX_ENV_FILE: path.join(home, 'absent.env'),
    PARVOX_DATA_DIR: path.join(home, 'data'),
  };
  return { home, env, cleanup: () => fs.rmSync(home, { recursive: true, force: true }) };
}

// The app with --headless --json; `lines` collects every JSON object it prints, and
// waitFor(pred, ms, from) resolves with the first object at or after index `from` matching pred.
function startApp({ env, args = ['--headless', '--json'], build = buildDir() }) {
  const child = spawn(path.join(build, 'bin/parvox-lead'), args, {
    env: { ...cleanEnv(), ...env },
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  const app = { child, pid: child.pid, lines: [], stamps: [], exited: null, stderr: '' };
  let buffer = '';
  const waiters = new Set();
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (chunk) => {
    buffer += chunk;
    let cut;
    while ((cut = buffer.indexOf('\n')) !== -1) {
      const line = buffer.slice(0, cut);
      buffer = buffer.slice(cut + 1);
      let value;
      try {
        value = JSON.parse(line);
      } catch {
        value = { text: line };
      }
      app.lines.push(value);
      app.stamps.push(performance.now());
      for (const w of [...waiters]) w.check();
    }
  });
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (c) => {
    if (app.stderr.length < 100000) app.stderr += c;
  });
  app.exitPromise = new Promise((resolve) => {
    const ended = (exited) => {
      if (app.exited) return;
      app.exited = { ...exited, at: performance.now() };
      for (const w of [...waiters]) w.check();
      resolve(app.exited);
    };
    child.on('exit', (code, signal) => ended({ code, signal }));
    // A program that cannot start reads as one that exited at once.
    child.on('error', (err) => {
      if (child.pid === undefined) ended({ error: err.message });
    });
  });
  child.stdin.on('error', () => {});
  app.send = (line) => {
    if (child.stdin.writable) child.stdin.write(`${line}\n`);
  };
  app.waitFor = (pred, ms, from = 0) =>
    new Promise((resolve, reject) => {
      const w = {
        check() {
          for (let i = from; i < app.lines.length; i++) {
            if (pred(app.lines[i])) {
              done();
              resolve({ index: i, value: app.lines[i], at: app.stamps[i] });
              return;
            }
          }
          if (app.exited) {
            done();
            reject(new Error(`app exited (${JSON.stringify(app.exited)}) while waiting`));
          }
        },
      };
      const timer = setTimeout(() => {
        done();
        reject(new Error(`timed out after ${ms} ms waiting; last line ${JSON.stringify(app.lines.at(-1))}`));
      }, ms);
      const done = () => {
        clearTimeout(timer);
        waiters.delete(w);
      };
      waiters.add(w);
      w.check();
    });
  return app;
}

const isCase = (name) => (line) => line && line.state && line.state.case === name;

function readText(file) {
  try {
    return fs.readFileSync(file, 'utf8');
  } catch {
    return null;
  }
}

// pid, ppid and one-letter state of every process, read from /proc/<pid>/stat.
function processTable() {
  const table = [];
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    const stat = readText(`/proc/${name}/stat`);
    if (!stat) continue;
    const rest = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    table.push({ pid: Number(name), state: rest[0], ppid: Number(rest[1]) });
  }
  return table;
}

function cmdline(pid) {
  const text = readText(`/proc/${pid}/cmdline`);
  return text === null ? null : text.split('\0').filter(Boolean);
}

function environ(pid) {
  const text = readText(`/proc/${pid}/environ`);
  return text === null ? null : text.split('\0').filter(Boolean);
}

function isServerCommand(args) {
  return args !== null && (args.includes('src/main.ts') || args.includes('dist/main.mjs'));
}

function childrenOf(pid) {
  return processTable().filter((p) => p.ppid === pid);
}

// The live (non-zombie) server child of the app, or null.
function serverChild(appPid) {
  const found = childrenOf(appPid).find((p) => p.state !== 'Z' && isServerCommand(cmdline(p.pid)));
  return found ? found.pid : null;
}

// Every live server process, wherever it is now parented, started for this port.
function serversForPort(port) {
  const mark = `PARVOX_PORT=${port}`;
  return processTable()
    .filter((p) => p.state !== 'Z' && isServerCommand(cmdline(p.pid)))
    .filter((p) => (environ(p.pid) || []).includes(mark))
    .map((p) => p.pid);
}

function zombiesOf(pid) {
  return childrenOf(pid).filter((p) => p.state === 'Z').map((p) => p.pid);
}

function statusField(pid, field) {
  const text = readText(`/proc/${pid}/status`);
  const m = text && new RegExp(`^${field}:\\s+(\\d+)`, 'm').exec(text);
  return m ? Number(m[1]) : null;
}

function resources(pid) {
  let fds = null;
  try {
    fds = fs.readdirSync(`/proc/${pid}/fd`).length;
  } catch {}
  return { fds, threads: statusField(pid, 'Threads'), rssKiB: statusField(pid, 'VmRSS') };
}

// Voluntary context switches of each thread (tid -> count): how often it woke up to wait again.
// A process that has exited reads as no threads.
function wakeups(pid) {
  const counts = new Map();
  let tids = [];
  try {
    tids = fs.readdirSync(`/proc/${pid}/task`);
  } catch {}
  for (const tid of tids) {
    const text = readText(`/proc/${pid}/task/${tid}/status`);
    const m = text && /^voluntary_ctxt_switches:\s+(\d+)/m.exec(text);
    if (m) counts.set(tid, Number(m[1]));
  }
  return counts;
}

// Wake-ups between two readings of wakeups(): threads that ended in between are left out
// (their last switches are lost with them), threads that started count from zero.
function wakeupsBetween(before, after) {
  let total = 0;
  for (const [tid, n] of after) total += n - (before.get(tid) ?? 0);
  return total;
}

function portAnswers(port) {
  return new Promise((resolve) => {
    const s = net.connect({ host: '127.0.0.1', port });
    const finish = (v) => {
      s.destroy();
      resolve(v);
    };
    s.setTimeout(1000, () => finish(true));
    s.on('connect', () => finish(true));
    s.on('error', () => finish(false));
  });
}

// One HTTP call to 127.0.0.1:port; resolves {status, body, text} or rejects on a transport failure.
function request(port, method, urlPath, { token, body, headers = {}, timeoutMs = 5000 } = {}) {
  const h = token ? { ...headers, Authorization: `Bearer ${token}` } : headers;
  return harness.request(port, { method, path: urlPath, headers: h, body, timeoutMs });
}

// The reference server on its own, from its sources (the app runs their one-file build).
function startServer({ port, env }) {
  const child = spawn(process.execPath, ['--disable-warning=ExperimentalWarning', 'src/main.ts'], {
    cwd: harness.SERVER_ROOT,
    env: { ...cleanEnv(), ...env, PARVOX_PORT: String(port) },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let log = '';
  const keep = (c) => {
    log += c;
    if (log.length > 200000) log = log.slice(-100000);
  };
  child.stdout.on('data', keep);
  child.stderr.on('data', keep);
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  return { child, pid: child.pid, exited, log: () => log };
}

async function waitHealthy(port, ms) {
  const deadline = Date.now() + ms;
  while (Date.now() < deadline) {
    try {
      const r = await request(port, 'GET', '/health', { timeoutMs: 1000 });
      if (r.status === 200) return true;
    } catch {}
    await sleep(20);
  }
  return false;
}

function median(values) {
  const s = [...values].sort((a, b) => a - b);
  if (s.length === 0) return NaN;
  const mid = Math.floor(s.length / 2);
  return s.length % 2 ? s[mid] : (s[mid - 1] + s[mid]) / 2;
}

function summary(values, unit = 'ms', digits = 0) {
  const f = (v) => `${v.toFixed(digits)} ${unit}`;
  return `median ${f(median(values))}, min ${f(Math.min(...values))}, max ${f(Math.max(...values))} (n=${values.length})`;
}

async function stopApp(app, ms = 5000) {
  if (app.exited) return app.exited;
  app.child.kill('SIGTERM');
  const t = setTimeout(() => app.child.kill('SIGKILL'), ms);
  const r = await app.exitPromise;
  clearTimeout(t);
  return r;
}

// The figures of one wrk run (with --latency): requests/s, percentiles in ms, errors.
function parseWrk(text) {
  const ms = (v, unit) => Number(v) * ({ us: 0.001, ms: 1, s: 1000, m: 60000 }[unit] ?? NaN);
  const out = { requestsPerSecond: null, latencyMs: {}, non2xx: 0, socketErrors: null, requests: null };
  const rps = /Requests\/sec:\s+([\d.]+)/.exec(text);
  if (rps) out.requestsPerSecond = Number(rps[1]);
  for (const m of text.matchAll(/^\s+(50|75|90|99)%\s+([\d.]+)(us|ms|s|m)\s*$/gm)) out.latencyMs[`p${m[1]}`] = ms(m[2], m[3]);
  const non = /Non-2xx or 3xx responses:\s+(\d+)/.exec(text);
  if (non) out.non2xx = Number(non[1]);
  const sock = /Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+)/.exec(text);
  if (sock) out.socketErrors = { connect: +sock[1], read: +sock[2], write: +sock[3], timeout: +sock[4] };
  const req = /(\d+) requests in/.exec(text);
  if (req) out.requests = Number(req[1]);
  return out;
}

// Runs a program to its end; resolves {code, stdout, stderr}.
function run(program, args, { env, timeoutMs = 600000 } = {}) {
  return new Promise((resolve) => {
    const child = spawn(program, args, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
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

// A device paired through a fresh code; resolves {id, token}.
async function pairDevice(port, controlToken, name) {
  const paired = await harness.pairDevice({ port, token: controlToken }, { name, platform: 'linux', timeoutMs: 5000 });
  return { id: paired.deviceId, token: paired.token };
}

// A process's memory from smaps_rollup, in MiB: resident, private (clean + dirty), anonymous.
function smaps(pid) {
  const text = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
  const kib = (key) => Number((text.match(new RegExp(`^${key}:\\s+(\\d+)`, 'm')) || [0, 0])[1]);
  return {
    rss: kib('Rss') / 1024,
    private: (kib('Private_Clean') + kib('Private_Dirty')) / 1024,
    anonymous: kib('Anonymous') / 1024,
  };
}

// The side-by-side benchmarks' arguments: [--rounds N] [--settle S] BUILD_DIR [BUILD_DIR…];
// exits with the usage line when no build is given.
function roundsAndBuilds(argv, usage, { rounds = 3, settleSeconds = 5 } = {}) {
  const builds = [];
  let settleMs = 1000 * settleSeconds;
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--rounds') rounds = Number(argv[++i]);
    else if (argv[i] === '--settle') settleMs = 1000 * Number(argv[++i]);
    else builds.push(path.resolve(argv[i]));
  }
  if (builds.length === 0) {
    console.error(usage);
    process.exit(2);
  }
  return { rounds, settleMs, builds };
}

module.exports = {
  buildDir,
  roundsAndBuilds,
  smaps,
  sleep,
  cleanEnv,
  freePort,
  tempHome,
  startApp,
  stopApp,
  isCase,
  processTable,
  cmdline,
  serverChild,
  serversForPort,
  zombiesOf,
  resources,
  wakeups,
  wakeupsBetween,
  portAnswers,
  request,
  startServer,
  waitHealthy,
  median,
  summary,
  parseWrk,
  run,
  pairDevice,
};
