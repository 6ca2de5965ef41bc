#!/usr/bin/env node
// Event fan-out of the bundled server with 10, 1,000 and 10,000 phones listening on /v1/events
// (one stream each), side by side in one run: from a channels save sent by the app to its event
// read by the last listener, and from one phone's message to that phone's own stream while all
// the others listen (they hear nothing of it). Also the time to open every stream at once.
//
// Usage: node bench/server/fanout.mjs [rounds] [sizes, comma-separated]
// Runs on <build>/share/parvox-lead/node (PARVOX_BUILD_DIR or ./build).
import { spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..', '..');
const node = path.join(path.resolve(process.env.PARVOX_BUILD_DIR || path.join(root, 'build')), 'share/parvox-lead/node');
const rounds = Number(process.argv[2] || 20);
const sizes = (process.argv[3] || '10,1000,10000').split(',').map(Number);
const token = 'bench-control-token';
const hash = (text) => crypto.createHash('sha256').update(text).digest('hex');

function freePort() {
  return new Promise((resolve) => {
    const probe = net.createServer();
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

function call(port, method, target, body, bearer) {
  return new Promise((resolve, reject) => {
    const data = body === undefined ? null : Buffer.from(JSON.stringify(body));
    const headers = { Authorization: `Bearer ${bearer}` };
    if (data) Object.assign(headers, { 'Content-Type': 'application/json', 'Content-Length': data.length });
    const req = http.request({ host: '127.0.0.1', port, method, path: target, headers, agent: false }, (res) => {
      let text = '';
      res.on('data', (c) => (text += c));
      res.on('end', () => resolve({ status: res.statusCode, body: text ? JSON.parse(text) : null }));
    });
    req.on('error', reject);
    req.end(data);
  });
}

// A stream that records when each named event arrived.
function openStream(port, bearer, onEvent) {
  return new Promise((resolve, reject) => {
    const req = http.get({ host: '127.0.0.1', port, path: '/v1/events', headers: { Authorization: `Bearer ${bearer}` }, agent: false }, (res) => {
      let buffer = '';
      res.setEncoding('utf8');
      res.on('data', (chunk) => {
        buffer += chunk;
        let cut;
        while ((cut = buffer.indexOf('\n\n')) !== -1) {
          const block = buffer.slice(0, cut);
          buffer = buffer.slice(cut + 2);
          onEvent(/^event: (.*)$/m.exec(block)?.[1], process.hrtime.bigint());
        }
      });
      resolve({ status: res.statusCode, req });
    });
    req.on('error', reject);
  });
}

const quantile = (values, q) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
};

async function measure(listeners) {
  const data = fs.mkdtempSync(path.join(os.tmpdir(), 'parvox-fanout-'));
  const devices = Array.from({ length: listeners }, (_, i) => ({
    id: `dev-${i}`, name: `Téléphone ${i}`, platform: 'ios', created_at: '2025-01-01T00:00:00.000Z',
    last_seen_at: null, revoked_at: null, token_hash: hash(`tok-${i}`), muted: false,
  }));
  fs.writeFileSync(path.join(data, 'state.json'), JSON.stringify({
    version: 1, devices, messages: [], pairing: { codes: [], failed_attempts: 0 },
    channels: [{ id: 'ch-echo', name: 'Echo', target: 'echo' }],
  }));
  const port = await freePort();
  const server = spawn(node, ['--disable-warning=ExperimentalWarning', 'src/main.ts'], {
    cwd: path.join(root, 'server'),
    env: { ...process.env, PARVOX_PORT: String(port), PARVOX_DATA_DIR: data, PARVOX_CONTROL_TOKEN: token },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  await new Promise((resolve) => {
    let out = '';
    server.stdout.on('data', (c) => {
      out += c;
      if (out.includes('À l’écoute sur')) resolve();
    });
  });

  let waiting = null;
  const heard = (name, at) => {
    if (waiting && name === waiting.name) {
      waiting.last = at;
      if (++waiting.count === waiting.expected) waiting.done();
    }
  };
  const opening = process.hrtime.bigint();
  const streams = await Promise.all(devices.map((_, i) => openStream(port, `tok-${i}`, heard)));
  const openedMs = Number(process.hrtime.bigint() - opening) / 1e6;
  const refused = streams.filter((s) => s.status !== 200).length;

  const wait = (name, expected) => new Promise((done) => (waiting = { name, expected, count: 0, last: 0n, done }));
  const fanout = [];
  for (let r = 0; r < rounds; r++) {
    const all = wait('channels', listeners);
    const sent = process.hrtime.bigint();
    await call(port, 'PUT', '/internal/channels', { channels: [{ name: `Echo ${r}`, target: 'echo' }] }, token);
    await all;
    fanout.push(Number(waiting.last - sent) / 1e6);
  }
  const own = [];
  const channel = (await call(port, 'GET', '/v1/channels', undefined, 'tok-0')).body.channels[0].id;
  for (let r = 0; r < rounds; r++) {
    // The echo bot answers at once: the message and its reply, both on the sender's stream alone.
    const mine = wait('message', 2);
    const sent = process.hrtime.bigint();
    await call(port, 'POST', '/v1/messages', { text: `bonjour ${r}`, channelId: channel }, 'tok-0');
    await mine;
    own.push(Number(waiting.last - sent) / 1e6);
  }
  for (const s of streams) s.req.destroy();
  server.stdin.end();
  await new Promise((r) => server.once('exit', r));
  fs.rmSync(data, { recursive: true, force: true });
  return { listeners, openedMs, refused, fanout, own };
}

const results = [];
for (const size of sizes) results.push(await measure(size));
console.log(`rounds: ${rounds}; ${os.cpus().length} CPUs; load average ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);
console.log('| Listeners | all streams open, ms | refused | channels save → last listener, p50 / p95 ms | message → its own device, p50 / p95 ms |');
console.log('|---|---|---|---|---|');
for (const r of results) {
  console.log(`| ${r.listeners.toLocaleString('en')} | ${r.openedMs.toFixed(0)} | ${r.refused} | ${quantile(r.fanout, 0.5).toFixed(2)} / ${quantile(r.fanout, 0.95).toFixed(2)} | ${quantile(r.own, 0.5).toFixed(2)} / ${quantile(r.own, 0.95).toFixed(2)} |`);
}
