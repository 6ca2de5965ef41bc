// Under systemd (Type=notify): READY=1 once the server is active, STATUS= with the French state
// text at each change, STOPPING=1 at the end, on the NOTIFY_SOCKET the test listens on.

#include "DesktopSession.h"
#include "FakeBundle.h"
#include "RunTask.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace ParvoxTest;

namespace {

// Plays systemd's end of the notification protocol: a Unix datagram socket, where each recv
// returns one whole message. It is non-blocking, so draining it never stalls the test.
class NotifySocket {
public:
    explicit NotifySocket(const QString& path) : m_path(path)
    {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const QByteArray bytes = QFile::encodeName(path);
        // The copy is limited to one byte less than sun_path, and the structure starts zeroed, so
        // the path stays null-terminated.
        std::memcpy(address.sun_path, bytes.constData(), size_t(qMin<qsizetype>(bytes.size(), sizeof address.sun_path - 1)));
        m_bound = ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~NotifySocket() { ::close(m_fd); }

    bool bound() const { return m_bound; }

    // Every datagram so far, in order.
    QStringList messages()
    {
        char buffer[4096];
        ssize_t n;
        // Stops when recv returns -1 because nothing is waiting. Messages are added to those
        // already read, so none is lost between calls.
        while ((n = ::recv(m_fd, buffer, sizeof buffer, 0)) > 0)
            m_messages.append(QString::fromUtf8(buffer, int(n)));
        return m_messages;
    }

    bool waitFor(const QString& text, int ms = 20000)
    {
        // Searches everything received since the start, so a message that came before the call
        // counts as well.
        return waitUntil([&] { return messages().join('\n').contains(text); }, ms);
    }

private:
    QString m_path;
    int m_fd = -1;
    bool m_bound = false;
    QStringList m_messages;
};

TEST(ServiceTest, TellsSystemdWhenReadyItsStateAndWhenStopping)
{
    FakeBundle bundle;
    DesktopSession session;
    QTemporaryDir dir;
    NotifySocket socket(dir.path() + "/notify");
    // The socket must be bound before the app starts, or its first notifications would have
    // nowhere to go.
    ASSERT_TRUE(socket.bound());
    QProcessEnvironment environment = session.environment();
    // Added after environment() has run, since that function removes any NOTIFY_SOCKET inherited
    // from the caller.
    environment.insert("NOTIFY_SOCKET", dir.path() + "/notify");
    auto app = session.start(bundle.install(builtApp()), {"--headless"}, environment);

    ASSERT_TRUE(socket.waitFor("READY=1")) << socket.messages().join(" | ").toStdString() << app->errors().toStdString();
    const QStringList messages = socket.messages();
    EXPECT_EQ(messages.first(), QStringLiteral("STATUS=Démarrage…"));
    // contains() on the list compares whole messages, so READY=1 and the active state must arrive
    // in the same datagram.
    EXPECT_TRUE(messages.contains(QStringLiteral("READY=1\nSTATUS=Serveur intégré actif"))) << messages.join(" | ").toStdString();
    EXPECT_EQ(messages.join('\n').count("READY=1"), 1);

    app->write("quit\n");
    EXPECT_TRUE(socket.waitFor("STOPPING=1"));
    ASSERT_TRUE(app->waitForExit());
    EXPECT_EQ(app->process().exitCode(), 0);
    const QList<QStringList> launches = bundle.launches();
    ASSERT_EQ(launches.size(), 1);
    // The recorded launch lists the server's environment as "env:" lines; the variable must not be
    // passed on, or the child could notify systemd too.
    for (const QString& line : launches.first())
        EXPECT_FALSE(line.startsWith("env:NOTIFY_SOCKET=")) << "the server is not the service's main process";
}

} // namespace
