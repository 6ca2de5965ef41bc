#!/usr/bin/env node
// The server's idle memory and the app's start, each beside its floor in one run, rounds
// interleaved: a bare node:http server on the same runtime; the reference server alone (spawn to
// its first 200 on /health). Each build given is measured the same way, so the build before a
// change and the one after stand side by side. A server "cold" starts with an empty
// NODE_COMPILE_CACHE (or none, as before the app set one); "warm" with the cache its earlier
// start left, as every start after the first one.
// Usage: node bench/perf/lean.js [--rounds 3] [--settle 5] BUILD_DIR [BUILD_DIR…]
// (run it with the bundled node: build/share/parvox-lead/node bench/perf/lean.js …)
'use strict';
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const lib = require('../reliability/lib.js');

const { rounds, settleMs, builds } = lib.roundsAndBuilds(process.argv.slice(2),
  'usage: node bench/perf/lean.js [--rounds N] [--settle S] BUILD_DIR [BUILD_DIR…]', { settleSeconds: 5 });
const node = process.execPath;
const serverDir = path.resolve(__dirname, '../../server');
// What the app runs: the build's one-file server when there is one, else the sources.
const serverEntry = fs.existsSync(path.join(serverDir, 'dist/main.mjs')) ? 'dist/main.mjs' : 'src/main.ts';

// Resident and private memory (smaps_rollup), in MiB.
function memory(pid) {
  const { rss, private: own } = lib.smaps(pid);
  return { rss, private: own };
}

function healthStatus(port) {
  return new Promise((resolve) => {
    const req = http.get({ host: '127.0.0.1', port, path: '/health', agent: false, timeout: 1000 }, (res) => {
      res.resume();
      resolve(res.statusCode);
    });
    req.on('error', () => resolve(0));
    req.on('timeout', () => req.destroy());
  });
}

// The first 200 on /health, asked every 2 ms: a finer floor than any probe of the app.
async function untilHealthy(port, deadlineMs = 20000) {
  const end = performance.now() + deadlineMs;
  while (performance.now() < end) {
    if ((await healthStatus(port)) === 200) return true;
    await lib.sleep(2);
  }
  return false;
}

const bareSource = "require('node:http').createServer((q, r) => r.end('ok')).listen(Number(process.env.PORT), '127.0.0.1');";

// spawn → first 200, then memory once settled; killed after. A free port can be taken by
// another program before the child binds it (its 200 is then not ours): such a run is tried again.
async function serverRun(options) {
  for (let attempt = 1; ; attempt++) {
    try {
      return await serverRunOnce(options);
    } catch (err) {
      if (attempt >= 3) throw err;
    }
  }
}

async function serverRunOnce({ bare = false, cache = null }) {
  const port = await lib.freePort();
  const home = lib.tempHome('lean');
  const env = { ...lib.cleanEnv(), ...home.env, PORT: String(port), PARVOX_PORT: String(port), PARVOX_CONTROL_TOKEN: 'bench' };
  delete env.NODE_COMPILE_CACHE;
  if (cache) env.NODE_COMPILE_CACHE = cache;
  const t0 = performance.now();
  const child = bare
    ? spawn(node, ['-e', bareSource], { env, stdio: ['pipe', 'ignore', 'ignore'] })
    : spawn(node, ['--disable-warning=ExperimentalWarning', serverEntry], { cwd: serverDir, env, stdio: ['pipe', 'ignore', 'ignore'] });
  try {
    if (!(await untilHealthy(port))) throw new Error('no answer');
    const startMs = performance.now() - t0;
    await lib.sleep(settleMs);
    if (child.exitCode !== null || child.signalCode !== null) throw new Error('the server exited');
    return { startMs, ...memory(child.pid) };
  } finally {
    child.kill('SIGTERM');
    await new Promise((r) => (child.exitCode !== null ? r() : child.once('exit', r)));
    home.cleanup();
  }
}

// The headless app: start to "embedded", then app + server memory once settled; quit after.
async function appRun(build, home) {
  for (let attempt = 1; ; attempt++) {
    try {
      return await appRunOnce(build, home);
    } catch (err) {
      if (attempt >= 3) throw err;
    }
  }
}

