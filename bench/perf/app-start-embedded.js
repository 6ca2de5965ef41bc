#!/usr/bin/env node
// From process start to "embedded" with the real bundled server, on a fresh home and port each
// run (so the start launches the server rather than adopting one), then quits and checks that
// the server went with the app.
// Usage: node bench/perf/app-start-embedded.js [runs=10]
'use strict';
const lib = require('../reliability/lib.js');

const runs = Number(process.argv[2] || 10);

(async () => {
  const times = [];
  const failures = [];
  for (let i = 0; i < runs; i++) {
    const port = await lib.freePort();
    const home = lib.tempHome('start');
    const env = { ...home.env, PARVOX_PORT: String(port), PARVOX_PUBLIC_URL: 'https://desk.example.ts.net:8443', PARVOX_CONTROL_TOKEN: 'perf-token' };
    const t0 = performance.now();
    const app = lib.startApp({ env });
    try {
      const seen = await app.waitFor(lib.isCase('embedded'), 30000);
      times.push(seen.at - t0);
      // Otherwise "no server left after quit" below would hold trivially.
      if (lib.serverChild(app.pid) === null) failures.push(`run ${i}: embedded without a server child`);
    } catch (err) {
      failures.push(err.message);
    }
    app.send('quit');
    await Promise.race([app.exitPromise, lib.sleep(5000)]);
    await lib.stopApp(app);
    await lib.sleep(1200);
    const left = lib.serversForPort(port);
    if (left.length) failures.push(`run ${i}: server left after quit: ${left}`);
    home.cleanup();
  }
  if (times.length === 0) failures.push('no run reached embedded');
  const startToEmbedded = times.length ? lib.summary(times, 'ms') : 'failed';
  console.log(JSON.stringify({ runs, startToEmbedded, medianMs: times.length ? lib.median(times) : null, failures }));
  process.exit(failures.length ? 1 : 0);
})();
