#!/usr/bin/env node
// The app's own memory beside its floor, in one run, rounds interleaved: the app with its window
// (under a private Xvfb, trayer as the tray host) beside bench/bare_tray, a bare Qt tray icon and
// window; and the headless app with its server, the two processes together. Each build given is
// measured the same way, so the build before a change and the one after stand side by side. Each
// app starts twice in its own fresh home and the second start is measured (the server's compile
// cache then warm, as at every start after the first). Memory is smaps_rollup after the settle:
// RSS, private (clean + dirty) and anonymous (the heaps, stacks) pages, MiB. Prints one JSON line a measurement, then medians.
// Usage: node bench/perf/app-memory.js [--rounds 3] [--settle 10] BUILD_DIR [BUILD_DIR…]
'use strict';
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const lib = require('../reliability/lib.js');
const { startDesktop, has } = require('./desktop.js');

const { rounds, settleMs, builds } = lib.roundsAndBuilds(process.argv.slice(2),
  'usage: node bench/perf/app-memory.js [--rounds N] [--settle S] BUILD_DIR [BUILD_DIR…]', { settleSeconds: 10 });
const floorProgram = path.join(builds[builds.length - 1], 'bench/bare_tray');

function memory(pid) {
  if (!pid) return null;
  return { ...lib.smaps(pid), threads: fs.readdirSync(`/proc/${pid}/task`).length };
}

const exited = (child) => child.exitCode !== null || child.signalCode !== null;
async function stop(child) {
  if (exited(child)) return;
  const gone = new Promise((r) => child.once('exit', r));
  child.kill('SIGTERM');
  await Promise.race([gone, lib.sleep(5000)]);
  if (!exited(child)) child.kill('SIGKILL');
}

// One program started, left to settle, measured (with its server child), stopped.
async function measureOnce(program, programArgs, env) {
  const child = spawn(program, programArgs, { env, stdio: ['pipe', 'ignore', 'ignore'] });
  child.on('error', () => {});
  child.stdin.on('error', () => {});
  await lib.sleep(settleMs);
  if (exited(child)) throw new Error(`${path.basename(program)} exited early`);
  const own = memory(child.pid);
  const server = memory(lib.serverChild(child.pid));
  await stop(child);
  await lib.sleep(300);
  return { own, server };
}

async function appEnv(desktop) {
  const home = lib.tempHome('app-memory');
  const env = {
    ...lib.cleanEnv(),
    ...home.env,
    ...(desktop ? desktop.env : {}),
    XDG_RUNTIME_DIR: path.join(home.home, 'runtime'),
    PARVOX_PORT: String(await lib.freePort()),
    PARVOX_PUBLIC_URL: 'https://desk.example.ts.net:8443',
    PARVOX_CONTROL_TOKEN: 'perf-token',
  };
  fs.mkdirSync(env.XDG_RUNTIME_DIR, { mode: 0o700 });
  return { home, env };
}

async function measureApp(build, desktop) {
  const { home, env } = await appEnv(desktop);
  const program = path.join(build, 'bin/parvox-lead');
  const programArgs = desktop ? [] : ['--headless'];
  try {
    await measureOnce(program, programArgs, env); // the first start fills the server's compile cache
    return await measureOnce(program, programArgs, env);
  } finally {
    home.cleanup();
  }
}

const rows = [];
function report(row) {
  rows.push(row);
  console.log(JSON.stringify(row));
}
const round2 = (x) => (x === undefined || x === null ? null : +x.toFixed(1));

(async () => {
  if (!has('Xvfb')) {
    console.log(JSON.stringify({ skipped: 'Xvfb missing' }));
    return;
  }
  for (let round = 1; round <= rounds; round++) {
    const desktop = await startDesktop();
    try {
      const load = Number(fs.readFileSync('/proc/loadavg', 'utf8').split(' ')[0]);
      const { home, env } = await appEnv(desktop);
      try {
        const floor = await measureOnce(floorProgram, [], env);
        report({ what: 'floor: bare Qt tray + window', round, load, rss: round2(floor.own.rss), private: round2(floor.own.private), anonymous: round2(floor.own.anonymous), threads: floor.own.threads });
      } finally {
        home.cleanup();
      }
      for (const build of builds) {
        const name = `${path.basename(path.dirname(build))}/${path.basename(build)}`;
        const gui = await measureApp(build, desktop);
        report({ what: `${name}: app with its window`, round, load, rss: round2(gui.own.rss), private: round2(gui.own.private), anonymous: round2(gui.own.anonymous), threads: gui.own.threads });
        const headless = await measureApp(build, null);
        report({
          what: `${name}: headless app + server`, round, load,
          rss: round2(headless.own.rss + (headless.server ? headless.server.rss : NaN)),
          app: round2(headless.own.rss), server: round2(headless.server && headless.server.rss),
          private: round2(headless.own.private + (headless.server ? headless.server.private : NaN)),
          appAnonymous: round2(headless.own.anonymous),
        });
      }
    } finally {
      await desktop.stop();
    }
  }
  const by = new Map();
  for (const r of rows) {
    if (!by.has(r.what)) by.set(r.what, []);
    by.get(r.what).push(r);
  }
  const med = (rs, key) => lib.median(rs.map((r) => r[key]).filter((v) => v !== null && v !== undefined));
  const floorRss = med(by.get('floor: bare Qt tray + window') || [], 'rss');
  // Private pages are in the JSON lines, not here: a build's own copy of a library or of node
  // counts as private when no other process maps that file, so builds do not compare by them.
  console.log(`\n| What | RSS MiB (median of ${rounds}) | Anonymous MiB (the app's) | × floor (RSS) |\n|---|---|---|---|`);
  for (const [what, rs] of by) {
    const rss = med(rs, 'rss');
    const ratio = what.includes('window') || what.startsWith('floor') ? `${(rss / floorRss).toFixed(2)}×` : '—';
    const parts = what.includes('headless') ? ` (app ${med(rs, 'app').toFixed(1)} + server ${med(rs, 'server').toFixed(1)})` : '';
    const anonymous = med(rs, what.includes('headless') ? 'appAnonymous' : 'anonymous');
    console.log(`| ${what} | ${rss.toFixed(1)}${parts} | ${anonymous.toFixed(1)} | ${ratio} |`);
  }
  const loads = rows.map((r) => r.load);
  console.log(`\nload average (1 min) at the rounds' starts: ${Math.min(...loads)}–${Math.max(...loads)}`);
})();
