#!/usr/bin/env node
// Idle memory and wake-ups of the headless app with its bundled server: RSS once settled, and the
// voluntary context switches of all its threads over an idle minute.
// Usage: node bench/model/app-idle.js [build dir] [idle seconds] [--gui]
'use strict';
const { spawn } = require('child_process');
const path = require('path');
const os = require('os');
const fs = require('fs');
const net = require('net');

const build = path.resolve(process.argv[2] || 'build');
const idleSeconds = Number(process.argv[3] || 60);
const gui = process.argv.includes('--gui');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function threads(pid) {
  let voluntary = 0;
  for (const tid of fs.readdirSync(`/proc/${pid}/task`)) {
    const status = fs.readFileSync(`/proc/${pid}/task/${tid}/status`, 'utf8');
    voluntary += Number(/voluntary_ctxt_switches:\s+(\d+)/.exec(status)[1]);
  }
  return voluntary;
}
function rssKiB(pid) {
  return Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
}

function freePort() {
  return new Promise((resolve) => { const s = net.createServer(); s.listen(0, '127.0.0.1', () => { const p = s.address().port; s.close(() => resolve(p)); }); });
}

(async () => {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'parvox-idle-'));
  const port = await freePort();
  const env = { ...process.env, HOME: home, XDG_CONFIG_HOME: path.join(home, '.config'), XDG_STATE_HOME: path.join(home, '.local/state'),
    PARVOX_PORT: String(port), PARVOX_ENV_FILE: path.join(home, 'none.env'), PARVOX_PUBLIC_URL: 'https://desk.example.ts.net:8443',
    PARVOX_DATA_DIR: path.join(home, 'data') };
  const args = gui ? [] : ['--headless'];
  const app = spawn(path.join(build, 'bin/parvox-lead'), args, { env, stdio: ['pipe', 'pipe', 'inherit'] });
  let out = '';
  app.stdout.on('data', (c) => { out += c; });
  const deadline = Date.now() + 30000;
  while (!out.includes('Code d’appairage') && Date.now() < deadline && !gui) await sleep(50);
  await sleep(gui ? 8000 : 6000); // let keep-alive connections close and everything settle
  const rss = rssKiB(app.pid);
  const before = threads(app.pid);
  await sleep(idleSeconds * 1000);
  const after = threads(app.pid);
  console.log(`${gui ? 'GUI' : 'headless'} idle: RSS ${(rss / 1024).toFixed(1)} MiB; ${after - before} voluntary context switches in ${idleSeconds} s`);
  app.stdin.write('quit\n');
  app.kill('SIGTERM');
  await sleep(500);
  fs.rmSync(home, { recursive: true, force: true });
})();
