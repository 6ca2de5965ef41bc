#!/usr/bin/env node
// The reference server killed with SIGKILL at random moments while it takes writes one by one
// (channel lists, pairing codes, pairings), restarted each time on the same data directory.
// After each restart the state must read back and hold everything that was acknowledged:
// the last acknowledged channel list (or the one in flight at the kill), every paired device
// with a working token, and every issued code, which must still redeem.
// Usage: node bench/reliability/crash-writes.js [writes=1000]
'use strict';
const lib = require('./lib.js');

const writes = Number(process.argv[2] || 1000);
const TOKEN = 'reliability-token';
const DEADLINE_MS = 12 * 60 * 1000;
const KILL_WITHIN_MS = 60; // about one kill every ten writes

function names(list) {
  return JSON.stringify(list.map((c) => `${c.name}>${c.target}`));
}

(async () => {
  const started = Date.now();
  const port = await lib.freePort();
  const home = lib.tempHome('writes');
  // Codes live a day, so a refused code means a lost write, never an expiry during the run.
  const env = { ...home.env, PARVOX_CONTROL_TOKEN: TOKEN, PARVOX_PUBLIC_URL: 'https://desk.example.ts.net:8443', PARVOX_PAIRING_TTL_MS: String(24 * 60 * 60 * 1000) };

  let channelsAcked = [];
  let channelsInFlight = null;
  const devices = new Map(); // id -> token
  const codes = []; // issued and acknowledged, not yet redeemed
  const failures = [];
  const counts = { attempted: 0, acknowledged: 0, unacknowledged: 0, kills: 0, restarts: 0, verifications: 0, channelPuts: 0, codes: 0, pairs: 0 };
  let unverifiedDevices = [];

  let server = null;
  let killTimer = null;
  let killed = false;
  const start = async () => {
    server = lib.startServer({ port, env });
    killed = false;
    if (!(await lib.waitHealthy(port, 10000))) throw new Error(`server did not start: ${server.log().slice(-500)}`);
    counts.restarts++;
  };
  const arm = () => {
    killTimer = setTimeout(() => {
      // A server already dead on its own is not our kill: the next call fails and reports it.
      if (!server.child.kill('SIGKILL')) return;
      killed = true;
      counts.kills++;
    }, Math.random() * KILL_WITHIN_MS);
  };
  const recover = async () => {
    clearTimeout(killTimer);
    await server.exited;
    await start();
    await verify();
    arm();
  };
  const call = (method, p, body, token = TOKEN) => lib.request(port, method, p, { token, body, timeoutMs: 5000 });

  async function verify() {
    counts.verifications++;
    const ch = await call('GET', '/internal/channels');
    const got = ch.status === 200 ? names(ch.body.channels) : `status ${ch.status}`;
    const allowed = [names(channelsAcked)];
    if (channelsInFlight) allowed.push(names(channelsInFlight));
    if (!allowed.includes(got)) failures.push(`channels read back ${got}, expected one of ${allowed.join(' | ')}`);
    else if (channelsInFlight && got === names(channelsInFlight)) channelsAcked = channelsInFlight;
    channelsInFlight = null;
    const dv = await call('GET', '/internal/devices');
    const listed = new Set(dv.status === 200 ? dv.body.devices.filter((d) => !d.revoked_at).map((d) => d.id) : []);
    for (const id of devices.keys()) if (!listed.has(id)) failures.push(`acknowledged device ${id} missing after restart`);
    for (const id of unverifiedDevices) {
      const me = await call('GET', '/v1/me', undefined, devices.get(id));
      if (me.status !== 200) failures.push(`token of acknowledged device ${id} refused after restart (${me.status})`);
    }
    unverifiedDevices = [];
  }

  try {
    await start();
    arm();
    for (let i = 0; i < writes && Date.now() - started < DEADLINE_MS && failures.length < 20; i++) {
      counts.attempted++;
      const roll = Math.random();
      let op;
      if (roll < 0.4) op = 'channels';
      else if (roll < 0.7 || codes.length === 0) op = 'code';
      else op = 'pair';
      let acked = true;
      try {
        if (op === 'channels') {
          const list = Array.from({ length: 1 + (i % 3) }, (_, k) => ({ name: `canal ${i}.${k}`, target: k === 0 ? 'echo' : `bot${k}` }));
          channelsInFlight = list;
          const r = await call('PUT', '/internal/channels', { channels: list });
          if (r.status !== 200 || names(r.body.channels) !== names(list)) throw new Error(`PUT channels answered ${r.status} ${r.text}`);
          channelsAcked = list;
          channelsInFlight = null;
          counts.channelPuts++;
        } else if (op === 'code') {
          const r = await call('POST', '/internal/pairing-code');
          if (r.status !== 200 || typeof r.body.code !== 'string') throw new Error(`pairing-code answered ${r.status} ${r.text}`);
          codes.push(r.body.code);
          counts.codes++;
        } else {
          // A code in flight at a kill is spent either way: it leaves the list before the call.
          const code = codes.shift();
          const r = await call('POST', '/v1/pair', { code, name: `appareil ${i}`, platform: 'linux' }, null);
          if (r.status !== 200) {
            failures.push(`acknowledged code ${code} refused (${r.status} ${r.text})`);
            acked = false;
          } else {
            devices.set(r.body.deviceId, r.body.token);
            unverifiedDevices.push(r.body.deviceId);
            counts.pairs++;
          }
        }
        if (acked) counts.acknowledged++;
      } catch (err) {
        if (!killed) throw err;
        counts.unacknowledged++;
        await recover();
        continue;
      }
      if (killed) await recover(); // killed between two writes
    }
    clearTimeout(killTimer);
    // One last kill, then every code still held must redeem.
    if (!killed) {
      killed = true;
      counts.kills++;
      process.kill(server.pid, 'SIGKILL');
    }
    await server.exited;
    await start();
    await verify();
    for (const code of codes) {
      const r = await call('POST', '/v1/pair', { code, name: 'dernier', platform: 'linux' }, null);
      if (r.status !== 200) failures.push(`acknowledged code ${code} refused at the end (${r.status})`);
      else counts.pairs++;
    }
  } catch (err) {
    failures.push(err.stack || String(err));
  }
  clearTimeout(killTimer);
  if (server && server.child.exitCode === null && server.child.signalCode === null) {
    server.child.kill('SIGTERM');
    await server.exited;
  }
  home.cleanup();
  const result = { writes, ...counts, devicesKept: devices.size, seconds: Math.round((Date.now() - started) / 1000), failures, ok: failures.length === 0 && counts.attempted === writes };
  console.log(JSON.stringify(result));
  process.exit(result.ok ? 0 : 1);
})();
