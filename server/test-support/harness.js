'use strict';
// Starts the real server as a child process and talks plain HTTP to it.
const { spawn } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const http = require('node:http');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');

const SERVER_ROOT = path.resolve(__dirname, '..');
const START_TIMEOUT_MS = 10_000;
const ISO_MILLIS = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/;

function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

function makeDataDir() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'parvox-server-test-'));
}

// The test's own environment must not leak PARVOX_ settings into the server.
function cleanEnv() {
  const env = {};
  for (const [key, value] of Object.entries(process.env)) {
    if (!key.startsWith('PARVOX_')) env[key] = value;
  }
  return env;
}

// timeoutMs is for callers outside the tests (the bench scripts), which must not hang on a stuck server.
function request(port, { method = 'GET', path: target, headers = {}, body, setHost = true, timeoutMs }) {
  return new Promise((resolve, reject) => {
    const payload =
      body === undefined ? undefined : Buffer.isBuffer(body) || typeof body === 'string' ? body : JSON.stringify(body);
    const allHeaders = { ...headers };
    if (payload !== undefined && !Object.keys(allHeaders).some((h) => h.toLowerCase() === 'content-type')) {
      allHeaders['Content-Type'] = 'application/json';
    }
    const req = http.request(
      { host: '127.0.0.1', port, method, path: target, headers: allHeaders, setHost, agent: false },
      (res) => {
        const chunks = [];
        res.on('data', (chunk) => chunks.push(chunk));
        res.on('error', reject);
        res.on('end', () => {
          const text = Buffer.concat(chunks).toString('utf8');
          let json;
          try {
            json = text === '' ? undefined : JSON.parse(text);
          } catch {
            json = undefined;
          }
          resolve({ status: res.statusCode, headers: res.headers, text, body: json });
        });
      },
    );
    if (timeoutMs !== undefined) req.setTimeout(timeoutMs, () => req.destroy(new Error('timeout')));
    req.on('error', reject);
    req.end(payload);
  });
}

class ServerProcess {
  constructor({ port, dataDir, token, child }) {
    this.port = port;
    this.dataDir = dataDir;
    this.token = token;
    this.child = child;
    this.stdout = '';
    child.stdout.on('data', (chunk) => (this.stdout += chunk));
    child.stderr.on('data', (chunk) => (this.stdout += chunk));
    this.exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  }

  request(options) {
    return request(this.port, options);
  }

  control(method, target, body, headers = {}) {
    return this.request({ method, path: target, body, headers: { Authorization: `Bearer ${this.token}`, ...headers } });
  }

  device(token, method, target, body) {
    return this.request({ method, path: target, body, headers: { Authorization: `Bearer ${token}` } });
  }

  statePath() {
    return path.join(this.dataDir, 'state.json');
  }

  readState() {
    return JSON.parse(fs.readFileSync(this.statePath(), 'utf8'));
  }

  async stop(signal = 'SIGTERM') {
    if (this.child.exitCode === null && this.child.signalCode === null) this.child.kill(signal);
    return this.exited;
  }
}

function waitForListening(server) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`server did not start:\n${server.stdout}`)), START_TIMEOUT_MS);
    const onData = () => {
      if (server.stdout.includes('À l’écoute sur')) {
        clearTimeout(timer);
        server.child.stdout.off('data', onData);
        resolve(true);
      }
    };
    server.child.stdout.on('data', onData);
    server.exited.then(() => {
      clearTimeout(timer);
      resolve(false);
    });
    onData();
  });
}

// Starts a server for one test and stops it (and removes its data, unless given) when the test ends.
// The free port can be taken by someone else before the server binds it: try again then.
async function startServer(t, { env = {}, dataDir, token = crypto.randomBytes(16).toString('hex') } = {}) {
  const ownDir = dataDir === undefined;
  const dir = ownDir ? makeDataDir() : dataDir;
  for (let attempt = 0; attempt < 3; attempt++) {
    const port = await freePort();
    const child = spawn(process.execPath, ['--disable-warning=ExperimentalWarning', 'src/main.ts'], {
      cwd: SERVER_ROOT,
      // A null token leaves PARVOX_CONTROL_TOKEN unset (spawn ignores undefined values).
      env: { ...cleanEnv(), PARVOX_PORT: String(port), PARVOX_DATA_DIR: dir, PARVOX_CONTROL_TOKEN: token ?? undefined, ...env },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    const server = new ServerProcess({ port, dataDir: dir, token, child });
    if (await waitForListening(server)) {
      t.after(async () => {
        await server.stop('SIGKILL');
        if (ownDir) fs.rmSync(dir, { recursive: true, force: true });
      });
      return server;
    }
    if (!server.stdout.includes('EADDRINUSE')) throw new Error(`server exited at start:\n${server.stdout}`);
  }
  throw new Error('no free port found');
}

// Any {port, token} will do, not only a started ServerProcess: the bench scripts run their own servers.
async function pairDevice({ port, token }, { name = 'iPhone de test', platform = 'ios', timeoutMs } = {}) {
  const issued = await request(port, { method: 'POST', path: '/internal/pairing-code', headers: { Authorization: `Bearer ${token}` }, timeoutMs });
  if (issued.status !== 200) throw new Error(`pairing code refused: ${issued.status} ${issued.text}`);
  const paired = await request(port, { method: 'POST', path: '/v1/pair', body: { name, platform, code: issued.body.code }, timeoutMs });
  if (paired.status !== 200) throw new Error(`pairing failed: ${paired.status} ${paired.text}`);
  return paired.body;
}

module.exports = { startServer, pairDevice, request, makeDataDir, freePort, cleanEnv, ISO_MILLIS, SERVER_ROOT };
