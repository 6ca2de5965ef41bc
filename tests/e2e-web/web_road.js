#!/usr/bin/env node
// The web app's whole road in headless Chromium (Debian's, driven by playwright-core), its fake
// microphone fed a French sentence from espeak-ng: the page opened from the real bundled server
// of the real headless app, paired with the code the app prints, a channel ticked on the app and
// picked on the page, a note held on the talk button and stored at its length, the command bot's
// reply shown and handed to speech synthesis, mute keeping the next one quiet, the shell opened
// offline, and a revoke bringing the page back to pairing. Screenshots at 360×640 light and dark
// and at desktop size. Exits 77 (skipped) without chromium or espeak-ng.
'use strict';
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { SKIP, build, artifacts, sleep, has, until, audioSeconds, Checks, HomeBase, runRoad } = require('./home-base.js');

const CHROMIUM = process.env.PARVOX_CHROMIUM || '/usr/bin/chromium';
for (const tool of ['espeak-ng']) {
  if (!has(tool)) {
    console.log(`SKIP: ${tool} is not installed`);
    process.exit(SKIP);
  }
}
if (!fs.existsSync(CHROMIUM)) {
  console.log(`SKIP: ${CHROMIUM} is not installed`);
  process.exit(SKIP);
}
const { chromium } = require(path.join(build, 'npm/node_modules/playwright-core'));

const DEADLINE_MS = 240000;
const HOLD_MS = 2500;
const t = new Checks();

// Every utterance handed to the synthesizer, kept where the test can read it.
function spySpeech() {
  window.__spoken = [];
  const speak = speechSynthesis.speak.bind(speechSynthesis);
  speechSynthesis.speak = (u) => {
    window.__spoken.push(u.text);
    try {
      speak(u);
    } catch {}
  };
}

