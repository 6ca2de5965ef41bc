// The home base for the browser roads: the real headless app (`parvox-lead --headless --json`)
// in a throw-away HOME, its bundled server on a free port with PARVOX_PUBLIC_URL pointing at it,
// a command bot that answers notes and texts, and a spoken French WAV for the fake microphone.
'use strict';
const { spawn, spawnSync } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { bearerRequest } = require('../support/bearer-request.js');

const { SKIP, timeoutScale, sleep, has, until, freePort } = require('../support/road-tools.js');

const build = process.env.PARVOX_BUILD_DIR;
const artifacts = process.env.PARVOX_TEST_ARTIFACTS || os.tmpdir();


// Seconds of an Ogg Opus file read from its pages (last granule less the pre-skip), or of a WAV.
function audioSeconds(bytes) {
  if (bytes.toString('latin1', 0, 4) === 'RIFF') {
    let at = 12;
    let rate = 0;
    while (at + 8 <= bytes.length) {
      const id = bytes.toString('latin1', at, at + 4);
      const size = bytes.readUInt32LE(at + 4);
      if (id === 'fmt ') rate = bytes.readUInt32LE(at + 8 + 8);
      if (id === 'data') return size / rate;
      at += 8 + size;
    }
    return 0;
  }
  let at = 0;
  let granule = 0n;
  let preSkip = 0;
  while (at + 27 <= bytes.length && bytes.toString('latin1', at, at + 4) === 'OggS') {
    const count = bytes[at + 26];
    let size = 0;
    for (let i = 0; i < count; i++) size += bytes[at + 27 + i];
    if (bytes.readUInt32LE(at + 18) === 0) preSkip = bytes.readUInt16LE(at + 27 + count + 10);
    granule = bytes.readBigUInt64LE(at + 6);
    at += 27 + count + size;
  }
  return (Number(granule) - preSkip) / 48000;
}

class Checks {
  constructor() {
    this.failed = false;
  }
  check(ok, what) {
    console.log(`${ok ? 'ok    ' : 'FAILED'} ${what}`);
    if (!ok) this.failed = true;
    return ok;
  }
  must(ok, what) {
    if (!this.check(ok, what)) throw new Error(what);
  }
}

// The bot answers a note with its size and a text with what it read.
const BOT = `
let input = '';
process.stdin.on('data', (c) => (input += c));
process.stdin.on('end', () => {
  const turn = JSON.parse(input);
  if (turn.audioPath) {
    const size = require('node:fs').statSync(turn.audioPath).size;
    process.stdout.write('Note bien reçue, ' + size + ' octets.');
  } else {
    // "Lentement…" is answered two seconds later: the page can be away by then.
    setTimeout(() => process.stdout.write('Reçu : ' + turn.text), turn.text.startsWith('Lentement') ? 2000 : 0);
  }
});
`;

class HomeBase {
  // transcriber: the server's PARVOX_TRANSCRIBER, or its default (Whisper, downloaded on first use).
  static async start(label, { transcriber } = {}) {
    const base = new HomeBase();
    await base.init(label, transcriber);
    return base;
  }

