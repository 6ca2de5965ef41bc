/*
 * Builds a throwaway bundle on disk whose `node` is a shell script, and reads back what happened
 * to it from plain files. The constructor writes the server script, Info.json and that `node`;
 * install() then puts a program beside them, before the program is started. Each launch appends to
 * `launches` and may hand over to the real node, whose server appends to `terminations` on
 * SIGTERM. The test and these processes thus meet in the temporary directory alone.
 */
#include "FakeBundle.h"

#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTcpServer>

namespace ParvoxTest {

namespace {

// Written to server/src/main.ts, so four levels up from __dirname (src, server, parvox-lead,
// share) is the bundle's root, where terminations() looks; moving main.ts or resources() breaks
// that count. Routes match on the URL, whatever the method. With a negative delay nothing listens,
// and the idle interval keeps the process alive.
const char* kFakeServer = R"JS(
const http = require('http');
const fs = require('fs');
const port = Number(process.env.PARVOX_PORT || 8787);
console.log('fake server up');
console.error('fake server stderr');
const json = (res, status, body) => { res.writeHead(status, {'Content-Type': 'application/json'}); res.end(JSON.stringify(body)); };
// A server that is slow to come up: importing old data for a while, or not even listening yet.
const importUntil = Date.now() + Number(process.env.PARVOX_FAKE_IMPORT_MS || 0);
const listenAfterMs = Number(process.env.PARVOX_FAKE_LISTEN_AFTER_MS || 0);
const server = http.createServer((req, res) => {
  if (req.url === '/health' && Date.now() < importUntil) return json(res, 503, {ok: false, importing: true});
  if (req.url === '/health') return json(res, 200, {ok: true});
  if (req.url === '/internal/devices') return json(res, 200, {devices: []});
  if (req.url === '/internal/channels') return json(res, 200, {channels: []});
  if (req.url === '/internal/zeld-bots') return json(res, 200, {bots: [{name: 'echo', specialty: 'Répète.', paused: false}]});
  if (req.url === '/internal/pairing-code') return json(res, 200, {code: 'FAKE42', url: 'parvox://pair?u=' + encodeURIComponent(process.env.PARVOX_PUBLIC_URL || 'https://x.invalid') + '&s=s', expires: new Date(Date.now() + 300000).toISOString()});
  json(res, 404, {error: {message: 'Introuvable.'}});
});
// FAKE_LISTEN_DELAY_MS (or PARVOX_FAKE_LISTEN_AFTER_MS): listen that late (never when negative); FAKE_ANNOUNCE=1: say "ready" on
// PARVOX_READY_FD at that moment, as the real server does once it listens.
const delay = Number(process.env.FAKE_LISTEN_DELAY_MS || listenAfterMs);
const announce = () => {
  if (process.env.FAKE_ANNOUNCE !== '1') return;
  const fd = Number(process.env.PARVOX_READY_FD);
  fs.writeSync(fd, 'ready\n');
  fs.closeSync(fd);
};
setTimeout(() => delay < 0 ? announce() : server.listen(port, '127.0.0.1', announce), Math.max(delay, 0));
if (delay < 0) setInterval(() => {}, 1000);
process.on('SIGTERM', () => { fs.appendFileSync(__dirname + '/../../../../terminations', 'x'); process.exit(0); });
)JS";

} // namespace

FakeBundle::FakeBundle(Node node, QJsonObject info)
{
    const QString res = resources();
    QDir().mkpath(res + QStringLiteral("/server/src"));
    QDir().mkpath(m_dir.path() + QStringLiteral("/bin"));
    QFile server(res + QStringLiteral("/server/src/main.ts"));
    if (server.open(QIODevice::WriteOnly))
        server.write(kFakeServer);
    server.close();
    QFile infoFile(res + QStringLiteral("/Info.json"));
    if (infoFile.open(QIODevice::WriteOnly))
        infoFile.write(QJsonDocument(info).toJson());
    infoFile.close();

    // The server script and Info.json are already there: such a bundle lacks its runtime and
    // nothing else.
    if (node == Node::absent)
        return;
    // The bundled runtime: a node found on PATH may be any version, or none.
    const QString realNode = QStringLiteral(PARVOX_NODE_EXECUTABLE);
    const QString record = m_dir.path() + QStringLiteral("/launches");
    QByteArray script = "{ echo '--- launch'; for a in \"$@\"; do echo \"arg:$a\"; done; echo \"cwd:$(pwd)\"; "
                        "env | sed 's/^/env:/'; } >> '" + record.toUtf8() + "'\n";
    // Both kinds record the launch first. exec replaces the shell by node in the same process, so
    // a SIGTERM sent to the launched pid reaches the server's handler.
    if (node == Node::exiting)
        script += "echo 'fake node exits'\nexit 3\n";
    else
        script += "exec '" + realNode.toUtf8() + "' \"$@\"\n";
    writeScript(res, QStringLiteral("node"), script);
}

QString FakeBundle::install(const QString& executable) const
{
    const QString target = m_dir.path() + QStringLiteral("/bin/") + QFileInfo(executable).fileName();
    // QFile::copy refuses to overwrite, so an earlier install of the same name has to go first.
    QFile::remove(target);
    QFile::copy(executable, target);
    QFile(target).setPermissions(QFile(executable).permissions());
    // What a program loads from beside its bin/ (parvox-lead's window module) comes along.
    const QString lib = m_dir.path() + QStringLiteral("/lib");
    if (!QFileInfo::exists(lib))
        QFile::link(QFileInfo(executable).absoluteDir().absoluteFilePath(QStringLiteral("../lib")), lib);
    return target;
}

QList<QStringList> FakeBundle::launches() const
{
    QFile file(m_dir.path() + QStringLiteral("/launches"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QStringList> out;
    // Lines before the first marker are dropped, and so is the empty piece after the last newline:
    // a marker, "arg:a" and "cwd:/d" give one entry of two lines.
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        if (line == QLatin1String("--- launch"))
            out.append(QStringList{});
        else if (!out.isEmpty() && !line.isEmpty())
            out.last().append(line);
    }
    return out;
}

int FakeBundle::terminations() const
{
    QFile file(m_dir.path() + QStringLiteral("/terminations"));
    // One byte is appended per SIGTERM, so the size is the count; no file means none yet.
    return file.open(QIODevice::ReadOnly) ? int(file.readAll().size()) : 0;
}

quint16 FakeBundle::freePort()
{
    QTcpServer probe;
    // Port 0 lets the system pick; the probe closes on return, which frees the number for the
    // server.
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace ParvoxTest
