#include "core/TcpNoDelay.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

bool noDelay(const QTcpSocket& socket)
{
    int value = 0;
    socklen_t size = sizeof value;
    ::getsockopt(int(socket.socketDescriptor()), IPPROTO_TCP, TCP_NODELAY, &value, &size);
    return value != 0;
}

} // namespace

// Qt's sockets keep Nagle on; the kit turns it off on the connections to the server it is about
// to send a large body to, and leaves every other connection as it was.
TEST(TcpNoDelay, SetOnTheConnectionsToThatPortAlone)
{
    QTcpServer target, other;
    ASSERT_TRUE(target.listen(QHostAddress::LocalHost));
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost));
    QTcpSocket first, second, elsewhere;
    first.connectToHost(QHostAddress::LocalHost, target.serverPort());
    second.connectToHost(QHostAddress::LocalHost, target.serverPort());
    elsewhere.connectToHost(QHostAddress::LocalHost, other.serverPort());
    for (QTcpSocket* socket : {&first, &second, &elsewhere})
        ASSERT_TRUE(socket->waitForConnected(5000));
    ASSERT_FALSE(noDelay(first));

    // The server side of each connection is this process's too: its peer port is the client's.
    EXPECT_EQ(ParvoxKit::TcpNoDelay::towards(target.serverPort()), 2);
    EXPECT_TRUE(noDelay(first));
    EXPECT_TRUE(noDelay(second));
    EXPECT_FALSE(noDelay(elsewhere));
}
