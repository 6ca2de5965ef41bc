#!/usr/bin/env node
// From process start to the first decided state, with a server already answering on the port.
// Usage: node bench/model/app-start.js [build dir] [runs]
'use strict';
const http = require('http');
const { spawn } = require('child_process');
const path = require('path');
const os = require('os');
const fs = require('fs');

const build = path.resolve(process.argv[2] || 'build');
const runs = Number(process.argv[3] || 20);

const server = http.createServer((req, res) => {
  res.writeHead(200, { 'Content-Type': 'application/json' });
  if (req.url === '/health') return res.end('{"ok":true}');
  if (req.url.startsWith('/internal/devices')) return res.end('{"devices":[{"id":"d","name":"n","platform":"ios","created_at":"t"}]}');
  if (req.url.startsWith('/internal/channels')) return res.end('{"channels":[]}');
  if (req.url.startsWith('/internal/zeld-bots')) return res.end('{"bots":[]}');
  res.end('null');
});

function once(port, home) {
  return new Promise((resolve, reject) => {
    const env = { ...process.env, HOME: home, PARVOX_PORT: String(port), PARVOX_ENV_FILE: path.join(home, 'none.env'), XDG_CONFIG_HOME: path.join(home, '.config') };
    const t0 = process.hrtime.bigint();
    const app = spawn(path.join(build, 'bin/parvox-lead'), ['--headless', '--json'], { env, stdio: ['pipe', 'pipe', 'inherit'] });
    let buffer = '';
    app.stdout.on('data', (chunk) => {
      buffer += chunk;
      for (const line of buffer.split('\n')) {
        if (line.includes('"case":"external"')) {
          const ms = Number(process.hrtime.bigint() - t0) / 1e6;
          app.kill('SIGTERM');
          app.on('exit', () => resolve(ms));
          buffer = '';
          return;
        }
      }
    });
    app.on('error', reject);
  });
}

server.listen(0, '127.0.0.1', async () => {
  const port = server.address().port;
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'parvox-bench-'));
  const times = [];
  for (let i = 0; i < runs; i++) times.push(await once(port, home));
  times.sort((a, b) => a - b);
  const median = times[Math.floor(times.length / 2)];
  console.log(`start to first decided state (external): median ${median.toFixed(1)} ms, min ${times[0].toFixed(1)} ms, max ${times[times.length - 1].toFixed(1)} ms over ${runs} runs (target < 50 ms)`);
  server.close();
  fs.rmSync(home, { recursive: true, force: true });
});
