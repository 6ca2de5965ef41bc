#!/usr/bin/env node
// The whole road through the desktop app: parvox-lead (GUI) under Xvfb with trayer as the tray
// host, openbox as the window manager, and its bundled server; the QR code is read off a
// screenshot of the window, the parvox client pairs from it, the app lists the device on its own
// (its model follows the server's events; read through its D-Bus properties, never pixels). Then
// a user's clicks: the echo bot's row and the device's "Révoquer" button are found in the
// window's accessibility tree (AT-SPI, as a screen reader sees it) and clicked through the X
// server where they are; the results are waited for on the server and the app's properties. A
// message goes round the echo bot, and SIGTERM leaves no process behind. Exits 77 (skipped)
// without Xvfb or the desktop tools. Run by ctest under tests/kit-secure/with-keyring.sh.
'use strict';
const { spawn, spawnSync } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { Atspi } = require('./atspi.js');
const { bearerRequest } = require('../support/bearer-request.js');

const road = require('../support/road-tools.js');

const { SKIP, sleep, has, freePort } = road;
const DEADLINE_MS = 100000;
const build = process.env.PARVOX_BUILD_DIR;
const artifacts = process.env.PARVOX_TEST_ARTIFACTS || os.tmpdir();

for (const tool of ['Xvfb', 'trayer', 'xdotool', 'import', 'zbarimg', 'gdbus']) {
  if (!has(tool)) {
    console.log(`SKIP: ${tool} is not installed`);
    process.exit(SKIP);
  }
}
// The session bus starts the accessibility bus on demand through this service.
if (!fs.existsSync('/usr/share/dbus-1/services/org.a11y.Bus.service')) {
  console.log('SKIP: at-spi2-core is not installed');
  process.exit(SKIP);
}

const started = [];
let failed = false;
let lastTree = '';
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
  child.stdoutText = '';
  child.stdout.on('data', (c) => ((child.output += c), (child.stdoutText += c)));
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

// Each wait reads the app's properties through gdbus: every 200 ms is often enough.
const until = (pred, ms, everyMs = 200) => road.until(pred, ms, everyMs);

function control(port, token, method, urlPath, body) {
  return bearerRequest(port, token, method, urlPath, body, 5000);
}

const APP_ID = 'org.parvox.ParvoxLead';
const APP_PATH = '/org/parvox/ParvoxLead';

// One property of the app's D-Bus interface as gdbus prints it ('' when it cannot be read).
function appProperty(name, env) {
  const r = runTool('gdbus', ['call', '--session', '--dest', APP_ID, '--object-path', APP_PATH,
    '--method', 'org.freedesktop.DBus.Properties.Get', APP_ID, name], env);
  return r.code === 0 ? r.out.trim().replace(/^\(<?|>?,?\)$/g, '') : '';
}

const centre = (box) => ({ x: box.x + Math.floor(box.width / 2), y: box.y + Math.floor(box.height / 2) });
const inside = (inner, outer) => inner.width > 0 && inner.height > 0 && inner.x >= outer.x && inner.y >= outer.y
  && inner.x + inner.width <= outer.x + outer.width && inner.y + inner.height <= outer.y + outer.height;
const boxText = (box) => (box ? `${box.x},${box.y} ${box.width}x${box.height}` : 'none');

