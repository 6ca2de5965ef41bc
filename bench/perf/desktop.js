'use strict';
// A private X display (Xvfb on a free number) with trayer as the tray host, for the desktop
// measurements and the end-to-end test. stop() ends only the processes started here.
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const { sleep } = require('../reliability/lib.js');

function has(program) {
  return spawnSync('sh', ['-c', `command -v ${program}`], { stdio: 'ignore' }).status === 0;
}

function freeDisplay() {
  for (let n = 100 + (process.pid % 200); n < 1000; n++) {
    if (!fs.existsSync(`/tmp/.X${n}-lock`) && !fs.existsSync(`/tmp/.X11-unix/X${n}`)) return n;
  }
  throw new Error('no free X display number');
}

async function waitFor(pred, ms) {
  const deadline = Date.now() + ms;
  while (Date.now() < deadline) {
    if (pred()) return true;
    await sleep(50);
  }
  return false;
}

// Resolves {display, env, stop}; trayer is started when `tray` is true and trayer is installed.
async function startDesktop({ tray = true, size = '1280x800x24' } = {}) {
  const n = freeDisplay();
  const display = `:${n}`;
  const started = [];
  const xvfb = spawn('Xvfb', [display, '-screen', '0', size, '-nolisten', 'tcp'], { stdio: 'ignore' });
  xvfb.on('error', () => {}); // a failed start shows as the missing socket below
  started.push(xvfb);
  if (!(await waitFor(() => fs.existsSync(`/tmp/.X11-unix/X${n}`), 10000))) {
    xvfb.kill('SIGKILL');
    throw new Error('Xvfb did not start');
  }
  const env = { DISPLAY: display, QT_QPA_PLATFORM: 'xcb' };
  let trayer = null;
  if (tray && has('trayer')) {
    trayer = spawn('trayer', ['--edge', 'top', '--align', 'right', '--widthtype', 'pixel', '--width', '200', '--height', '24'], {
      env: { ...process.env, ...env },
      stdio: 'ignore',
    });
    trayer.on('error', () => {});
    started.push(trayer);
    await sleep(700);
  }
  const stop = async () => {
    for (const p of started.reverse()) {
      if (p.exitCode === null && p.signalCode === null) {
        p.kill('SIGTERM');
        await Promise.race([new Promise((r) => p.on('exit', r)), sleep(2000)]);
        if (p.exitCode === null && p.signalCode === null) p.kill('SIGKILL');
      }
    }
  };
  return { display, env, stop, trayer: trayer !== null };
}

module.exports = { startDesktop, has };