async function main() {
  const base = await HomeBase.start('e2e-web');
  let browser = null;
  try {
    const code = await base.pairingCode();
    t.must(code, `the headless app prints a pairing code (${code})`);

    browser = await chromium.launch({
      executablePath: CHROMIUM,
      headless: true,
      args: [
        '--no-sandbox',
        '--use-fake-device-for-media-stream',
        '--use-fake-ui-for-media-stream',
        `--use-file-for-fake-audio-capture=${base.wav}`,
        '--autoplay-policy=no-user-gesture-required',
      ],
    });
    const context = await browser.newContext({ viewport: { width: 360, height: 640 }, deviceScaleFactor: 2, colorScheme: 'light', hasTouch: false });
    await context.grantPermissions(['microphone', 'notifications'], { origin: base.url });
    await context.addInitScript(spySpeech);
    const page = await context.newPage();
    const problems = [];
    page.on('console', (m) => {
      // Network failures the road provokes (a wrong code, offline, a revoke) log themselves too.
      if (/Content.Security.Policy/i.test(m.text()) || (m.type() === 'error' && !/Failed to load resource/.test(m.text()))) problems.push(m.text());
    });
    page.on('pageerror', (e) => problems.push(String(e)));
    const requests = [];
    page.on('request', (r) => requests.push(r.url()));

    const response = await page.goto(base.url);
    t.must(response.status() === 200, `the page opens from the bundled server (${response.status()})`);
    t.check(/script-src 'self'/.test(response.headers()['content-security-policy'] || ''), 'the page comes with its Content-Security-Policy');
    await page.waitForSelector('#pair-screen', { state: 'visible' });
    const name = await page.inputValue('#device-name');
    t.check(name === 'Chrome sur Linux', `the device name is prefilled from the browser (${name})`);
    await page.screenshot({ path: path.join(artifacts, 'web-pair-360x640-light.png') });

    await page.fill('#code', 'ZZZZZZ');
    await page.click('#pair-button');
    const refused = await until(async () => (await page.textContent('#pair-error')).trim(), 10000);
    t.check(refused === 'Code d’appairage invalide ou expiré.', `a wrong code gets the server's French reason (${refused})`);

    await page.fill('#code', code);
    await page.click('#pair-button');
    await page.waitForSelector('#talk-screen', { state: 'visible', timeout: 15000 });
    t.check(true, 'the right code opens the conversation');
    const devices = await until(async () => {
      const r = await base.control('GET', '/internal/devices');
      return r.status === 200 && r.body.devices.length === 1 ? r.body.devices : null;
    }, 10000);
    t.must(devices && devices[0].platform === 'web' && devices[0].name === 'Chrome sur Linux', `the server lists the device as web (${JSON.stringify(devices)})`);
    const deviceId = devices[0].id;
    const token = await page.evaluate(() => localStorage.getItem('token'));
    t.must(typeof token === 'string' && token.length > 20, 'the device token is kept in the origin’s storage');

    base.command('channel notes on');
    const listed = await until(async () => (await page.$$eval('#channel option', (o) => o.map((x) => x.textContent))).includes('notes'), 15000);
    t.must(listed, 'the channel ticked on the app shows up on the page by itself');
    await page.selectOption('#channel', { label: 'notes' });
    const kept = await page.evaluate(() => localStorage.getItem('channel'));
    const channels = (await base.control('GET', '/internal/channels')).body.channels;
    const notes = channels.find((c) => c.target === 'notes');
    t.check(notes && kept === notes.id, 'the picked channel is kept as the current one');

    // Hold the button as a thumb does: down, the microphone running, then up.
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null || navigator.serviceWorker.ready, null, { timeout: 10000 });
    const box = await page.locator('#talk').boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    const pressedAt = Date.now();
    await page.mouse.down();
    const recording = await until(async () => (await page.getAttribute('#talk', 'data-phase')) === 'recording', 15000);
    t.must(recording, 'pressing the button records');
    const levelSeen = await until(async () => page.evaluate(() => Number(getComputedStyle(document.getElementById('level')).getPropertyValue('--level')) > 0), 10000, 50);
    t.check(levelSeen, 'the microphone level is drawn live');
    const heldFrom = Date.now();
    await sleep(HOLD_MS);
    await page.screenshot({ path: path.join(artifacts, 'web-recording-360x640-light.png') });
    // The note can be no shorter than the time the level was seen moving, no longer than the press.
    const heldMs = Date.now() - heldFrom;
    await page.mouse.up();
    const released = Date.now();
    const pressMs = released - pressedAt;

    const stored = await until(() => base.audioFiles()[0], 20000, 50);
    t.must(stored, 'releasing the button sends the note, stored by the server');
    const storedMs = Date.now() - released;
    const bytes = fs.readFileSync(stored);
    const seconds = audioSeconds(bytes);
    t.check(bytes.toString('latin1', 0, 4) === 'OggS' && bytes.toString('latin1', 28, 36) === 'OpusHead', 'the note is Ogg Opus');
    t.check(seconds > heldMs / 1000 - 0.3 && seconds < pressMs / 1000 + 0.3, `the note lasts as long as the button was held (${seconds.toFixed(2)} s, held ${heldMs}–${pressMs} ms)`);
    t.check(bytes.length < 25000 * Math.max(1, seconds), `a second of note costs little (${bytes.length} bytes for ${seconds.toFixed(2)} s)`);
    if (has('opusinfo')) {
      const info = spawnSync('opusinfo', [stored], { encoding: 'utf8' });
      if (/WARNING|ERROR/i.test(info.stdout + info.stderr)) console.log(info.stdout + info.stderr);
      t.check(info.status === 0 && !/WARNING|ERROR/i.test(info.stdout + info.stderr), `opusinfo reads the stream cleanly (${(info.stdout.match(/Playback length: .*/) || [''])[0]})`);
    }
    console.log(`measure: release to stored ${storedMs} ms`);

    const reply = await until(async () => {
      const texts = await page.$$eval('.msg.agent .text', (n) => n.map((x) => x.textContent));
      return texts.find((x) => x.startsWith('Note bien reçue')) ?? null;
    }, 120000); // the note is heard by Whisper first: its first download and load on a busy machine
    t.must(reply, `the command bot's reply appears (${reply})`);
    t.check(reply === `Note bien reçue, ${bytes.length} octets.`, 'the bot received the very note stored');
    const spoken = await until(async () => (await page.evaluate(() => window.__spoken)).includes(reply), 20000);
    t.check(spoken, 'the reply is handed to speech synthesis');
    await page.screenshot({ path: path.join(artifacts, 'web-conversation-360x640-light.png') });
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.screenshot({ path: path.join(artifacts, 'web-conversation-360x640-dark.png') });
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.screenshot({ path: path.join(artifacts, 'web-conversation-1280x800-dark.png') });
    await page.emulateMedia({ colorScheme: 'light' });
    await page.screenshot({ path: path.join(artifacts, 'web-conversation-1280x800-light.png') });
    await page.setViewportSize({ width: 360, height: 640 });

    // Replay on demand, then a muted device hears nothing of the next reply.
    const before = (await page.evaluate(() => window.__spoken)).length;
    await page.locator('.msg.agent .replay').last().click();
    t.check((await page.evaluate(() => window.__spoken)).length === before + 1, '« Réécouter » reads the reply again');
    await page.click('#mute');
    await page.click('#mute-menu button[data-minutes="15"]');
    const mutedLabel = await until(async () => {
      const text = await page.textContent('#mute-label');
      return text.startsWith('Sourdine jusqu’à') ? text : null;
    }, 10000);
    t.check(mutedLabel, `mute for 15 minutes is shown (${mutedLabel})`);
    const me = await base.control('GET', '/internal/devices');
    t.check(me.status === 200, 'the server still answers');
    const heard = (await page.evaluate(() => window.__spoken)).length;
    await page.fill('#text', 'Silence, s’il vous plaît');
    await page.press('#text', 'Enter');
    const quiet = await until(async () => (await page.$$eval('.msg.agent .text', (n) => n.map((x) => x.textContent))).includes('Reçu : Silence, s’il vous plaît'), 20000);
    t.must(quiet, 'a text goes round the bot');
    t.check((await page.inputValue('#text')) === '', 'the sent text leaves the input');
    // Speech is handed over in the same step that shows the reply: once shown, it would be there.
    t.check((await page.evaluate(() => window.__spoken)).length === heard, 'while muted, the reply is not read aloud');

    // Notifications, against the contract's shapes. Headless Chromium has no push service, so
    // the browser's subscribe is stood in for; the key and the subscription go through the real
    // page code, to the server when it has the routes, else to a fake of them.
    const { publicKey: jwk } = crypto.generateKeyPairSync('ec', { namedCurve: 'prime256v1' });
    const rawKey = jwk.export({ format: 'jwk' });
    const vapid = Buffer.concat([Buffer.from([4]), Buffer.from(rawKey.x, 'base64url'), Buffer.from(rawKey.y, 'base64url')]).toString('base64url');
    const served = await page.evaluate(async () => (await fetch('/v1/web-push/key', { headers: { Authorization: `Bearer ${localStorage.getItem('token')}` } })).status);
    const puts = [];
    if (served === 404) {
      await page.route('**/v1/web-push/key', (route) => route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ publicKey: vapid }) }));
    }
    await page.route('**/v1/web-push/subscription', async (route) => {
      const sent = { method: route.request().method(), auth: route.request().headers().authorization, body: route.request().postDataJSON(), status: 204 };
      puts.push(sent);
      if (served === 404) return route.fulfill({ status: 204 });
      const response = await route.fetch();
      sent.status = response.status();
      return route.fulfill({ response });
    });
    // The keys a browser would make: its P-256 public key and 16 random bytes.
    const browserKey = crypto.createECDH('prime256v1');
    browserKey.generateKeys();
    const pushKeys = { p256dh: browserKey.getPublicKey().toString('base64url'), auth: crypto.randomBytes(16).toString('base64url') };
    await page.evaluate((keys) => {
      const subscription = { endpoint: 'https://push.example/abc', expirationTime: null, keys };
      PushManager.prototype.getSubscription = async () => null;
      PushManager.prototype.subscribe = async function (options) {
        window.__serverKey = Array.from(new Uint8Array(options.applicationServerKey));
        return { options, toJSON: () => subscription, unsubscribe: async () => true };
      };
    }, pushKeys);
    await page.click('#notify');
    const enabled = await until(async () => (await page.textContent('#error')) === 'Notifications activées.', 10000);
    t.check(enabled, 'the bell subscribes and says so');
    const key = served === 404 ? [...Buffer.from(vapid, 'base64url')] : null;
    t.check(key === null || JSON.stringify(await page.evaluate(() => window.__serverKey)) === JSON.stringify(key), 'the server’s VAPID key reaches the Push API as its 65 bytes');
    t.check(puts.length === 1 && puts[0].method === 'PUT' && puts[0].auth === `Bearer ${token}` && puts[0].body.endpoint === 'https://push.example/abc' && puts[0].body.keys.auth === pushKeys.auth,
      `the subscription is PUT as PushSubscription.toJSON() with the device token (${JSON.stringify(puts.map((p) => p.body))})`);
    t.check(puts.length === 1 && puts[0].status === 204, `the ${served === 404 ? 'fake' : 'server'} keeps it (${puts.map((p) => p.status)})`);
    await page.unroute('**/v1/web-push/**');

    // A push as the service worker gets it: shown as a notification.
    const cdp = await context.newCDPSession(page);
    const registration = new Promise((resolve) => cdp.on('ServiceWorker.workerRegistrationUpdated', (e) => {
      const found = e.registrations.find((r) => r.scopeURL === `${base.url}/` && !r.isDeleted);
      if (found) resolve(found.registrationId);
    }));
    await cdp.send('ServiceWorker.enable');
    const registrationId = await Promise.race([registration, sleep(10000).then(() => null)]);
    if (t.check(registrationId !== null, 'the service worker is registered for the origin')) {
      const list = () => page.evaluate(async () => (await (await navigator.serviceWorker.ready).getNotifications()).map((n) => `${n.title}|${n.body}|${n.tag}`));
      // A push that reaches a worker still starting is lost: sent again until it shows (the tag
      // makes one notification of any number).
      const shown = await until(async () => {
        if ((await list()).includes('notes|Une réponse|m1')) return true;
        await cdp.send('ServiceWorker.deliverPushMessage', { origin: base.url, registrationId, data: JSON.stringify({ title: 'notes', body: 'Une réponse', messageId: 'm1', channelId: 'c1' }) });
        return false;
      }, 15000, 1000);
      t.check(shown, `a push payload is shown as a notification with its channel and text (${(await list()).join(', ')})`);
    }
    await cdp.detach();

    // The shell from the service worker's cache, with no network at all; meanwhile the bot
    // answers, and the page must catch up on it when it is back.
    await page.fill('#text', 'Lentement, s’il vous plaît');
    await page.press('#text', 'Enter');
    t.must(await until(async () => (await page.$$eval('.msg.me .text', (n) => n.map((x) => x.textContent))).includes('Lentement, s’il vous plaît'), 10000), 'a text the bot answers slowly is sent');
    await context.setOffline(true);
    await page.reload();
    const offline = await until(async () => ((await page.textContent('#banner')) || '').includes('Hors ligne'), 15000);
    t.check(offline, 'offline, the app opens on its shell and says « Hors ligne »');
    await page.screenshot({ path: path.join(artifacts, 'web-offline-360x640-light.png') });
    const answered = await until(async () => {
      const r = await fetch(`${base.url}/v1/messages`, { headers: { Authorization: `Bearer ${token}` } }).then((x) => x.json());
      return r.messages.some((m) => m.text === 'Reçu : Lentement, s’il vous plaît');
    }, 15000);
    t.must(answered, 'the bot answers while the page is offline');
    await context.setOffline(false);
    const back = await until(async () => page.locator('#banner').isHidden(), 20000);
    t.check(back, 'back online, the page reconnects by itself');
    const caught = await until(async () => (await page.$$eval('.msg .text', (n) => n.map((x) => x.textContent))).includes('Reçu : Lentement, s’il vous plaît'), 20000);
    t.check(caught, 'and catches up on what came while it was away');

    // Scrolled up to read, a new message does not pull the list down: a button offers it.
    const scrollable = await page.$eval('#messages', (l) => l.scrollHeight > l.clientHeight + 40);
    if (t.check(scrollable, 'the conversation is longer than its screen')) {
      await page.$eval('#messages', (l) => (l.scrollTop = 0));
      // Sent by this device from elsewhere (no page's hand in it): it arrives by the stream.
      await fetch(`${base.url}/v1/messages`, { method: 'POST', headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` }, body: JSON.stringify({ text: 'Plus bas', channelId: notes.id }) });
      t.check(await until(async () => page.isVisible('#jump'), 10000), '« Nouveaux messages » shows while reading above');
      t.check((await page.$eval('#messages', (l) => l.scrollTop)) === 0, 'the reader stays where they were');
      await page.click('#jump');
      t.check(await page.$eval('#messages', (l) => l.scrollHeight - l.scrollTop - l.clientHeight < 48), 'the button brings the newest into view');
    }

    // No token anywhere it must not be: the service worker's cache, the server's log, a URL.
    const cached = await page.evaluate(async (secret) => {
      const found = [];
      for (const name of await caches.keys()) {
        const cache = await caches.open(name);
        for (const req of await cache.keys()) {
          const body = await (await cache.match(req)).text();
          if (req.url.includes('/v1/') || body.includes(secret) || req.headers.has('Authorization')) found.push(req.url);
        }
      }
      return found;
    }, token);
    t.check(cached.length === 0, `the service worker's cache holds no API answer and no token (${cached.join(' ')})`);
    t.check(!base.serverLog().includes(token), 'the server log holds no token');
    t.check(!requests.some((u) => u.includes(token)), 'no URL carries the token');
    t.check(requests.every((u) => u.startsWith(base.url)), 'every request stays on the server’s origin');

    base.command(`revoke ${deviceId}`);
    const paired = await until(async () => (await page.isVisible('#pair-screen')) && (await page.textContent('#pair-notice')), 15000);
    t.check(paired && paired.includes('révoqué'), `a revoke brings the page back to pairing with a French line (${paired})`);
    t.check((await page.evaluate(() => localStorage.getItem('token'))) === null, 'the revoked token is gone from the storage');
    t.check((await page.$$('.msg')).length === 0, 'no message of the old pairing stays on the page');
    await page.screenshot({ path: path.join(artifacts, 'web-revoked-360x640-light.png') });
    t.check(problems.length === 0, `no script error and no CSP violation (${problems.join(' | ')})`);
  } finally {
    if (browser) await browser.close().catch(() => {});
    if (t.failed) console.log(`app output:\n${base.output.slice(-3000)}\nserver log:\n${base.serverLog().slice(-3000)}`);
    await base.stop();
  }
}

runRoad(main, t, DEADLINE_MS);
