#!/usr/bin/env node
// Throughput and latency of the reference server's control API under wrk on loopback:
// GET /internal/devices with the token, 5 paired devices, at a moderate and at a high
// number of connections.
// Usage: node bench/perf/control-api.js [seconds=15]
'use strict';
const lib = require('../reliability/lib.js');

const seconds = Number(process.argv[2] || 15);
const TOKEN = 'perf-token';

(async () => {
  const port = await lib.freePort();
  const home = lib.tempHome('wrk');
  const server = lib.startServer({ port, env: { ...home.env, PARVOX_CONTROL_TOKEN: TOKEN } });
  const out = { seconds, runs: [] };
  try {
    if (!(await lib.waitHealthy(port, 10000))) throw new Error('server did not start');
    for (let i = 0; i < 5; i++) await lib.pairDevice(port, TOKEN, `appareil ${i}`);
    const url = `http://127.0.0.1:${port}/internal/devices`;
    const auth = ['-H', `Authorization: Bearer ${TOKEN}`];
    await lib.run('wrk', ['-t1', '-c4', '-d2s', ...auth, url]); // warm-up
    for (const [threads, connections] of [[2, 8], [4, 64]]) {
      const r = await lib.run('wrk', [`-t${threads}`, `-c${connections}`, `-d${seconds}s`, '--latency', '--timeout', '5s', ...auth, url]);
      const f = lib.parseWrk(r.stdout);
      out.runs.push({ connections, requestsPerSecond: f.requestsPerSecond, p50ms: f.latencyMs.p50, p99ms: f.latencyMs.p99, non2xx: f.non2xx, socketErrors: f.socketErrors });
    }
    out.serverRssMiB = +(lib.resources(server.pid).rssKiB / 1024).toFixed(1);
  } catch (err) {
    out.error = err.message;
  }
  server.child.kill('SIGTERM');
  await server.exited;
  home.cleanup();
  console.log(JSON.stringify(out));
  process.exit(out.error ? 1 : 0);
})();
