#!/usr/bin/env node
// Idle memory and wake-ups, measured the same way for every program: start it with a throwaway
// home, let it settle, read its RSS, then count the voluntary context switches of all its
// threads (and of its children) over an idle period.
// Usage: node bench/perf/idle.js headless|gui|copyq [idle seconds=60]
'use strict';
const path = require('node:path');
const { spawn } = require('node:child_process');
const lib = require('../reliability/lib.js');
const { startDesktop, has } = require('./desktop.js');

const which = process.argv[2] || 'headless';
const idleSeconds = Number(process.argv[3] || 60);
const SETTLE_MS = 35000; // past start-up and the 30 s expiry of idle pool threads

function family(pid) {
  return [pid, ...lib.processTable().filter((p) => p.ppid === pid && p.state !== 'Z').map((p) => p.pid)];
}

const exited = (child) => child.exitCode !== null || child.signalCode !== null;

function waitExit(child, ms) {
  if (exited(child)) return Promise.resolve();
  return Promise.race([new Promise((r) => child.once('exit', r)), lib.sleep(ms)]);
}

// copyq is asked to quit its own way first, so its clipboard helper goes with it.
async function stop(child, env) {
  if (which === 'copyq' && !exited(child)) {
    await lib.run('copyq', ['exit'], { env, timeoutMs: 5000 });
    await waitExit(child, 5000);
  }
  if (!exited(child)) {
    child.kill('SIGTERM');
    await waitExit(child, 5000);
  }
  if (!exited(child)) child.kill('SIGKILL');
}

(async () => {
  if (which !== 'headless' && !has('Xvfb')) {
    console.log(JSON.stringify({ which, skipped: 'Xvfb missing' }));
    return;
  }
  if (which === 'copyq' && !has('copyq')) {
    console.log(JSON.stringify({ which, skipped: 'copyq missing (apt-get install copyq)' }));
    return;
  }
  const home = lib.tempHome(`idle-${which}`);
  let desktop = null;
  let child = null;
  let env = null;
  let result;
  try {
    const port = await lib.freePort();
    desktop = which === 'headless' ? null : await startDesktop();
    env = {
      ...lib.cleanEnv(),
      ...home.env,
      ...(desktop ? desktop.env : {}),
      XDG_RUNTIME_DIR: path.join(home.home, 'runtime'),
      PARVOX_PORT: String(port),
      PARVOX_PUBLIC_URL: 'https://desk.example.ts.net:8443',
      PARVOX_CONTROL_TOKEN: 'perf-token',
    };
    require('node:fs').mkdirSync(env.XDG_RUNTIME_DIR, { mode: 0o700 });
    let program;
    let args;
    if (which === 'copyq') {
      program = 'copyq';
      args = [];
    } else {
      program = path.join(lib.buildDir(), 'bin/parvox-lead');
      args = which === 'headless' ? ['--headless'] : [];
    }
    child = spawn(program, args, { env, stdio: ['pipe', 'ignore', 'ignore'] });
    let spawnError = null;
    const gone = new Promise((resolve) => {
      child.on('error', (err) => {
        spawnError = err;
        resolve();
      });
      child.on('exit', resolve);
    });
    child.stdin.on('error', () => {});
    await Promise.race([lib.sleep(SETTLE_MS), gone]);
    if (spawnError) {
      result = { which, error: `could not start ${program}: ${spawnError.message}` };
    } else if (exited(child)) {
      result = { which, error: `exited early (${child.exitCode ?? child.signalCode})` };
    } else {
      const members = family(child.pid);
      const own = lib.resources(child.pid);
      const before = members.map((p) => lib.wakeups(p));
      await lib.sleep(idleSeconds * 1000);
      const after = members.map((p) => lib.wakeups(p));
      const woke = members.map((p, i) => lib.wakeupsBetween(before[i], after[i]));
      const childRss = members.slice(1).map((p) => lib.resources(p).rssKiB || 0);
      result = {
        which,
        program: path.basename(program),
        tray: desktop ? desktop.trayer : null,
        idleSeconds,
        rssMiB: +(own.rssKiB / 1024).toFixed(1),
        threads: own.threads,
        threadsAtEnd: after[0].size,
        wakeups: woke[0],
        wakeupsPerSecond: +(woke[0] / idleSeconds).toFixed(2),
        children: members.slice(1).map((pid, i) => ({
          command: (lib.cmdline(pid) || []).slice(0, 2).map((a) => path.basename(a)).join(' '),
          rssMiB: +(childRss[i] / 1024).toFixed(1),
          wakeupsPerSecond: +(woke[i + 1] / idleSeconds).toFixed(2),
        })),
      };
    }
  } catch (err) {
    result = { which, error: err.message };
  } finally {
    if (child) await stop(child, env);
    await lib.sleep(500);
    if (desktop) await desktop.stop();
    home.cleanup();
  }
  console.log(JSON.stringify(result));
  if (result.error) process.exitCode = 1;
})();
