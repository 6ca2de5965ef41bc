#!/usr/bin/env node
// The web app's road in WebKit, the engine of every iPhone browser: WebKitGTK's MiniBrowser
// driven through WebKitWebDriver (W3C WebDriver) under Xvfb, against the real headless app and
// its bundled server. Pairing, a channel, a text round trip read aloud, mute, a note from
// WebKit's mock microphone where it gives one, and a revoke. Exits 77 (skipped) without the
// driver, the browser or Xvfb.
'use strict';
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { SKIP, artifacts, sleep, has, until, freePort, audioSeconds, Checks, HomeBase, runRoad } = require('./home-base.js');

const MINIBROWSER = ['/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser', '/usr/libexec/webkit2gtk-4.1/MiniBrowser'].find((p) => fs.existsSync(p));
for (const tool of ['WebKitWebDriver', 'Xvfb', 'espeak-ng']) {
  if (!has(tool)) {
    console.log(`SKIP: ${tool} is not installed`);
    process.exit(SKIP);
  }
}
if (!MINIBROWSER) {
  console.log('SKIP: MiniBrowser (webkit2gtk-driver) is not installed');
  process.exit(SKIP);
}

const DEADLINE_MS = 240000;
const t = new Checks();
const started = [];

function launch(program, args, env) {
  const child = spawn(program, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  child.output = '';
  child.stdoutText = '';
  child.stdout.on('data', (c) => ((child.output += c), (child.stdoutText += c)));
  child.stderr.on('data', (c) => (child.output += c));
  started.push(child);
  return child;
}

// The few W3C WebDriver commands the road needs.
class WebDriver {
  constructor(port) {
    this.base = `http://127.0.0.1:${port}`;
    this.session = null;
  }
  async call(method, urlPath, body) {
    if (process.env.PARVOX_WEBDRIVER_TRACE) console.log(`webdriver: ${method} ${urlPath}`);
    const res = await fetch(`${this.base}${urlPath}`, {
      method,
      headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await res.json();
    if (!res.ok) throw new Error(`${method} ${urlPath}: ${JSON.stringify(json.value)}`);
    return json.value;
  }
  s(p) {
    return `/session/${this.session}${p}`;
  }
  async start(capabilities) {
    const value = await this.call('POST', '/session', { capabilities: { alwaysMatch: capabilities } });
    this.session = value.sessionId;
  }
  go(url) {
    return this.call('POST', this.s('/url'), { url });
  }
  run(script, ...args) {
    return this.call('POST', this.s('/execute/sync'), { script, args });
  }
  runAsync(script, ...args) {
    return this.call('POST', this.s('/execute/async'), { script, args });
  }
  async find(css) {
    const value = await this.call('POST', this.s('/element'), { using: 'css selector', value: css });
    return Object.values(value)[0];
  }
  async type(css, text) {
    const id = await this.find(css);
    await this.call('POST', this.s(`/element/${id}/clear`), {});
    return this.call('POST', this.s(`/element/${id}/value`), { text });
  }
  async click(css) {
    return this.call('POST', this.s(`/element/${await this.find(css)}/click`), {});
  }
  async stop() {
    if (this.session) await this.call('DELETE', this.s('')).catch(() => {});
  }
}

// WebKitGTK's WebDriver screenshot never answers under Xvfb here: the X server's picture instead.
function screenshot(env, file, rect) {
  const crop = `${rect.width}x${rect.height}+${Math.max(0, rect.x)}+${Math.max(0, rect.y)}`;
  if (has('import')) spawnSync('import', ['-window', 'root', '-crop', crop, file], { env, timeout: 15000 });
}

const text = (wd, css) => wd.run('const e = document.querySelector(arguments[0]); return e ? e.textContent : null;', css);
const visible = (wd, css) => wd.run('const e = document.querySelector(arguments[0]); return !!e && e.getClientRects().length > 0;', css);

async function main() {
  const xvfb = launch('Xvfb', ['-displayfd', '1', '-screen', '0', '1280x900x24', '-nolisten', 'tcp'], process.env);
  const display = await until(() => /^(\d+)\n/.exec(xvfb.stdoutText)?.[1], 10000, 50);
  t.must(display, `Xvfb on :${display}`);
  // WebKit's microphone is a mock tone: nothing to hear, and a note heard by Whisper would hold the
  // channel's later turns behind the model's download.
  const base = await HomeBase.start('e2e-webkit', { transcriber: { kind: 'none' } });
  let wd = null;
  try {
    const code = await base.pairingCode();
    t.must(code, `the headless app prints a pairing code (${code})`);
    const env = { ...process.env, DISPLAY: `:${display}`, GDK_BACKEND: 'x11', WEBKIT_DISABLE_COMPOSITING_MODE: '1' };
    // A free port can be taken by another test before the driver binds it: then another one.
    let driver = null;
    for (let attempt = 0; attempt < 3 && wd === null; attempt++) {
      const port = await freePort();
      driver = launch('WebKitWebDriver', ['--host=127.0.0.1', `--port=${port}`], env);
      const answers = await until(async () => driver.exitCode === null && fetch(`http://127.0.0.1:${port}/status`, { signal: AbortSignal.timeout(2000) }).then((r) => r.ok, () => false), 20000, 200);
      if (answers) wd = new WebDriver(port);
      else driver.kill('SIGKILL');
    }
    t.must(wd !== null, `WebKitWebDriver answers (${driver.output.trim().slice(-300)})`);
    await wd.start({
      browserName: 'MiniBrowser',
      'webkitgtk:browserOptions': { binary: MINIBROWSER, args: ['--automation', '--enable-mock-capture-devices=true', '--enable-media-stream=true', '--enable-mediasource=true'] },
    });
    t.check(true, 'a MiniBrowser session under automation');
    const rect = await wd.call('POST', wd.s('/window/rect'), { x: 0, y: 0, width: 390, height: 844 });
    await wd.go(base.url);
    t.must(await until(() => visible(wd, '#pair-screen'), 15000), 'the page opens on the pairing screen');
    const ua = await wd.run('return navigator.userAgent');
    const name = await wd.run('return document.getElementById("device-name").value');
    t.check(/Safari|Navigateur/.test(name), `the device name is prefilled (${name}; ${ua})`);
    const support = await wd.run(`return {
      sw: 'serviceWorker' in navigator, push: 'PushManager' in window, speech: 'speechSynthesis' in window,
      recorder: typeof MediaRecorder !== 'undefined', webmOpus: typeof MediaRecorder !== 'undefined' && MediaRecorder.isTypeSupported('audio/webm;codecs=opus'),
      oggOpus: typeof MediaRecorder !== 'undefined' && MediaRecorder.isTypeSupported('audio/ogg;codecs=opus'),
      media: !!(navigator.mediaDevices && navigator.mediaDevices.getUserMedia) }`);
    console.log(`engine: ${JSON.stringify(support)}`);
    screenshot(env, path.join(artifacts, 'webkit-pair.png'), rect);

    await wd.type('#code', code);
    await wd.click('#pair-button');
    t.must(await until(() => visible(wd, '#talk-screen'), 15000), 'the code pairs the page');
    const devices = (await base.control('GET', '/internal/devices')).body.devices;
    t.must(devices.length === 1 && devices[0].platform === 'web', 'the server lists the web device');
    await wd.run(`window.__spoken = []; const speak = speechSynthesis.speak.bind(speechSynthesis);
      speechSynthesis.speak = (u) => { window.__spoken.push(u.text); try { speak(u); } catch (e) {} };`);

    base.command('channel notes on');
    t.must(await until(async () => (await wd.run('return [...document.querySelectorAll("#channel option")].map((o) => o.textContent)')).includes('notes'), 15000), 'the ticked channel reaches the page by itself');
    await wd.run('const s = document.getElementById("channel"); s.value = [...s.options].find((o) => o.textContent === "notes").value; s.dispatchEvent(new Event("change"));');

    await wd.type('#text', 'Bonjour de WebKit');
    await wd.click('#composer .send');
    const reply = await until(async () => (await wd.run('return [...document.querySelectorAll(".msg.agent .text")].map((n) => n.textContent)')).find((x) => x === 'Reçu : Bonjour de WebKit'), 20000);
    t.must(reply, 'a text goes round the command bot');
    t.check(await until(async () => (await wd.run('return window.__spoken')).includes(reply), 20000), 'the reply is handed to speech synthesis');

    // A note from WebKit's mock microphone (a tone), where the engine records one.
    if (support.media) {
      await wd.click('#mode button[data-locked="true"]');
      await wd.click('#talk');
      const recording = await until(async () => (await wd.run('return document.getElementById("talk").dataset.phase')) === 'recording' && (await text(wd, '#error')) === '', 15000);
      if (recording) {
        await sleep(1500);
        await wd.click('#talk');
        const stored = await until(() => base.audioFiles()[0], 15000);
        if (t.check(stored, 'a locked tap records and a second one sends the note')) {
          const bytes = fs.readFileSync(stored);
          console.log(`note: ${bytes.toString('latin1', 0, 4)} ${bytes.length} bytes, ${audioSeconds(bytes).toFixed(2)} s`);
          t.check(audioSeconds(bytes) > 0.5, 'the note has its length');
        }
      } else {
        console.log(`differs: no recording in this WebKit (${await text(wd, '#error')})`);
      }
      await wd.click('#mode button[data-locked="false"]');
    }
    screenshot(env, path.join(artifacts, 'webkit-conversation.png'), rect);

    await wd.click('#mute');
    await wd.click('#mute-menu button[data-minutes="15"]');
    t.check(await until(async () => (await text(wd, '#mute-label')).startsWith('Sourdine jusqu’à'), 10000), 'mute for 15 minutes');
    const heard = (await wd.run('return window.__spoken')).length;
    await wd.type('#text', 'Chut');
    await wd.click('#composer .send');
    t.must(await until(async () => (await wd.run('return [...document.querySelectorAll(".msg.agent .text")].map((n) => n.textContent)')).includes('Reçu : Chut'), 20000), 'the muted reply arrives');
    t.check((await wd.run('return window.__spoken')).length === heard, 'while muted, it is not read aloud');

    base.command(`revoke ${devices[0].id}`);
    const notice = await until(async () => (await visible(wd, '#pair-screen')) && (await text(wd, '#pair-notice')), 15000);
    t.check(notice && notice.includes('révoqué'), `a revoke brings the page back to pairing (${notice})`);
    t.check((await wd.run('return localStorage.getItem("token")')) === null, 'the token is gone from the storage');
  } finally {
    if (wd !== null) await wd.stop();
    if (t.failed) console.log(`server log:\n${base.serverLog().slice(-2000)}\n${started.map((c) => c.output.slice(-1500)).join('\n')}`);
    await base.stop();
    for (const child of started.reverse()) if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
  }
}

runRoad(main, t, DEADLINE_MS, () => {
  for (const child of started) if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
});
