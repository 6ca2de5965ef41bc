// The server's own share of a turn, for a command bot and an openai bot against fakes: from the
// message's arrival to the bot's start, and from the bot's answer to the stored reply, as the
// server logs them with PARVOX_TURN_TIMINGS=1. Beside them, in the same run, the floor: the bare
// cost of spawning the same program and of one request to the same fake, with nothing around.
// Then 100 channels answering at once, and the wake-ups of the idle server afterwards.
// Usage (from the repository): build/share/parvox-lead/node bench/agents/turns.ts [turns=200] [--server DIR] [--no-idle]
// --server runs another server folder (the one before a change, say); --no-idle skips the last
// 40 s (the idle wake-ups), for rounds run one after the other.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import { DatabaseSync } from 'node:sqlite';
import { cleanEnv, freePort, makeDataDir, NODE, pairDevice, request, SERVER_ARGS, SERVER_ROOT } from '../../server/test-support/harness.ts';

const argv = process.argv.slice(2);
const serverAt = argv.indexOf('--server');
const serverRoot = serverAt === -1 ? SERVER_ROOT : argv.splice(serverAt, 2)[1]!;
const idle = !argv.includes('--no-idle');
const TURNS = Number(argv.find((a) => /^\d+$/.test(a)) ?? 200);
const CHANNELS = 100;
const TOKEN = 'bench-control-token';

const fake = http.createServer((req, res) => {
  req.resume();
  req.on('end', () => res.writeHead(200, { 'Content-Type': 'application/json' }).end('{"choices":[{"message":{"role":"assistant","content":"ok"}}]}'));
});
await new Promise<void>((resolve) => fake.listen(0, '127.0.0.1', resolve));
const fakeUrl = `http://127.0.0.1:${(fake.address() as { port: number }).port}/v1`;

const dataDir = makeDataDir();
fs.writeFileSync(`${dataDir}/bots.json`, JSON.stringify([
  { name: 'cmd', kind: 'command', command: ['/bin/echo', 'ok'], cwd: '/' },
  { name: 'llm', kind: 'openai', baseUrl: fakeUrl, model: 'fake' },
]));
const port = await freePort();
const child = spawn(NODE, SERVER_ARGS, {
  cwd: serverRoot,
  env: { ...cleanEnv(), PARVOX_PORT: String(port), PARVOX_DATA_DIR: dataDir, PARVOX_CONTROL_TOKEN: TOKEN, PARVOX_TURN_TIMINGS: '1', PARVOX_MAX_TURNS: String(CHANNELS) },
  stdio: ['ignore', 'pipe', 'inherit'],
});
const timings: { bot: string; before: number; after: number }[] = [];
let waiters: (() => void)[] = [];
let out = '';
child.stdout.on('data', (chunk: Buffer) => {
  out += chunk;
  let newline: number;
  while ((newline = out.indexOf('\n')) !== -1) {
    const line = out.slice(0, newline);
    out = out.slice(newline + 1);
    const m = /Tour de « (\w+) » : ([\d.]+) ms avant le bot, ([\d.]+) ms après/.exec(line);
    if (m) {
      timings.push({ bot: m[1]!, before: Number(m[2]), after: Number(m[3]) });
      const ready = waiters;
      waiters = [];
      for (const w of ready) w();
    }
    if (line.includes('Tour en échec')) console.error(line);
  }
});
const turnsLogged = (count: number) =>
  new Promise<void>((resolve) => {
    const check = () => (timings.length >= count ? resolve() : waiters.push(check));
    check();
  });

async function waitListening(): Promise<void> {
  for (let i = 0; i < 300; i++) {
    try {
      if ((await request(port, { path: '/health', timeoutMs: 1000 })).status === 200) return;
    } catch {
      // not yet
    }
    await new Promise((r) => setTimeout(r, 20));
  }
  throw new Error('server did not start');
}

const control = (method: string, path: string, body?: unknown) => request(port, { method, path, body, headers: { Authorization: `Bearer ${TOKEN}` }, timeoutMs: 10_000 });

function stats(values: number[]) {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]!;
  return { median: +at(0.5).toFixed(3), p95: +at(0.95).toFixed(3), max: +sorted.at(-1)!.toFixed(3) };
}

function floorSpawn(): Promise<number> {
  return new Promise((resolve) => {
    const start = performance.now();
    const c = spawn('/bin/echo', ['ok'], { stdio: ['pipe', 'pipe', 'ignore'], detached: true, env: {} });
    c.stdin.on('error', () => {});
    c.stdin.end('{}');
    c.stdout.resume();
    c.on('close', () => resolve(performance.now() - start));
  });
}