async function appRunOnce(build, home) {
  const port = await lib.freePort();
  const env = { ...home.env, PARVOX_PORT: String(port), PARVOX_PUBLIC_URL: 'https://desk.example.ts.net:8443', PARVOX_CONTROL_TOKEN: 'bench' };
  const t0 = performance.now();
  const app = lib.startApp({ env, build });
  try {
    const seen = await app.waitFor(lib.isCase('embedded'), 30000);
    const startMs = seen.at - t0;
    await lib.sleep(settleMs);
    const server = lib.serverChild(app.pid);
    if (!server) throw new Error('no server child');
    const a = memory(app.pid);
    const s = memory(server);
    return { startMs, appRss: a.rss, serverRss: s.rss, serverPrivate: s.private, totalRss: a.rss + s.rss };
  } finally {
    app.send('quit');
    await Promise.race([app.exitPromise, lib.sleep(5000)]);
    await lib.stopApp(app);
  }
}

const rows = new Map(); // label -> { key -> [values] }
function record(label, values) {
  if (!rows.has(label)) rows.set(label, {});
  const row = rows.get(label);
  for (const [k, v] of Object.entries(values)) (row[k] ||= []).push(v);
}

(async () => {
  const loads = [];
  for (let round = 1; round <= rounds; round++) {
    loads.push(os.loadavg()[0]);
    record('floor: bare node:http', await serverRun({ bare: true }));
    record('server alone, cold', await serverRun({}));
    const cache = fs.mkdtempSync(path.join(os.tmpdir(), 'lean-cache-'));
    await serverRun({ cache }); // fills it
    record('server alone, warm', await serverRun({ cache }));
    fs.rmSync(cache, { recursive: true, force: true });
    for (const build of builds) {
      const name = path.relative(path.resolve(__dirname, '../..', '..'), build);
      const home = lib.tempHome('lean-app');
      try {
        record(`${name}: app, first start`, await appRun(build, home));
        record(`${name}: app, next start`, await appRun(build, home));
      } finally {
        home.cleanup();
      }
    }
    process.stderr.write(`round ${round} done\n`);
  }
  loads.push(os.loadavg()[0]);
  const med = (k, label) => lib.median(rows.get(label)[k] || [NaN]);
  const f = (x, d = 1) => (Number.isFinite(x) ? x.toFixed(d) : '—');
  const floorRss = med('rss', 'floor: bare node:http');
  const floorPrivate = med('private', 'floor: bare node:http');
  const aloneCold = med('startMs', 'server alone, cold');
  const aloneWarm = med('startMs', 'server alone, warm');
  console.log(`\nServer idle memory, ${settleMs / 1000} s after its first answer (medians of ${rounds}):\n`);
  console.log('| What | RSS MiB | ×floor | Private MiB | ×floor |\n|---|---|---|---|---|');
  const memRow = (label, rss, priv) => console.log(`| ${label} | ${f(rss)} | ${f(rss / floorRss, 2)}× | ${f(priv)} | ${f(priv / floorPrivate, 2)}× |`);
  for (const label of ['floor: bare node:http', 'server alone, cold', 'server alone, warm']) memRow(label, med('rss', label), med('private', label));
  for (const label of rows.keys()) if (label.includes(': app,')) memRow(`${label}: its server`, med('serverRss', label), med('serverPrivate', label));
  console.log(`\nLaunch → "embedded" (medians of ${rounds}); floors: the server alone answering, cold (${f(aloneCold, 0)} ms) and warm (${f(aloneWarm, 0)} ms):\n`);
  console.log('| What | ms | ×cold floor | ×warm floor |\n|---|---|---|---|');
  for (const label of ['server alone, cold', 'server alone, warm']) console.log(`| ${label} | ${f(med('startMs', label), 0)} | ${f(med('startMs', label) / aloneCold, 2)}× | ${f(med('startMs', label) / aloneWarm, 2)}× |`);
  for (const label of rows.keys()) {
    if (!label.includes(': app,')) continue;
    const ms = med('startMs', label);
    console.log(`| ${label} | ${f(ms, 0)} | ${f(ms / aloneCold, 2)}× | ${f(ms / aloneWarm, 2)}× |`);
  }
  console.log('\nApp + server idle RSS (the headless app, medians):\n');
  console.log('| What | App MiB | Server MiB | Together MiB |\n|---|---|---|---|');
  for (const label of rows.keys()) if (label.includes(': app,')) console.log(`| ${label} | ${f(med('appRss', label))} | ${f(med('serverRss', label))} | ${f(med('totalRss', label))} |`);
  console.log(`\nload average (1 min): ${loads.map((l) => l.toFixed(1)).join(', ')} over the rounds; ${os.cpus().length} cores; ${(os.totalmem() / 2 ** 30).toFixed(0)} GiB, ${(os.freemem() / 2 ** 30).toFixed(1)} GiB free at the end`);
  console.log(JSON.stringify(Object.fromEntries(rows)));
})().catch((err) => {
  console.error(err);
  process.exit(1);
});
