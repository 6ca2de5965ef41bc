#!/usr/bin/env node
// The whole road through the desktop app: parvox-lead (GUI) under Xvfb with trayer as the tray
// host, openbox as the window manager, and its bundled server; the QR code is read off a
// screenshot of the window, the parvox client pairs from it, the window shows the device once
// brought back on screen, the echo bot is ticked in the window and a message goes round it, the
// device is revoked with the window's button, and SIGTERM leaves no process behind. Exits 77 (skipped) without Xvfb or the
// desktop tools. Run by ctest under tests/kit-secure/with-keyring.sh.
'use strict';
const { spawn, spawnSync } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const http = require('node:http');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');

const SKIP = 77;
const DEADLINE_MS = 100000;
const build = process.env.PARVOX_BUILD_DIR;
const artifacts = process.env.PARVOX_TEST_ARTIFACTS || os.tmpdir();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const has = (program) => spawnSync('sh', ['-c', `command -v ${program}`], { stdio: 'ignore' }).status === 0;

for (const tool of ['Xvfb', 'trayer', 'openbox', 'xdotool', 'import', 'zbarimg']) {
  if (!has(tool)) {
    console.log(`SKIP: ${tool} is not installed`);
    process.exit(SKIP);
  }
}

const started = [];
let failed = false;
function check(ok, what) {
  console.log(`${ok ? 'ok    ' : 'FAILED'} ${what}`);
  if (!ok) failed = true;
  return ok;
}
function must(ok, what) {
  if (!check(ok, what)) throw new Error(what);
}

function launch(program, args, env, keep = true) {
  const child = spawn(program, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  child.output = '';
  child.stdout.on('data', (c) => (child.output += c));
  child.stderr.on('data', (c) => (child.output += c));
  child.done = new Promise((r) => child.on('exit', (code, signal) => r({ code, signal })));
  if (keep) started.push(child);
  return child;
}
const running = (child) => child.exitCode === null && child.signalCode === null;

function runTool(program, args, env) {
  const r = spawnSync(program, args, { env, encoding: 'utf8', timeout: 30000 });
  return { code: r.status, out: r.stdout || '', err: r.stderr || '' };
}

function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer();
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

function freeDisplay() {
  for (let n = 300 + (process.pid % 300); n < 1000; n++) {
    if (!fs.existsSync(`/tmp/.X${n}-lock`) && !fs.existsSync(`/tmp/.X11-unix/X${n}`)) return n;
  }
  throw new Error('no free display number');
}

// Deadlines stretch on slow machines, as the C++ tests' do.
const timeoutScale = Number(process.env.PARVOX_TEST_TIMEOUT_SCALE) > 0 ? Number(process.env.PARVOX_TEST_TIMEOUT_SCALE) : 1;

async function until(pred, ms, everyMs = 200) {
  const deadline = Date.now() + ms * timeoutScale;
  while (Date.now() < deadline) {
    const v = await pred();
    if (v) return v;
    await sleep(everyMs);
  }
  return null;
}

function control(port, token, method, urlPath, body) {
  return new Promise((resolve, reject) => {
    const data = body === undefined ? null : Buffer.from(JSON.stringify(body));
    const headers = { Authorization: `Bearer ${token}` };
    if (data) Object.assign(headers, { 'Content-Type': 'application/json', 'Content-Length': data.length });
    const req = http.request({ host: '127.0.0.1', port, method, path: urlPath, headers, agent: false }, (res) => {
      let text = '';
      res.on('data', (c) => (text += c));
      res.on('end', () => resolve({ status: res.statusCode, body: text ? JSON.parse(text) : null }));
    });
    req.setTimeout(5000, () => req.destroy(new Error('timeout')));
    req.on('error', reject);
    req.end(data);
  });
}

function portOpen(port) {
  return new Promise((resolve) => {
    const s = net.connect({ host: '127.0.0.1', port });
    s.on('connect', () => (s.destroy(), resolve(true)));
    s.on('error', () => resolve(false));
  });
}

// Live processes (not zombies) whose environment carries this run's port.
function processesForPort(port) {
  const mark = `PARVOX_PORT=${port}`;
  const found = [];
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name) || Number(name) === process.pid) continue;
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
      if (stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3) === 'Z') continue;
      if (fs.readFileSync(`/proc/${name}/environ`, 'utf8').split('\0').includes(mark)) found.push(Number(name));
    } catch {}
  }
  return found;
}