  async init(label, transcriber) {
    this.home = fs.mkdtempSync(path.join(os.tmpdir(), `parvox-${label}-`));
    this.port = await freePort();
    this.token = crypto.randomBytes(32).toString('hex');
    this.url = `http://127.0.0.1:${this.port}`;
    this.dataDir = path.join(this.home, 'server-data');
    fs.mkdirSync(this.dataDir, { recursive: true, mode: 0o700 });
    const bot = path.join(this.home, 'bot.js');
    fs.writeFileSync(bot, BOT);
    fs.writeFileSync(path.join(this.dataDir, 'bots.json'), JSON.stringify([
      { name: 'echo', kind: 'echo', specialty: 'Répète tout ce qu’il entend.' },
      { name: 'notes', kind: 'command', specialty: 'Prend des notes', command: [process.execPath, bot], timeoutSeconds: 30 },
    ]));
    this.wav = path.join(this.home, 'parole.wav');
    const spoken = spawnSync('espeak-ng', ['-v', 'fr', '-s', '150', '-w', this.wav, 'Bonjour, ceci est une note vocale envoyée depuis le navigateur.']);
    if (spoken.status !== 0) throw new Error(`espeak-ng: ${spoken.stderr}`);
    this.env = {
      ...process.env,
      HOME: this.home,
      XDG_CONFIG_HOME: path.join(this.home, '.config'),
      XDG_STATE_HOME: path.join(this.home, '.local/state'),
      XDG_CACHE_HOME: path.join(this.home, '.cache'),
      XDG_DATA_HOME: path.join(this.home, '.local/share'),
      LC_ALL: 'C.UTF-8',
      PARVOX_PORT: String(this.port),
      PARVOX_ENV_FILE: path.join(this.home, 'absent.env'),
      PARVOX_DATA_DIR: this.dataDir,
      PARVOX_CONTROL_TOKEN: this.token,
      PARVOX_PUBLIC_URL: this.url,
    };
    if (transcriber !== undefined) this.env.PARVOX_TRANSCRIBER = JSON.stringify(transcriber);
    // A runtime directory of its own: the one-instance lock and the control token stay private.
    this.env.XDG_RUNTIME_DIR = path.join(this.home, 'runtime');
    fs.mkdirSync(this.env.XDG_RUNTIME_DIR, { mode: 0o700 });
    this.app = spawn(path.join(build, 'bin/parvox-lead'), ['--headless', '--json'], { env: this.env, stdio: ['pipe', 'pipe', 'pipe'] });
    this.output = '';
    this.snapshot = null;
    let pending = '';
    this.app.stdout.on('data', (chunk) => {
      this.output += chunk;
      pending += chunk;
      let cut;
      while ((cut = pending.indexOf('\n')) !== -1) {
        const line = pending.slice(0, cut);
        pending = pending.slice(cut + 1);
        try {
          const value = JSON.parse(line);
          if (value && typeof value === 'object' && 'state' in value) this.snapshot = value;
        } catch {}
      }
    });
    this.app.stderr.on('data', (chunk) => (this.output += chunk));
    this.done = new Promise((r) => this.app.on('exit', (code, signal) => r({ code, signal })));
  }

  command(line) {
    this.app.stdin.write(`${line}\n`);
  }

  async pairingCode() {
    return until(() => this.snapshot?.state?.case === 'embedded' && this.snapshot?.pairing?.code, 30000);
  }

  control(method, urlPath, body) {
    return bearerRequest(this.port, this.token, method, urlPath, body);
  }

  async stop() {
    if (this.app.exitCode === null && this.app.signalCode === null) {
      this.command('quit');
      await Promise.race([this.done, sleep(5000)]);
      if (this.app.exitCode === null && this.app.signalCode === null) this.app.kill('SIGKILL');
    }
    fs.rmSync(this.home, { recursive: true, force: true });
  }

  serverLog() {
    try {
      return fs.readFileSync(path.join(this.home, '.local/state/parvox-lead/server.log'), 'utf8');
    } catch {
      return '';
    }
  }

  audioFiles() {
    try {
      return fs.readdirSync(path.join(this.dataDir, 'audio')).filter((n) => n.endsWith('.bin')).map((n) => path.join(this.dataDir, 'audio', n));
    } catch {
      return [];
    }
  }
}

// Runs a road's main under a watchdog and exits: 1 on a failure, a throw or a passed deadline,
// 0 otherwise. `leftovers` ends whatever the road started that may still run.
function runRoad(main, checks, deadlineMs, leftovers = () => {}) {
  const watchdog = setTimeout(() => {
    console.log(`FAILED: the test did not finish within ${deadlineMs / 1000} s`);
    leftovers();
    process.exit(1);
  }, deadlineMs);
  main()
    .catch((err) => {
      checks.failed = true;
      console.log(`FAILED: ${err.stack || err.message}`);
    })
    .finally(() => {
      clearTimeout(watchdog);
      leftovers();
      process.exit(checks.failed ? 1 : 0);
    });
}

module.exports = { SKIP, build, artifacts, sleep, has, until, freePort, audioSeconds, Checks, HomeBase, runRoad, timeoutScale };
