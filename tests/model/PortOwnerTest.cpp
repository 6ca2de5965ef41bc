// Who listens on the port, read from the kernel's socket tables, and the verdict on adoption.

#include "model/PortOwner.h"

#include <QTcpServer>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace ParvoxLead;

namespace {

// The column titles that open the kernel's table; the parser has to pass over them without taking
// them for a socket.
const char* kHeader = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

// One table line in which only the local address, the state and the user id vary. The first call
// fills the two texts together and the second the number.
QString row(const char* local, const char* state, int uid)
{
    return QStringLiteral("   0: %1 00000000:0000 %2 00000000:00000000 00:00000000 00000000  %3        0 12345 1 0000000000000000 100 0 0 10 0\n")
        .arg(QLatin1String(local), QLatin1String(state))
        .arg(uid);
}

TEST(PortOwnerTest, ListenersThatTakeLoopbackConnections)
{
    // 8787 is 0x2253.
    const struct {
        const char* name;
        const char* local;
        const char* state;
        bool counted;
    } cases[] = {
        {"127.0.0.1, listening", "0100007F:2253", "0A", true},
        {"any IPv4 address", "00000000:2253", "0A", true},
        {"any IPv6 address", "00000000000000000000000000000000:2253", "0A", true},
        {"IPv4-mapped loopback", "0000000000000000FFFF00000100007F:2253", "0A", true},
        {"lower-case hex", "0000000000000000ffff00000100007f:2253", "0A", true},
        {"another port", "0100007F:2254", "0A", false},
        {"an established connection", "0100007F:2253", "01", false},
        {"another loopback address", "0200007F:2253", "0A", false},
        {"IPv6 loopback only", "00000000000000000000000001000000:2253", "0A", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<uid_t> owners = PortOwner::listeners(QLatin1String(kHeader) + row(c.local, c.state, 1001), 8787);
        EXPECT_EQ(owners, c.counted ? QList<uid_t>{1001} : QList<uid_t>{});
    }
}

// The user's own listener comes first in the table and must not hide the second one, of user
// 65534. The malformed last line is skipped without losing the rows before it. An empty list gives
// its own verdict, distinct from a port held by the user.
TEST(PortOwnerTest, OneForeignListenerIsEnoughToRefuse)
{
    const QString table = QLatin1String(kHeader) + row("0100007F:2253", "0A", 1000) + row("00000000:2253", "0A", 65534)
        + QStringLiteral("garbage line\n");
    const QList<uid_t> owners = PortOwner::listeners(table, 8787);
    EXPECT_EQ(owners, (QList<uid_t>{1000, 65534}));
    EXPECT_EQ(PortOwner::judge(owners, 1000), PortOwner::Verdict::foreign);
    EXPECT_EQ(PortOwner::judge({1000, 1000}, 1000), PortOwner::Verdict::own);
    EXPECT_EQ(PortOwner::judge({}, 1000), PortOwner::Verdict::none);
    EXPECT_TRUE(PortOwner::refusal(PortOwner::Verdict::foreign, 8787).contains(QLatin1String("8787")));
}

TEST(PortOwnerTest, OwnListenerInTheLiveTables)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    EXPECT_EQ(PortOwner::check(server.serverPort()), PortOwner::Verdict::own);
    // Kept before closing, because a closed server reports port 0.
    const quint16 port = server.serverPort();
    server.close();
    EXPECT_EQ(PortOwner::check(port), PortOwner::Verdict::none);
}

} // namespace
