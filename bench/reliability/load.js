#!/usr/bin/env node
// The reference server under wrk on loopback: a good mix and a bad mix at once, slow and broken
// clients beside them, and a writer whose every acknowledged change must read back at the end.
// The good mix must get only 2xx answers and no socket error, the bad mix only 4xx.
// Usage: node bench/reliability/load.js [seconds=30]
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const lib = require('./lib.js');

const seconds = Number(process.argv[2] || 30);
const TOKEN = 'reliability-load-token';

(async () => {
  const failures = [];
  const port = await lib.freePort();
  const home = lib.tempHome('load');
  const env = { ...home.env, PARVOX_CONTROL_TOKEN: TOKEN };
  const server = lib.startServer({ port, env });
  let result = {};
  try {
    if (!(await lib.waitHealthy(port, 10000))) throw new Error(`server did not start: ${server.log()}`);
    const phone = await lib.pairDevice(port, TOKEN, 'téléphone de charge');
    const url = `http://127.0.0.1:${port}/`;
    const wrkEnv = { PARVOX_CONTROL_TOKEN: TOKEN, PARVOX_DEVICE_TOKEN: phone.token };
    const dur = `${seconds}s`;
    const good = lib.run('wrk', ['-t2', '-c16', `-d${dur}`, '--latency', '--timeout', '5s', '-s', path.join(__dirname, 'good.lua'), url], { env: wrkEnv });
    const bad = lib.run('wrk', ['-t2', '-c8', `-d${dur}`, '--timeout', '5s', '-s', path.join(__dirname, 'bad.lua'), url], { env: wrkEnv });
    const slow = lib.run(process.execPath, [path.join(__dirname, 'slow-clients.js'), String(port), String(seconds), '10'], { env: wrkEnv });

    // The writer: one change at a time, each acknowledged before the next.
    const writer = { channelPuts: 0, pairs: 0, errors: [], maxMs: 0 };
    let lastChannels = null;
    const devices = [phone];
    const endAt = Date.now() + seconds * 1000;
    for (let i = 0; Date.now() < endAt && i < 100000; i++) {
      const t0 = performance.now();
      try {
        if (i % 2 === 0) {
          const list = [{ name: `canal ${i}`, target: 'echo' }];
          const r = await lib.request(port, 'PUT', '/internal/channels', { token: TOKEN, body: { channels: list } });
          if (r.status !== 200) throw new Error(`PUT channels ${r.status}`);
          lastChannels = list;
          writer.channelPuts++;
        } else {
          devices.push(await lib.pairDevice(port, TOKEN, `appareil ${i}`));
          writer.pairs++;
        }
      } catch (err) {
        if (writer.errors.length < 10) writer.errors.push(err.message);
      }
      writer.maxMs = Math.max(writer.maxMs, performance.now() - t0);
      await lib.sleep(20);
    }

    const [g, b, s] = await Promise.all([good, bad, slow]);
    const goodFigures = lib.parseWrk(g.stdout);
    const badFigures = lib.parseWrk(b.stdout);
    const badAnswers = /bad-mix answers: 2xx (\d+), 4xx (\d+), 5xx (\d+), other (\d+)/.exec(b.stdout);
    let slowFigures = null;
    try {
      slowFigures = JSON.parse(s.stdout.trim().split('\n').at(-1)).slowClients;
    } catch {
      failures.push(`slow clients printed nothing usable: ${s.stderr.slice(0, 300)}`);
    }
    if (g.code !== 0 || goodFigures.requestsPerSecond === null) failures.push(`wrk (good) failed: ${g.stderr.slice(0, 300)}`);
    if (goodFigures.non2xx) failures.push(`good mix got ${goodFigures.non2xx} non-2xx answers`);
    if (goodFigures.socketErrors) failures.push(`good mix socket errors ${JSON.stringify(goodFigures.socketErrors)}`);
    if (!badAnswers) failures.push(`wrk (bad) printed no counts: ${b.stdout.slice(0, 300)} ${b.stderr.slice(0, 300)}`);
    else if (Number(badAnswers[1]) || Number(badAnswers[3]) || Number(badAnswers[4])) failures.push(`bad mix: ${badAnswers[0]}`);
    if (writer.errors.length) failures.push(`writer errors: ${writer.errors.join('; ')}`);

    // Still serving, and everything acknowledged is there.
    if (server.child.exitCode !== null || server.child.signalCode !== null) failures.push('server exited under load');
    const health = await lib.request(port, 'GET', '/health');
    if (health.status !== 200) failures.push(`health after load: ${health.status}`);
    const ch = await lib.request(port, 'GET', '/internal/channels', { token: TOKEN });
    const gotNames = ch.body && ch.body.channels.map((c) => c.name);
    if (lastChannels && JSON.stringify(gotNames) !== JSON.stringify(lastChannels.map((c) => c.name))) failures.push(`channels read back ${JSON.stringify(gotNames)}`);
    const dv = await lib.request(port, 'GET', '/internal/devices', { token: TOKEN });
    const ids = new Set(dv.body ? dv.body.devices.map((d) => d.id) : []);
    const missing = devices.filter((d) => !ids.has(d.id));
    if (missing.length) failures.push(`${missing.length} acknowledged devices missing`);
    let refused = 0;
    for (const d of devices) if ((await lib.request(port, 'GET', '/v1/me', { token: d.token })).status !== 200) refused++;
    if (refused) failures.push(`${refused} device tokens refused after load`);
    const internalErrors = (server.log().match(/Erreur interne/g) || []).length;
    if (internalErrors) failures.push(`${internalErrors} internal errors in the server log`);
    // The store and its write-ahead log, as they stand after the load.
    const stateBytes = ['parvox.db', 'parvox.db-wal']
      .map((name) => fs.statSync(path.join(env.PARVOX_DATA_DIR, name), { throwIfNoEntry: false })?.size ?? 0)
      .reduce((a, b) => a + b, 0);

    result = {
      seconds,
      good: goodFigures,
      bad: { requests: badFigures.requests, answers: badAnswers && badAnswers[0], socketErrors: badFigures.socketErrors },
      slowClients: slowFigures,
      writer: { ...writer, devicesChecked: devices.length },
      serverRssKiB: lib.resources(server.pid).rssKiB,
      stateBytes,
    };
  } catch (err) {
    failures.push(err.stack || String(err));
  }
  server.child.kill('SIGTERM');
  await server.exited;
  home.cleanup();
  result.failures = failures;
  result.ok = failures.length === 0;
  console.log(JSON.stringify(result));
  process.exit(result.ok ? 0 : 1);
})();
