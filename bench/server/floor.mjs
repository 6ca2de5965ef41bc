// The floor: a bare node:http server that replays recorded answers verbatim, so the
// difference to the real server is its own work, not Node's HTTP stack or the bytes sent.
// Answers are keyed "METHOD path" and set with PUT /__answer (from the bench only).
// Usage: node floor.mjs <port>
import http from 'node:http';

const port = Number(process.argv[2]);
const answers = new Map();
const missing = Buffer.from('{"error":{"message":"no recorded answer"}}');

const server = http.createServer((req, res) => {
  if (req.method === 'PUT' && req.url === '/__answer') {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const a = JSON.parse(Buffer.concat(chunks).toString('utf8'));
      answers.set(a.key, { status: a.status, headers: a.headers, body: Buffer.from(a.body, 'base64') });
      res.writeHead(204).end();
    });
    return;
  }
  const a = answers.get(`${req.method} ${req.url}`);
  if (!a) {
    res.writeHead(404, { 'Content-Type': 'application/json' }).end(missing);
    return;
  }
  res.writeHead(a.status, a.headers).end(a.body);
});

server.listen(port, '127.0.0.1', () => console.log(`floor listening ${port}`));
process.on('SIGTERM', () => process.exit(0));