// A real pointer through the X server: moved to the point, then (when asked) a left click there.
function pointer(env, at, click) {
  const args = ['mousemove', '--sync', String(at.x), String(at.y)];
  if (click) args.push('click', '1');
  const r = runTool('xdotool', args, env);
  must(r.code === 0, `xdotool ${args.join(' ')} (${r.err.trim()})`);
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
  let base = null;
  let atspi = null;
  let appRoot = null;
  try {
    // Xvfb takes the first free display itself and prints its number once it accepts clients.
    const xvfb = launch('Xvfb', ['-displayfd', '1', '-screen', '0', '1280x800x24', '-nolisten', 'tcp'], process.env);
    const display = await until(() => /^(\d+)\n/.exec(xvfb.stdoutText)?.[1], 10000, 50);
    must(display, `Xvfb on :${display}`);
    // gdbus and xdotool print "?" for accented letters without a UTF-8 locale.
    base = { ...process.env, DISPLAY: `:${display}`, LC_ALL: 'C.UTF-8' };
    const trayer = launch('trayer', ['--edge', 'top', '--align', 'right', '--widthtype', 'pixel', '--width', '200', '--height', '24'], base);
    await sleep(500);
    must(running(trayer), 'trayer is running as the tray host');
    if (has('openbox')) launch('openbox', [], base);

    // The accessibility bus of this private session, started before the app so that the app
    // joins it as it starts (Qt bridges its widgets to it; the variable keeps it on without a
    // screen reader). Its launcher marks the bus on the display it is given: this Xvfb, never
    // a display the tests were started from.
    const activation = runTool('gdbus', ['call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus',
      '--method', 'org.freedesktop.DBus.UpdateActivationEnvironment', `{'DISPLAY': '${base.DISPLAY}'}`], base);
    must(activation.code === 0, `the session's services start on ${base.DISPLAY} (${activation.err.trim()})`);
    const address = await until(() => Atspi.address(base), 20000);
    must(address, 'the session starts its accessibility bus');
    atspi = new Atspi(address, base);
    must(await until(() => atspi.registryUp(), 20000), `the accessibility registry answers (${atspi.lastError})`);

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
      QT_LINUX_ACCESSIBILITY_ALWAYS_ON: '1',
    };
    const app = launch(path.join(build, 'bin/parvox-lead'), [], env);
    const windowId = await until(() => {
      const r = runTool('xdotool', ['search', '--onlyvisible', '--name', '^ParvoxLead$'], env);
      return r.code === 0 && r.out.trim().split('\n')[0];
    }, 20000);
    must(windowId, 'the main window titled ParvoxLead is shown');
    appRoot = await until(() => atspi.application(app.pid), 20000);
    must(appRoot, 'the app shows its widgets on the accessibility bus');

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

    // The window's model follows the server's events: the new device shows up with nothing
    // done to the window. Read through the app's D-Bus properties, which follow the same model.
    const listed = await until(() => {
      const r = appProperty('Devices', env);
      return r.includes('Téléphone de test') ? r : null;
    }, 15000);
    check(listed !== null, 'the app lists the new device without being refreshed');
    const spent = await until(() => (appProperty('PairingCode', env) === "''" ? true : null), 15000);
    check(spent === true, 'the used code is taken off the screen');
    runTool('import', ['-window', windowId, path.join(artifacts, 'e2e-gui-device.png')], env);

    const devices = await until(async () => {
      const r = await control(port, token, 'GET', '/internal/devices');
      return r.status === 200 && r.body.devices.length === 1 ? r.body.devices : null;
    }, 10000);
    must(devices && devices[0].name === 'Téléphone de test' && devices[0].platform === 'ios', 'the device is listed by the server');

    // The echo bot ticked as a user does: its row in the "Bots" list, clicked where it is shown.
    const windows = await Promise.all(((await atspi.children(appRoot)) || []).map(async (n) => ({ ...n, name: await atspi.name(n) })));
    const frame = windows.find((n) => n.name === 'ParvoxLead');
    must(frame, 'the window is in the accessibility tree');
    const frameBox = await atspi.extents(frame);
    const lists = await atspi.find(frame, 'Appareils et canaux');
    const listsBox = lists && (await atspi.extents(lists));
    must(listsBox, `the devices and channels column is in the tree (${boxText(listsBox)})`);
    const bots = await atspi.find(frame, 'Bots', 'list');
    must(bots, 'the bots list is in the tree');
    const echo = await until(async () => {
      const item = ((await atspi.walk(bots)).find((n) => n.name === 'echo' && n.role === 'list item'));
      const box = item && (await atspi.extents(item));
      // On screen, inside the scrolling column: a click there reaches the row.
      return box && inside(box, listsBox) && ((await atspi.states(item)) || []).includes('showing') ? { item, box } : null;
    }, 15000);
    must(echo, 'the echo bot\'s row is shown in the bots list');
    check(inside(echo.box, frameBox), `the row lies within the window (${boxText(echo.box)} in ${boxText(frameBox)})`);
    pointer(env, centre(echo.box), true);
    const ticked = await until(async () => {
      const r = await control(port, token, 'GET', '/internal/channels');
      return r.status === 200 && r.body.channels.some((c) => c.target === 'echo') ? true : null;
    }, 10000);
    must(ticked === true, 'clicking the echo bot\'s row makes it a channel');
    const shown = await until(() => (appProperty('Channels', env).includes("'echo'") ? true : null), 10000);
    check(shown === true, 'the app shows the echo channel');
    const checked = await until(async () => (((await atspi.states(echo.item)) || []).includes('checked') ? true : null), 10000);
    check(checked === true, 'the echo bot\'s row reads as checked');
    const channels = runTool(path.join(build, 'bin/parvox'), ['channels'], env);
    check(channels.code === 0 && channels.out.includes('echo'), 'the phone side lists the echo channel');
    const sent = runTool(path.join(build, 'bin/parvox'), ['send', 'Bonjour l’écho'], env);
    must(sent.code === 0, `parvox send (${sent.err.trim()})`);
    const messages = runTool(path.join(build, 'bin/parvox'), ['messages'], env);
    check(messages.code === 0 && messages.out.split('Bonjour l’écho').length - 1 === 2, 'the message and its echo come back');

    // Revoked as a user does: the pointer over the device's row brings the one real "Révoquer"
    // button onto it, found by its accessible name, and clicked.
    const deviceList = await atspi.find(frame, 'Appareils appairés', 'list');
    must(deviceList, 'the devices list is in the tree');
    const row = ((await atspi.walk(deviceList)).find((n) => n.name === 'Téléphone de test' && n.role === 'list item'));
    const rowBox = row && (await atspi.extents(row));
    must(rowBox && inside(rowBox, listsBox), `the device's row is shown (${boxText(rowBox)})`);
    pointer(env, { x: rowBox.x + Math.floor(rowBox.width / 4), y: centre(rowBox).y }, false);
    const revokeButton = await until(async () => {
      const button = ((await atspi.walk(deviceList)).find((n) => n.name === 'Révoquer Téléphone de test' && n.role === 'push button'));
      const box = button && (await atspi.extents(button));
      return box && inside(box, rowBox) && ((await atspi.states(button)) || []).includes('showing') ? { button, box } : null;
    }, 10000);
    must(revokeButton, 'the button "Révoquer Téléphone de test" lies over the row');
    pointer(env, centre(revokeButton.box), true);
    const revoked = await until(async () => {
      const r = await control(port, token, 'GET', '/internal/devices');
      return r.status === 200 && r.body.devices.length === 1 && r.body.devices[0].revoked_at ? true : null;
    }, 10000);
    must(revoked === true, 'clicking "Révoquer" revokes the device');
    const emptied = await until(() => (!appProperty('Devices', env).includes('Téléphone de test') ? true : null), 10000);
    check(emptied === true, 'the app no longer lists the revoked device');
    const me = runTool(path.join(build, 'bin/parvox'), ['me'], env);
    check(me.code !== 0 && me.err.trim() !== '', `the revoked device is refused (${me.err.trim()})`);

    app.kill('SIGTERM');
    const exit = await Promise.race([app.done, sleep(10000).then(() => null)]);
    check(exit !== null, `the app ends on SIGTERM (${JSON.stringify(exit)})`);
    const left = await until(async () => (processesForPort(port).length === 0 && !(await portOpen(port)) ? 'none' : null), 3000, 100);
    const detail = left === 'none' ? 'no process for the port, port closed' : `processes ${processesForPort(port).join(' ') || 'none'}, port ${(await portOpen(port)) ? 'open' : 'closed'}`;
    check(left === 'none', `nothing is left behind 3 s after SIGTERM (${detail})`);
  } catch (err) {
    const app = started.find((c) => c.spawnargs[0].endsWith('parvox-lead'));
    if (atspi && appRoot && app && running(app)) lastTree = await atspi.dump(appRoot).catch(() => '');
    throw err;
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
    if (lastTree) console.log(`accessibility tree:\n${lastTree}`);
  })
  .finally(() => {
    clearTimeout(watchdog);
    process.exit(failed ? 1 : 0);
  });
