#!/usr/bin/env node
// Kills the headless app's server child with SIGKILL again and again and times each relaunch:
// from the kill to the next server process and to the next "embedded". Checks that the app's
// descriptors, threads and memory do not grow and that no zombie child is left.
// Usage: node bench/reliability/server-kills.js [kills=100]
'use strict';
const lib = require('./lib.js');

const kills = Number(process.argv[2] || 100);
const PER_KILL_MS = 30000;

async function waitNewServer(appPid, old, ms) {
  const deadline = performance.now() + ms;
  while (performance.now() < deadline) {
    const pid = lib.serverChild(appPid);
    if (pid !== null && pid !== old) return { pid, at: performance.now() };
    await lib.sleep(10);
  }
  throw new Error('no new server process');
}

(async () => {
  const port = await lib.freePort();
  const home = lib.tempHome('kills');
  const env = { ...home.env, PARVOX_PORT: String(port), PARVOX_PUBLIC_URL: 'https://desk.example.ts.net:8443', PARVOX_CONTROL_TOKEN: 'reliability-token' };
  const app = lib.startApp({ env });
  const startDelays = [];
  const embeddedDelays = [];
  const samples = [];
  const zombies = [];
  const failures = [];
  try {
    await app.waitFor(lib.isCase('embedded'), 30000);
    await lib.sleep(3000);
    samples.push({ after: 0, ...lib.resources(app.pid) });
    for (let i = 1; i <= kills; i++) {
      const old = lib.serverChild(app.pid);
      if (old === null) throw new Error(`kill ${i}: no server child to kill`);
      const from = app.lines.length;
      const t0 = performance.now();
      process.kill(old, 'SIGKILL');
      try {
        const next = await waitNewServer(app.pid, old, PER_KILL_MS);
        startDelays.push(next.at - t0);
        await app.waitFor(lib.isCase('stopped'), PER_KILL_MS, from);
        const embedded = await app.waitFor(lib.isCase('embedded'), PER_KILL_MS, from);
        embeddedDelays.push(embedded.at - t0);
      } catch (err) {
        failures.push(`kill ${i}: ${err.message}`);
        if (app.exited) break;
        continue;
      }
      await lib.sleep(300); // let the refresh after the start finish
      const z = lib.zombiesOf(app.pid);
      if (z.length) zombies.push({ kill: i, pids: z });
      if (i % 10 === 0 || i === kills) {
        if (i === kills) await lib.sleep(2700); // the same 3 s settle as the first sample
        const r = lib.resources(app.pid);
        samples.push({ after: i, ...r });
        console.error(`  ${i}/${kills} kills: last relaunch ${(startDelays.at(-1) / 1000).toFixed(2)} s, fds ${r.fds}, threads ${r.threads}, RSS ${(r.rssKiB / 1024).toFixed(1)} MiB`);
      }
    }
  } catch (err) {
    failures.push(err.message);
  }
  const alive = !app.exited;
  await lib.stopApp(app);
  await lib.sleep(1500);
  const left = lib.serversForPort(port);
  for (const pid of left) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {} // already gone
  }
  home.cleanup();

  const first = samples[0];
  const last = samples.at(-1);
  const result = {
    kills,
    relaunches: embeddedDelays.length,
    killToProcessStart: startDelays.length ? lib.summary(startDelays.map((v) => v / 1000), 's', 2) : 'none',
    killToEmbedded: embeddedDelays.length ? lib.summary(embeddedDelays.map((v) => v / 1000), 's', 2) : 'none',
    medianKillToProcessStartMs: lib.median(startDelays),
    medianKillToEmbeddedMs: lib.median(embeddedDelays),
    before: first,
    after: last,
    samples,
    zombies,
    appAliveThroughout: alive,
    serversLeftAfterQuit: left,
    failures,
  };
  const grew = first && last && (last.fds > first.fds || last.threads > first.threads || last.rssKiB - first.rssKiB > 4096);
  result.ok = failures.length === 0 && embeddedDelays.length === kills && zombies.length === 0 && alive && left.length === 0 && !grew;
  console.log(JSON.stringify(result));
  process.exit(result.ok ? 0 : 1);
})();