function floorRequest(): Promise<number> {
  return new Promise((resolve) => {
    const start = performance.now();
    const req = http.request(`${fakeUrl}/chat/completions`, { method: 'POST', agent: false }, (res) => {
      res.resume();
      res.on('end', () => resolve(performance.now() - start));
    });
    req.end('{}');
  });
}

// One durable commit on the same file system, as the store makes them (WAL, synchronous=FULL):
// the server makes two before a bot starts (the message, then taking it) and one after.
function commitFloor(count: number) {
  const dir = makeDataDir();
  const db = new DatabaseSync(`${dir}/floor.db`);
  db.exec('PRAGMA journal_mode = WAL');
  db.exec('PRAGMA synchronous = FULL');
  db.exec('CREATE TABLE t (id INTEGER PRIMARY KEY, text TEXT)');
  const insert = db.prepare('INSERT INTO t (text) VALUES (?)');
  const times: number[] = [];
  for (let i = 0; i < count; i++) {
    const start = performance.now();
    db.exec('BEGIN IMMEDIATE');
    insert.run(`ligne ${i}`);
    db.exec('COMMIT');
    times.push(performance.now() - start);
  }
  db.close();
  fs.rmSync(dir, { recursive: true, force: true });
  return stats(times);
}

function wakeups(pid: number): number {
  let total = 0;
  for (const task of fs.readdirSync(`/proc/${pid}/task`)) {
    const status = fs.readFileSync(`/proc/${pid}/task/${task}/status`, 'utf8');
    total += Number(/voluntary_ctxt_switches:\s+(\d+)/.exec(status)![1]) + Number(/nonvoluntary_ctxt_switches:\s+(\d+)/.exec(status)![1]);
  }
  return total;
}

try {
  await waitListening();
  const channels = (await control('PUT', '/internal/channels', {
    channels: [{ name: 'cmd', target: 'cmd' }, { name: 'llm', target: 'llm' }, ...Array.from({ length: CHANNELS }, (_, i) => ({ name: `c${i}`, target: i % 2 ? 'llm' : 'cmd' }))],
  })).body.channels as { id: string; name: string }[];
  const device = await pairDevice({ port, token: TOKEN }, { timeoutMs: 10_000 });
  const send = (channelId: string, text: string) =>
    request(port, { method: 'POST', path: '/v1/messages', body: { text, channelId }, headers: { Authorization: `Bearer ${device.token}` }, timeoutMs: 10_000 });

  const result: Record<string, unknown> = { turns: TURNS, durableCommitFloorMs: commitFloor(TURNS) };
  for (const bot of ['cmd', 'llm']) {
    const channelId = channels.find((c) => c.name === bot)!.id;
    const floors: number[] = [];
    // One turn untimed: the bot's runner loads with its first turn, once in the server's life.
    const warm = turnsLogged(timings.length + 1);
    await send(channelId, 'échauffement');
    await warm;
    const from = timings.length;
    for (let i = 0; i < TURNS; i++) {
      const logged = turnsLogged(timings.length + 1);
      await send(channelId, `tour ${i}`);
      await logged;
      floors.push(await (bot === 'cmd' ? floorSpawn() : floorRequest()));
    }
    const mine = timings.slice(from);
    result[bot] = {
      beforeBotMs: stats(mine.map((t) => t.before)),
      afterBotMs: stats(mine.map((t) => t.after)),
      floorMs: { what: bot === 'cmd' ? 'spawn /bin/echo to close' : 'one POST to the fake', ...stats(floors) },
    };
  }

  const many = channels.filter((c) => /^c\d+$/.test(c.name));
  const from = timings.length;
  const start = performance.now();
  await Promise.all(many.map((c, i) => send(c.id, `ensemble ${i}`)));
  await turnsLogged(from + many.length);
  const wall = performance.now() - start;
  const burst = timings.slice(from);
  result.hundredChannels = {
    wallMs: +wall.toFixed(1),
    beforeBotMs: stats(burst.map((t) => t.before)),
    afterBotMs: stats(burst.map((t) => t.after)),
  };

  if (idle) {
    // Past V8's own clean-up after the burst, the server itself has nothing to wake for.
    await new Promise((r) => setTimeout(r, 30_000));
    const before = wakeups(child.pid!);
    await new Promise((r) => setTimeout(r, 10_000));
    result.idleWakeupsIn10s = wakeups(child.pid!) - before;
  }
  console.log(JSON.stringify(result, null, 2));
} finally {
  child.kill('SIGKILL');
  fake.close();
  fs.rmSync(dataDir, { recursive: true, force: true });
}
