#!/usr/bin/env node
// Slow and broken clients on 127.0.0.1:<port> for a bounded time: headers trickled a byte at a
// time, bodies trickled after complete headers, connections opened and left silent, and raw
// garbage instead of a request line. Each kind keeps `per` connections open, reopening
// each one the server closes, until the time is up. Prints one JSON summary.
// Usage: node bench/reliability/slow-clients.js <port> [seconds=30] [per=10]
'use strict';
const net = require('node:net');

const port = Number(process.argv[2]);
const seconds = Number(process.argv[3] || 30);
const per = Number(process.argv[4] || 10);
const endAt = Date.now() + seconds * 1000;
const stats = {};
const sockets = new Set();

function kind(name, open) {
  stats[name] = { opened: 0, answered: {}, closedByServer: 0, errors: 0 };
  const one = () => {
    if (Date.now() >= endAt) return;
    const s = net.connect({ host: '127.0.0.1', port });
    sockets.add(s);
    stats[name].opened++;
    let answer = '';
    let timer = null;
    s.on('data', (c) => {
      answer += c;
    });
    s.on('error', () => stats[name].errors++);
    s.on('close', () => {
      clearInterval(timer);
      sockets.delete(s);
      const m = /^HTTP\/1\.1 (\d{3})/.exec(answer);
      if (m) stats[name].answered[m[1]] = (stats[name].answered[m[1]] || 0) + 1;
      if (Date.now() < endAt) {
        stats[name].closedByServer++;
        setTimeout(one, 100);
      }
    });
    s.on('connect', () => {
      timer = open(s);
    });
  };
  for (let i = 0; i < per; i++) one();
}

function trickle(s, text, everyMs) {
  let i = 0;
  return setInterval(() => {
    if (i < text.length && s.writable) s.write(text[i++]);
  }, everyMs);
}

kind('slow headers', (s) => trickle(s, `GET /health HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nX-Pad: ${'a'.repeat(400)}\r\n\r\n`, 200));
kind('slow body', (s) => {
  s.write(`PUT /internal/channels HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nAuthorization: Bearer ${process.env.PARVOX_CONTROL_TOKEN || 'x'}\r\nContent-Type: application/json\r\nContent-Length: 4000\r\n\r\n`);
  return trickle(s, '{"channels":['.padEnd(4000, ' '), 250);
});
kind('silent', () => null);
kind('garbage', (s) => {
  s.write('\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03 not http at all\r\n\r\n');
  return null;
});

setTimeout(() => {
  for (const s of sockets) s.destroy();
  console.log(JSON.stringify({ slowClients: stats }));
}, seconds * 1000 + 200);
