#!/usr/bin/env node
// From a device's pairing answered by the bundled server to the model's new device list, seen on
// the headless app's --json output (the model follows the server's events; nothing refreshes).
// Usage: node bench/model/pairing-delay.js [build dir] [pairings]
'use strict';
const http = require('http');
const { spawn } = require('child_process');
const path = require('path');
const os = require('os');
const fs = require('fs');
const { freePort } = require('../../tests/support/road-tools.js');

const build = path.resolve(process.argv[2] || 'build');
const pairings = Number(process.argv[3] || 20);
const token = 'bench-token';

function call(port, method, target, body, headers = {}) {
  return new Promise((resolve, reject) => {
    const data = body === undefined ? null : Buffer.from(JSON.stringify(body));
    const all = { ...headers };
    if (data) Object.assign(all, { 'Content-Type': 'application/json', 'Content-Length': data.length });
    const req = http.request({ host: '127.0.0.1', port, method, path: target, headers: all, agent: false }, (res) => {
      let text = '';
      res.on('data', (c) => (text += c));
      res.on('end', () => resolve({ status: res.statusCode, body: text ? JSON.parse(text) : null }));
    });
    req.on('error', reject);
    req.end(data);
  });
}

async function main() {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'parvox-bench-pairing-'));
  const port = await freePort();
  const env = {
    ...process.env, HOME: home, XDG_CONFIG_HOME: path.join(home, '.config'), XDG_STATE_HOME: path.join(home, '.local/state'),
    PARVOX_PORT: String(port), PARVOX_ENV_FILE: path.join(home, 'none.env'), PARVOX_CONTROL_TOKEN: token,
    PARVOX_DATA_DIR: path.join(home, 'data'),
  };
  const app = spawn(path.join(build, 'bin/parvox-lead'), ['--headless', '--json'], { env, stdio: ['pipe', 'pipe', 'inherit'] });
  let buffer = '';
  let waiter = null;
  let last = null;
  app.stdout.on('data', (chunk) => {
    buffer += chunk;
    let cut;
    while ((cut = buffer.indexOf('\n')) >= 0) {
      const line = buffer.slice(0, cut);
      buffer = buffer.slice(cut + 1);
      try {
        last = JSON.parse(line);
      } catch {
        continue;
      }
      if (waiter && waiter.check(last)) {
        waiter.resolve(process.hrtime.bigint());
        waiter = null;
      }
    }
  });
  const until = (check) => new Promise((resolve) => {
    if (last && check(last)) return resolve(process.hrtime.bigint());
    waiter = { check, resolve };
  });
  const deviceCount = (s) => (Array.isArray(s.devices) ? s.devices.length : -1);

  await until((s) => s.pairing && s.pairing.code);
  // The events stream opens right after the first code: give it a moment before the first pairing.
  await new Promise((r) => setTimeout(r, 500));
  const delays = [];
  for (let i = 0; i < pairings; i++) {
    const issued = await call(port, 'POST', '/internal/pairing-code', undefined, { Authorization: `Bearer ${token}` });
    const paired = await call(port, 'POST', '/v1/pair', { name: `Bench ${i}`, platform: 'ios', code: issued.body.code });
    const answered = process.hrtime.bigint();
    if (paired.status !== 200) throw new Error(`pairing refused: ${paired.status}`);
    const seen = await until((s) => deviceCount(s) === i + 1);
    delays.push(Math.max(0, Number(seen - answered) / 1e6));
  }
  app.stdin.end('quit\n');
  await new Promise((r) => app.on('exit', r));
  fs.rmSync(home, { recursive: true, force: true });
  delays.sort((a, b) => a - b);
  const at = (q) => delays[Math.min(delays.length - 1, Math.floor(q * delays.length))];
  console.log(JSON.stringify({ pairings, medianMs: +at(0.5).toFixed(2), p90Ms: +at(0.9).toFixed(2), maxMs: +delays.at(-1).toFixed(2) }));
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
