#!/usr/bin/env node
// Kills the headless app with SIGKILL, again and again, and checks that its server does not
// outlive it: 3 s after each kill no server process started for the port is alive and
// nothing listens on the port.
// Usage: node bench/reliability/app-kills.js [kills=20]
'use strict';
const lib = require('./lib.js');

const kills = Number(process.argv[2] || 20);
const GRACE_MS = 3000;

(async () => {
  const gone = [];
  const failures = [];
  for (let i = 1; i <= kills; i++) {
    const port = await lib.freePort();
    const home = lib.tempHome('appkill');
    const env = { ...home.env, PARVOX_PORT: String(port), PARVOX_PUBLIC_URL: 'https://desk.example.ts.net:8443', PARVOX_CONTROL_TOKEN: 'reliability-token' };
    const app = lib.startApp({ env });
    try {
      await app.waitFor(lib.isCase('embedded'), 30000);
      // Half the kills land at once, half after the first refresh has settled.
      if (i % 2 === 0) await lib.sleep(1000);
      const server = lib.serverChild(app.pid);
      if (server === null) throw new Error('no server child');
      const t0 = performance.now();
      process.kill(app.pid, 'SIGKILL');
      let goneAt = null;
      while (performance.now() - t0 < GRACE_MS) {
        if (goneAt === null && lib.serversForPort(port).length === 0 && !(await lib.portAnswers(port))) goneAt = performance.now() - t0;
        await lib.sleep(10);
      }
      const left = lib.serversForPort(port);
      const listening = await lib.portAnswers(port);
      if (left.length || listening) {
        failures.push(`kill ${i}: after 3 s servers ${JSON.stringify(left)}, port ${listening ? 'answers' : 'closed'}`);
        for (const pid of left) process.kill(pid, 'SIGKILL');
      } else {
        gone.push(goneAt);
      }
    } catch (err) {
      failures.push(`kill ${i}: ${err.message}`);
      await lib.stopApp(app);
    }
    await app.exitPromise;
    home.cleanup();
  }
  const result = {
    kills,
    serverGoneWithin3s: gone.length,
    serverGoneAfterAppKill: gone.length ? lib.summary(gone, 'ms') : 'none',
    failures,
    ok: failures.length === 0 && gone.length === kills,
  };
  console.log(JSON.stringify(result));
  process.exit(result.ok ? 0 : 1);
})();
