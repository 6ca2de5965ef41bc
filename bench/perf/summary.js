#!/usr/bin/env node
// Prints the figures of one scripts/perf run as a Markdown table: the medians of every
// Google Benchmark and the measurements of bench/perf/.
// Usage: node bench/perf/summary.js <results dir>
'use strict';
const fs = require('node:fs');
const path = require('node:path');

const dir = process.argv[2];
const rows = [];
// null when the file is absent (not run); {broken: true} when it holds no readable figures.
const read = (name) => {
  let text;
  try {
    text = fs.readFileSync(path.join(dir, name), 'utf8');
  } catch {
    return null;
  }
  try {
    return JSON.parse(text);
  } catch {
    return { broken: true };
  }
};
const fmt = (v, unit) => `${Number(v).toPrecision(3)} ${unit}`;
const failed = (data) => data.broken || data.error || data.ok === false || (Array.isArray(data.failures) && data.failures.length > 0);
// A figure the run did not produce reads as "failed" when the run says it failed, else "—".
const figure = (data, v, show) => (typeof v === 'number' && Number.isFinite(v) ? show(v) : failed(data) ? 'failed' : '—');
const command = (...parts) => parts.filter((p) => p !== undefined && p !== null).join(' ');
const measured = new Set(['start-embedded.json', 'relaunch.json', 'control-api.json', 'idle-headless.json', 'idle-gui.json', 'idle-copyq.json']);

for (const file of fs.readdirSync(dir).filter((f) => f.endsWith('.json') && !measured.has(f)).sort()) {
  const data = read(file);
  const program = file.replace(/\.json$/, '');
  if (data && data.broken) {
    rows.push([program, 'failed', `bench/${program}`]);
    continue;
  }
  if (!data || !Array.isArray(data.benchmarks)) continue;
  for (const b of data.benchmarks) {
    if (b.run_type === 'aggregate' && b.aggregate_name !== 'median') continue;
    const name = b.run_name || b.name;
    const value = b.error_occurred ? 'failed' : figure(b, b.real_time, (v) => fmt(v, b.time_unit));
    const reps = Number.isInteger(b.repetitions) ? `--benchmark_repetitions=${b.repetitions}` : undefined;
    rows.push([`${program}: ${name}`, value, command(`bench/${program}`, reps)]);
  }
}

const start = read('start-embedded.json');
if (start) rows.push(['start to embedded, bundled server', figure(start, start.medianMs, (v) => `${v.toFixed(0)} ms`), command('node bench/perf/app-start-embedded.js', start.runs)]);
const relaunch = read('relaunch.json');
if (relaunch) {
  const seconds = (v) => `${(v / 1000).toFixed(2)} s`;
  const cmd = command('node bench/reliability/server-kills.js', relaunch.kills);
  rows.push(['relaunch: kill to next server process', figure(relaunch, relaunch.medianKillToProcessStartMs, seconds), cmd]);
  rows.push(['relaunch: kill to next embedded', figure(relaunch, relaunch.medianKillToEmbeddedMs, seconds), cmd]);
}
const api = read('control-api.json');
if (api) {
  const cmd = command('node bench/perf/control-api.js', api.seconds);
  const runs = Array.isArray(api.runs) ? api.runs : [];
  for (const r of runs) {
    const ms = (v) => `${v.toFixed(2)} ms`;
    const rps = figure(api, r.requestsPerSecond, (v) => `${Math.round(v)} req/s`);
    rows.push([`control API GET /internal/devices, ${r.connections} connections`, `${rps}, p50 ${figure(api, r.p50ms, ms)}, p99 ${figure(api, r.p99ms, ms)}`, cmd]);
  }
  if (runs.length === 0) rows.push(['control API GET /internal/devices', api.error ? `failed: ${api.error}` : figure(api, null), cmd]);
}
for (const which of ['headless', 'gui', 'copyq']) {
  const idle = read(`idle-${which}.json`);
  if (!idle) continue;
  if (idle.skipped || idle.error || idle.broken) {
    rows.push([`idle ${which}`, idle.skipped || idle.error || 'failed', `node bench/perf/idle.js ${which}`]);
    continue;
  }
  const kids = (idle.children || []).map((c) => `; child ${c.command}: ${c.rssMiB} MiB, ${c.wakeupsPerSecond}/s`).join('');
  const rss = figure(idle, idle.rssMiB, (v) => `${v} MiB`);
  const woke = figure(idle, idle.wakeupsPerSecond, (v) => `${v}`);
  rows.push([`idle ${which} (${idle.program})`, `RSS ${rss}, ${woke} wake-ups/s${kids}`, command(`node bench/perf/idle.js ${which}`, idle.idleSeconds)]);
}
for (const file of fs.readdirSync(dir).filter((f) => f.endsWith('.txt')).sort()) {
  const text = fs.readFileSync(path.join(dir, file), 'utf8').trim().split('\n').at(-1) || '';
  const script = `bench/${file.replace('__', '/').replace(/\.txt$/, '.sh')}`;
  rows.push([script, text || '—', script]);
}

console.log('| measure | median | command |');
console.log('|---|---|---|');
for (const r of rows) console.log(`| ${r.map((c) => String(c).replace(/\|/g, '\\|')).join(' | ')} |`);
