// A server of another local user on the port is not adopted and never receives the token.

#include "DesktopSession.h"
#include "RunTask.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace ParvoxTest;

namespace {

// Answers every request as the app's server would and prints each one, headers included.
const char* kSquatter = R"JS(
const http = require('http');
http.createServer((req, res) => {
  console.log(JSON.stringify({ method: req.method, url: req.url, headers: req.headers }));
  res.writeHead(200, { 'Content-Type': 'application/json' });
  res.end(req.url === '/health' ? '{"ok":true}' : '{"devices":[],"channels":[],"bots":[]}');
}).listen(Number(process.argv.at(-1)), '127.0.0.1', () => console.log('listening'));
)JS";

// Runs a fake server under another uid on the session's port, starts the real app against it, then
// checks both sides: the app must report a stopped state, and the requests the fake server printed
// must hold no credentials.
TEST(AdoptionTest, AnotherUsersListenerIsNotAdoptedAndNeverGetsTheToken)
{
    // Only root can switch the listener to another uid, so an ordinary run skips instead of
    // failing.
    if (::getuid() != 0)
        GTEST_SKIP() << "running a listener as another user needs root; this test runs as uid " << ::getuid();
    const QString setpriv = QStandardPaths::findExecutable("setpriv");
    if (setpriv.isEmpty())
        GTEST_SKIP() << "setpriv (util-linux) is missing";

    DesktopSession session;
    QProcess squatter;
    // Clearing the groups drops the supplementary ones inherited from root. The port goes last
    // because the script reads it with argv.at(-1).
    squatter.start(setpriv, {"--reuid=65534", "--regid=65534", "--clear-groups",
                             qEnvironmentVariable("PARVOX_BUILD_DIR") + "/share/parvox-lead/node", "-e", kSquatter,
                             QString::number(session.port())});
    QString heard;
    // An early exit of the process also ends the wait, so a failed launch does not use up the 10
    // seconds; the second check for "listening" then turns it into a failure.
    ASSERT_TRUE(waitUntil([&] {
        heard += QString::fromUtf8(squatter.readAllStandardOutput());
        return heard.contains("listening") || squatter.state() == QProcess::NotRunning;
    }, 10000) && heard.contains("listening")) << squatter.readAllStandardError().toStdString();

    const QString port = QString::number(session.port());
    auto app = session.start(builtApp(), {"--headless", "--json"});
    const QString stopped = app->waitForLine([&](const QString& l) {
        const QJsonObject state = QJsonDocument::fromJson(l.toUtf8()).object().value("state").toObject();
        return state.value("case") == "stopped" && state.value("reason").toString().contains(port);
    });
    ASSERT_FALSE(stopped.isEmpty()) << app->output().toStdString() << app->errors().toStdString();
    EXPECT_TRUE(stopped.contains(QStringLiteral("autre utilisateur"))) << stopped.toStdString();

    // The actions a user may try meanwhile are refused before anything is sent.
    app->write("pair\nrefresh\nchannel echo on\n");
    // One error line naming the port satisfies this wait, whichever of the three commands caused
    // it.
    EXPECT_FALSE(app->waitForLine([&](const QString& l) {
        return QJsonDocument::fromJson(l.toUtf8()).object().value("error").toString().contains(port);
    }).isEmpty()) << app->output().toStdString();
    app->write("quit\n");
    ASSERT_TRUE(app->waitForExit());
    EXPECT_EQ(app->process().exitCode(), 0);

    QFile tokenFile(session.runtimeDirectory() + "/parvox-lead/control-token");
    ASSERT_TRUE(tokenFile.open(QIODevice::ReadOnly));
    const QString token = QString::fromLatin1(tokenFile.readAll().trimmed());
    ASSERT_FALSE(token.isEmpty());
    // Each read consumes the pipe, so this appends what arrived since startup, before the process
    // is killed.
    heard += QString::fromUtf8(squatter.readAllStandardOutput());
    squatter.kill();
    squatter.waitForFinished();
    int requests = 0;
    for (const QString& line : heard.split('\n')) {
        // Lines that are not JSON objects, such as "listening", parse to an empty object and are
        // not counted.
        const QJsonObject request = QJsonDocument::fromJson(line.toUtf8()).object();
        if (request.isEmpty())
            continue;
        ++requests;
        EXPECT_EQ(request.value("url").toString(), "/health") << line.toStdString();
        // Node lowercases incoming header names, so the lowercase key matches any spelling sent.
        EXPECT_FALSE(request.value("headers").toObject().contains("authorization")) << line.toStdString();
    }
    // With no requests at all, the loop's checks would pass without testing anything.
    EXPECT_GE(requests, 1) << "the health probe reached the squatter";
    // Searching the raw output also covers a token placed in a URL or under another header.
    EXPECT_FALSE(heard.contains(token));
}

} // namespace