async function main() {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'parvox-e2e-gui-'));
  const port = await freePort();
  const token = crypto.randomBytes(32).toString('hex');
  const display = freeDisplay();
  const base = { ...process.env, DISPLAY: `:${display}` };
  try {
    launch('Xvfb', [`:${display}`, '-screen', '0', '1280x800x24', '-nolisten', 'tcp'], base);
    must(await until(() => fs.existsSync(`/tmp/.X11-unix/X${display}`), 10000, 50), `Xvfb on :${display}`);
    const trayer = launch('trayer', ['--edge', 'top', '--align', 'right', '--widthtype', 'pixel', '--width', '200', '--height', '24'], base);
    await sleep(500);
    must(running(trayer), 'trayer is running as the tray host');
    // A window manager, so the window can be minimised and brought back as a user would.
    const wm = has('openbox') ? launch('openbox', [], base) : null;

    const env = {
      ...base,
      HOME: home,
      XDG_CONFIG_HOME: path.join(home, '.config'),
      XDG_STATE_HOME: path.join(home, '.local/state'),
      XDG_CACHE_HOME: path.join(home, '.cache'),
      QT_QPA_PLATFORM: 'xcb',
      PARVOX_PORT: String(port),
      PARVOX_ENV_FILE: path.join(home, 'absent.env'),
      PARVOX_DATA_DIR: path.join(home, 'server-data'),
      PARVOX_CONTROL_TOKEN: token,
      // No tailnet here: the phone side reaches the server on loopback.
      PARVOX_PUBLIC_URL: `http://127.0.0.1:${port}`,
      PARVOX_OPEN_WINDOW: '1',
    };
    const app = launch(path.join(build, 'bin/parvox-lead'), [], env);
    const windowId = await until(() => {
      const r = runTool('xdotool', ['search', '--onlyvisible', '--name', '^ParvoxLead$'], env);
      return r.code === 0 && r.out.trim().split('\n')[0];
    }, 20000);
    must(windowId, 'the main window titled ParvoxLead is shown');

    const shot = path.join(artifacts, 'e2e-gui-pairing.png');
    fs.mkdirSync(artifacts, { recursive: true });
    const link = await until(() => {
      if (runTool('import', ['-window', 'root', shot], env).code !== 0) return null;
      const r = runTool('zbarimg', ['--raw', '-q', shot], env);
      return r.code === 0 && r.out.trim().startsWith('parvox://pair?') ? r.out.trim() : null;
    }, 20000, 500);
    must(link, `the QR code on screen reads as a pairing link (${shot})`);
    check(link.includes(encodeURIComponent(`http://127.0.0.1:${port}`)), 'the link carries the public address');

    const paired = runTool(path.join(build, 'bin/parvox'), ['pair', link, '--name', 'Téléphone de test', '--platform', 'ios'], env);
    must(paired.code === 0, `parvox pair <link> (${paired.err.trim()})`);

    // Minimised and brought back, the window refreshes: its device list changes from the "none
    // paired" line to the new row (the devices area of the window, compared pixel for pixel).
    if (wm && running(wm)) {
      const region = (file) => runTool('convert', [file, '-crop', '399x80+349+40', '+repage', 'rgb:-'], env).out;
      const windowShot = (file) => runTool('import', ['-window', windowId, file], env).code === 0;
      const beforeShot = path.join(artifacts, 'e2e-gui-before.png');
      must(windowShot(beforeShot), 'the window can be captured');
      const before = region(beforeShot);
      runTool('xdotool', ['windowminimize', '--sync', windowId], env);
      runTool('xdotool', ['windowactivate', '--sync', windowId], env);
      const listedShot = path.join(artifacts, 'e2e-gui-device.png');
      const listed = await until(() => {
        if (!windowShot(listedShot)) return null;
        const now = region(listedShot);
        return now.length > 0 && now !== before ? 'changed' : null;
      }, 10000, 300);
      check(listed === 'changed', `the window shows the new device once brought back on screen (${listedShot})`);
    } else {
      console.log('note: no window manager (openbox), the on-screen device list is not checked');
    }

    const devices = await until(async () => {
      const r = await control(port, token, 'GET', '/internal/devices');
      return r.status === 200 && r.body.devices.length === 1 ? r.body.devices : null;
    }, 10000);
    must(devices && devices[0].name === 'Téléphone de test' && devices[0].platform === 'ios', 'the device is listed by the server');

    // The echo bot ticked in the window (its checkbox sits under the one device row) becomes a
    // channel; without a window manager the same is asked of the control API.
    let ticked = false;
    if (wm && running(wm)) {
      runTool('xdotool', ['mousemove', '--window', windowId, '380', '182', 'click', '1'], env);
      ticked = await until(async () => {
        const r = await control(port, token, 'GET', '/internal/channels');
        return r.status === 200 && r.body.channels.some((c) => c.target === 'echo') ? true : null;
      }, 10000, 200);
      check(ticked === true, 'the echo bot ticked in the window becomes a channel');
      const tickedShot = path.join(artifacts, 'e2e-gui-channel.png');
      runTool('import', ['-window', windowId, tickedShot], env);
    }
    if (!ticked) {
      const put = await control(port, token, 'PUT', '/internal/channels', { channels: [{ name: 'echo', target: 'echo' }] });
      must(put.status === 200, 'the echo bot becomes a channel');
    }
    const channels = runTool(path.join(build, 'bin/parvox'), ['channels'], env);
    check(channels.code === 0 && channels.out.includes('echo'), 'the phone side lists the echo channel');
    const sent = runTool(path.join(build, 'bin/parvox'), ['send', 'Bonjour l’écho'], env);
    must(sent.code === 0, `parvox send (${sent.err.trim()})`);
    const messages = runTool(path.join(build, 'bin/parvox'), ['messages'], env);
    check(messages.code === 0 && messages.out.split('Bonjour l’écho').length - 1 === 2, 'the message and its echo come back');

    // "Révoquer" on the device's row in the window, or the control API without a window manager.
    let revokedInWindow = false;
    if (ticked) {
      runTool('xdotool', ['mousemove', '--window', windowId, '674', '67', 'click', '1'], env);
      revokedInWindow = await until(async () => {
        const r = await control(port, token, 'GET', '/internal/devices');
        return r.status === 200 && r.body.devices.length === 1 && r.body.devices[0].revoked_at ? true : null;
      }, 10000, 200);
      check(revokedInWindow === true, '"Révoquer" in the window revokes the device');
    }
    if (!revokedInWindow) {
      const revoked = await control(port, token, 'POST', `/internal/devices/${encodeURIComponent(devices[0].id)}/revoke`);
      must(revoked.status === 200, 'the device is revoked through the control API');
    }
    const me = runTool(path.join(build, 'bin/parvox'), ['me'], env);
    check(me.code !== 0 && me.err.trim() !== '', `the revoked device is refused (${me.err.trim()})`);

    app.kill('SIGTERM');
    const exit = await Promise.race([app.done, sleep(10000).then(() => null)]);
    check(exit !== null, `the app ends on SIGTERM (${JSON.stringify(exit)})`);
    const left = await until(async () => (processesForPort(port).length === 0 && !(await portOpen(port)) ? 'none' : null), 3000, 100);
    const detail = left === 'none' ? 'no process for the port, port closed' : `processes ${processesForPort(port).join(' ') || 'none'}, port ${(await portOpen(port)) ? 'open' : 'closed'}`;
    check(left === 'none', `nothing is left behind 3 s after SIGTERM (${detail})`);
  } finally {
    for (const child of started.reverse()) {
      if (running(child)) {
        child.kill('SIGTERM');
        await Promise.race([child.done, sleep(2000)]);
        if (running(child)) child.kill('SIGKILL');
      }
    }
    for (const pid of processesForPort(port)) process.kill(pid, 'SIGKILL');
    fs.rmSync(home, { recursive: true, force: true });
  }
}

const watchdog = setTimeout(() => {
  console.log(`FAILED: the test did not finish within ${DEADLINE_MS / 1000} s`);
  for (const child of started) if (running(child)) child.kill('SIGKILL');
  process.exit(1);
}, DEADLINE_MS);

main()
  .catch((err) => {
    failed = true;
    console.log(`FAILED: ${err.message}`);
    const app = started.find((c) => c.spawnargs[0].endsWith('parvox-lead'));
    if (app && app.output) console.log(`app output:\n${app.output.slice(-2000)}`);
  })
  .finally(() => {
    clearTimeout(watchdog);
    process.exit(failed ? 1 : 0);
  });
