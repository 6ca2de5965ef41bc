#!/usr/bin/env node
// Prints the figures of one scripts/perf run as a Markdown table: the medians of every
// Google Benchmark and the measurements of bench/perf/.
// Usage: node bench/perf/summary.js <results dir>
'use strict';
const fs = require('node:fs');
const path = require('node:path');

const dir = process.argv[2];
const rows = [];
const read = (name) => {
  try {
    return JSON.parse(fs.readFileSync(path.join(dir, name), 'utf8'));
  } catch {
    return null;
  }
};
const fmt = (v, unit) => `${Number(v).toPrecision(3)} ${unit}`;

for (const file of fs.readdirSync(dir).filter((f) => f.endsWith('.json')).sort()) {
  const data = read(file);
  if (!data || !Array.isArray(data.benchmarks)) continue;
  const program = file.replace(/\.json$/, '');
  for (const b of data.benchmarks) {
    if (b.run_type === 'aggregate' && b.aggregate_name !== 'median') continue;
    const name = b.run_name || b.name;
    rows.push([`${program}: ${name}`, fmt(b.real_time, b.time_unit), `bench/${program} --benchmark_repetitions=5`]);
  }
}

const start = read('start-embedded.json');
if (start) rows.push(['start to embedded, bundled server', `${start.medianMs.toFixed(0)} ms`, 'node bench/perf/app-start-embedded.js 10']);
const relaunch = read('relaunch.json');
if (relaunch) {
  rows.push(['relaunch: kill to next server process', `${(relaunch.medianKillToProcessStartMs / 1000).toFixed(2)} s`, `node bench/reliability/server-kills.js ${relaunch.kills}`]);
  rows.push(['relaunch: kill to next embedded', `${(relaunch.medianKillToEmbeddedMs / 1000).toFixed(2)} s`, `node bench/reliability/server-kills.js ${relaunch.kills}`]);
}
const api = read('control-api.json');
if (api && api.runs) {
  for (const r of api.runs) {
    rows.push([`control API GET /internal/devices, ${r.connections} connections`, `${Math.round(r.requestsPerSecond)} req/s, p50 ${r.p50ms.toFixed(2)} ms, p99 ${r.p99ms.toFixed(2)} ms`, `node bench/perf/control-api.js ${api.seconds}`]);
  }
}
for (const which of ['headless', 'gui', 'copyq']) {
  const idle = read(`idle-${which}.json`);
  if (!idle) continue;
  if (idle.skipped || idle.error) {
    rows.push([`idle ${which}`, idle.skipped || idle.error, `node bench/perf/idle.js ${which}`]);
    continue;
  }
  const kids = idle.children.map((c) => `; child ${c.command}: ${c.rssMiB} MiB, ${c.wakeupsPerSecond}/s`).join('');
  rows.push([`idle ${which} (${idle.program})`, `RSS ${idle.rssMiB} MiB, ${idle.wakeupsPerSecond} wake-ups/s${kids}`, `node bench/perf/idle.js ${which} ${idle.idleSeconds}`]);
}
for (const file of fs.readdirSync(dir).filter((f) => f.endsWith('.txt')).sort()) {
  const text = fs.readFileSync(path.join(dir, file), 'utf8').trim().split('\n').at(-1) || '';
  const script = `bench/${file.replace('__', '/').replace(/\.txt$/, '.sh')}`;
  rows.push([script, text, script]);
}

console.log('| measure | median | command |');
console.log('|---|---|---|');
for (const r of rows) console.log(`| ${r.map((c) => String(c).replace(/\|/g, '\\|')).join(' | ')} |`);
