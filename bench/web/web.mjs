#!/usr/bin/env node
// The web app in headless Chromium (Debian's, through playwright-core) against the bundled
// server, on 127.0.0.1:
// - bytes on the wire (compressed bodies and headers) for a first load, with and without the
//   service worker's copy of the shell, and for a reload;
// - time from navigation start to interactive (the app's screen shown), beside a bare static
//   page (one HTML file and one script) served by the same server, cold and warm;
// - release of the talk button to the note stored by the server, with the fake microphone.
// Usage: build/share/parvox-lead/node bench/web/web.mjs [--runs N] [--out file.json]
import { spawn, spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';

const root = path.resolve(import.meta.dirname, '..', '..');
const build = process.env.PARVOX_BUILD_DIR || path.join(root, 'build');
const require = createRequire(import.meta.url);
const { chromium } = require(path.join(build, 'npm/node_modules/playwright-core'));
const args = process.argv.slice(2);
const runs = Number(args[args.indexOf('--runs') + 1]) || 10;
const out = args.includes('--out') ? args[args.indexOf('--out') + 1] : null;

const freePort = () => new Promise((resolve) => {
  const s = net.createServer();
  s.listen(0, '127.0.0.1', () => {
    const { port } = s.address();
    s.close(() => resolve(port));
  });
});
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const round = (x) => Math.round(x * 10) / 10;

// The bundle's web/ plus a bare page beside it, served by one server.
const home = fs.mkdtempSync(path.join(os.tmpdir(), 'parvox-bench-web-'));
const webDir = path.join(home, 'web');
fs.cpSync(path.join(build, 'share/parvox-lead/web'), webDir, { recursive: true });
fs.writeFileSync(path.join(webDir, 'bare.html'), '<!doctype html><html lang="fr"><meta charset="utf-8"><title>Nu</title><body><p>Bonjour</p><script src="/bare.js"></script></body></html>');
fs.writeFileSync(path.join(webDir, 'bare.js'), 'document.body.dataset.screen = "ready";');
const wav = path.join(home, 'parole.wav');
spawnSync('espeak-ng', ['-v', 'fr', '-w', wav, 'Bonjour, ceci est une note vocale pour mesurer.']);

const port = await freePort();
const token = crypto.randomBytes(16).toString('hex');
const dataDir = path.join(home, 'data');
// The browser talks to the server through a counting relay: every byte the server sends, the
// service worker's own requests included, is seen there.
let wireBytes = 0;
let lastByteAt = 0;
const relay = net.createServer((client) => {
  const upstream = net.connect(port, '127.0.0.1');
  upstream.on('data', (chunk) => {
    wireBytes += chunk.length;
    lastByteAt = performance.now();
  });
  upstream.pipe(client);
  client.pipe(upstream);
  client.on('error', () => upstream.destroy());
  upstream.on('error', () => client.destroy());
});
await new Promise((r) => relay.listen(0, '127.0.0.1', r));
const url = `http://127.0.0.1:${relay.address().port}`;
// Until nothing more has come for a while: the page and its worker are done.
async function quiet(ms = 500) {
  while (performance.now() - lastByteAt < ms) await new Promise((r) => setTimeout(r, 50));
}
const server = spawn(path.join(build, 'share/parvox-lead/node'), ['--disable-warning=ExperimentalWarning', 'src/main.ts'], {
  cwd: path.join(root, 'server'),
  env: { ...process.env, PARVOX_PORT: String(port), PARVOX_DATA_DIR: dataDir, PARVOX_CONTROL_TOKEN: token, PARVOX_PUBLIC_URL: url, PARVOX_WEB_DIR: webDir },
  stdio: ['ignore', 'ignore', 'inherit'],
});
for (let i = 0; i < 100; i++) {
  if (await fetch(`http://127.0.0.1:${port}/health`).then((r) => r.ok, () => false)) break;
  await new Promise((r) => setTimeout(r, 50));
}

const browser = await chromium.launch({
  executablePath: process.env.PARVOX_CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream', `--use-file-for-fake-audio-capture=${wav}`],
});

// Navigation start to the app's first screen, read in the page itself.
function watchReady() {
  new MutationObserver((_, observer) => {
    if (document.body && document.body.dataset.screen && document.body.dataset.screen !== 'loading') {
      window.__ready = performance.now();
      observer.disconnect();
    }
  }).observe(document, { subtree: true, attributes: true, attributeFilter: ['data-screen'], childList: true });
}

async function context() {
  const ctx = await browser.newContext({ viewport: { width: 360, height: 640 } });
  await ctx.addInitScript(watchReady);
  await ctx.grantPermissions(['microphone'], { origin: url });
  return ctx;
}

const results = {};
{
  const ctx = await context();
  const page = await ctx.newPage();
  wireBytes = 0;
  await page.goto(url);
  await page.waitForFunction(() => window.__ready !== undefined);
  results.firstLoadBytes = wireBytes;
  await page.evaluate(() => navigator.serviceWorker.ready.then(() => true));
  await quiet();
  results.firstVisitWithWorkerBytes = wireBytes;
  wireBytes = 0;
  await page.reload();
  await page.waitForFunction(() => window.__ready !== undefined);
  await quiet();
  results.reloadBytes = wireBytes;
  await ctx.close();
}
{
  // Uncompressed size of the shell, for the record.
  const files = [];
  const walk = (d) => fs.readdirSync(d, { withFileTypes: true }).forEach((e) => (e.isDirectory() ? walk(path.join(d, e.name)) : files.push(path.join(d, e.name))));
  walk(path.join(build, 'share/parvox-lead/web'));
  results.shellRawBytes = files.reduce((n, f) => n + fs.statSync(f).size, 0);
}

async function timeToReady(target, warm) {
  const times = [];
  for (let i = 0; i < runs; i++) {
    const ctx = await context();
    const page = await ctx.newPage();
    await page.goto(target);
    await page.waitForFunction(() => window.__ready !== undefined);
    if (warm) {
      // The app's second visit comes from its worker's copy; the bare page's from the HTTP cache.
      if (!target.endsWith('bare.html')) await page.evaluate(() => navigator.serviceWorker.ready.then(() => true));
      await page.reload();
      await page.waitForFunction(() => window.__ready !== undefined);
    }
    times.push(await page.evaluate(() => window.__ready));
    await ctx.close();
  }
  return round(median(times));
}
console.error('web: bytes', JSON.stringify(results));
results.readyColdMs = { app: await timeToReady(`${url}/`, false), bare: await timeToReady(`${url}/bare.html`, false) };
console.error('web: cold', JSON.stringify(results.readyColdMs));
results.readyWarmMs = { app: await timeToReady(`${url}/`, true), bare: await timeToReady(`${url}/bare.html`, true) };

{
  const ctx = await context();
  const page = await ctx.newPage();
  await page.goto(url);
  const code = (await (await fetch(`http://127.0.0.1:${port}/internal/pairing-code`, { method: 'POST', headers: { Authorization: `Bearer ${token}` } })).json()).code;
  await page.fill('#code', code);
  await page.click('#pair-button');
  await page.waitForSelector('#talk-screen', { state: 'visible' });
  const audioDir = path.join(dataDir, 'audio');
  fs.mkdirSync(audioDir, { recursive: true });
  const box = await page.locator('#talk').boundingBox();
  const delays = [];
  for (let i = 0; i < Math.min(runs, 8); i++) {
    const before = new Set(fs.readdirSync(audioDir));
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.waitForFunction(() => Number(getComputedStyle(document.getElementById('level')).getPropertyValue('--level')) > 0);
    await new Promise((r) => setTimeout(r, 1000));
    const stored = new Promise((resolve) => {
      const watcher = fs.watch(audioDir, () => {
        if (fs.readdirSync(audioDir).some((n) => n.endsWith('.bin') && !before.has(n))) {
          watcher.close();
          resolve(performance.now());
        }
      });
    });
    const released = performance.now();
    await page.mouse.up();
    delays.push((await stored) - released);
    await page.waitForFunction(() => document.getElementById('talk').dataset.phase === 'idle');
  }
  results.releaseToStoredMs = { median: round(median(delays)), max: round(Math.max(...delays)), runs: delays.length };
  await ctx.close();
}

await browser.close();
server.kill('SIGTERM');
relay.close();
fs.rmSync(home, { recursive: true, force: true });
results.load = os.loadavg().map(round);
console.log(JSON.stringify(results, null, 2));
if (out) fs.writeFileSync(out, JSON.stringify(results, null, 2));
process.exit(0);
