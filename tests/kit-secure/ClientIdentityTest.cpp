// Each named client has its own entries in a real Secret Service, and the entries clients shared
// before they had names go to the client that wrote them.
#include "ParvoxKit/Core/ClientIdentity.h"
#include "ParvoxKit/Core/Keychain.h"
#include "ParvoxKit/Core/PushRelay.h"
#include "SecretServiceProbe.h"
#include "TestEnvironment.h"

#include "QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <gtest/gtest.h>

using namespace ParvoxKit;

namespace {

// The kinds of entry a client keeps; set-up and the checks after a move go through all of them.
const QList<QLatin1String> accounts = {Keychain::tokenAccount, Keychain::pushKeyAccount, Keychain::pushRegistrationAccount};
// The empty string stands for no client name, which selects the shared entries.
const QList<QString> clients = {QString(), ClientIdentity::parvox, ClientIdentity::parvoxTalk};

// The current client is process-wide state: Keychain calls take no client and follow the last
// ClientIdentity::name. Each test therefore has to name a client before touching entries, and the
// tear-down puts the unnamed state back for the next test.
class ClientIdentityTest : public ::testing::Test {
protected:
    // Clears what earlier tests or cases left in the Secret Service. The unnamed client comes
    // first, so the shared entries are gone before a client that could take them over is named.
    void SetUp() override
    {
        ASSERT_TRUE(SecretServiceProbe::defaultCollectionUnlocked());
        for (const QString& client : clients) {
            ClientIdentity::name(client);
            for (QLatin1String account : accounts)
                Keychain::remove(account);
        }
    }
    void TearDown() override { ClientIdentity::name({}); }

    // What clients before names left behind: one set of entries for every client.
    void writeSharedEntries()
    {
        // Leaves no client named on return, so a caller must name one again before it reads that
        // client's entries.
        ClientIdentity::name({});
        Keychain::save(QStringLiteral("shared-token"), Keychain::tokenAccount);
        Keychain::save(QStringLiteral("shared-key"), Keychain::pushKeyAccount);
        Keychain::save(QStringLiteral(R"({"id":"reg-0","secret":"s0"})"), Keychain::pushRegistrationAccount);
    }

    // More than a plain read: it leaves the given client current, and later Keychain calls in the
    // tests rely on that. For the client that owns the shared entries, it is also the call that
    // makes them move.
    std::optional<QString> tokenOf(const QString& client)
    {
        ClientIdentity::name(client);
        return Keychain::load(Keychain::tokenAccount);
    }

    ParvoxTest::TempHome home;
};

TEST_F(ClientIdentityTest, TwoClientsKeepTwoSetsOfEntries)
{
    ClientIdentity::name(ClientIdentity::parvox);
    Keychain::save(QStringLiteral("cli-token"), Keychain::tokenAccount);
    QSettings settings;
    // The relay key goes into the keychain under the client named at that moment, which is why
    // each configure call follows its own name call.
    PushRelay::configure(settings, QStringLiteral("https://relay.example"), QStringLiteral("cli-key"));
    ClientIdentity::name(ClientIdentity::parvoxTalk);
    Keychain::save(QStringLiteral("talk-token"), Keychain::tokenAccount);
    PushRelay::configure(settings, QStringLiteral("https://relay.example"), QStringLiteral("talk-key"));

    EXPECT_EQ(tokenOf(ClientIdentity::parvox), QStringLiteral("cli-token"));
    EXPECT_EQ(Keychain::load(Keychain::pushKeyAccount), QStringLiteral("cli-key"));
    EXPECT_EQ(tokenOf(ClientIdentity::parvoxTalk), QStringLiteral("talk-token"));
    EXPECT_EQ(Keychain::load(Keychain::pushKeyAccount), QStringLiteral("talk-key"));
    EXPECT_EQ(tokenOf({}), std::nullopt) << "nothing under the shared names";

    // The items carry the client in their account name, under the kit's one service.
    EXPECT_EQ(SecretServiceProbe::items(QStringLiteral("parvox/device-token")).size(), 1);
    EXPECT_EQ(SecretServiceProbe::items(QStringLiteral("parvox-talk/device-token")).size(), 1);

    // Forgetting one client's pairing leaves the other's.
    ClientIdentity::name(ClientIdentity::parvox);
    Keychain::remove(Keychain::tokenAccount);
    EXPECT_EQ(tokenOf(ClientIdentity::parvoxTalk), QStringLiteral("talk-token"));
}

// Who paired, as each client's own settings tell it; the shared entries go to that one alone.
TEST_F(ClientIdentityTest, SharedEntriesMoveOnceToTheClientThatWroteThem)
{
    // The three flags describe what the clients left on disk; owner is the client that must
    // receive the shared entries as a result.
    struct Case {
        const char* what;
        bool talkServer;
        bool cliServer;
        bool cliTokenFile;
        QString owner;
    };
    // A stored server marks a client as paired. When both are, parvox gets the entries, unless its
    // token file exists: its token is then in that file, so the shared one must be parvox-talk's.
    // With no sign of either, parvox gets them.
    const QList<Case> cases = {
        {"only parvox-talk paired", true, false, false, ClientIdentity::parvoxTalk},
        {"only parvox paired", false, true, false, ClientIdentity::parvox},
        {"both paired: parvox came first", true, true, false, ClientIdentity::parvox},
        {"parvox keeps its token in its file", true, true, true, ClientIdentity::parvoxTalk},
        {"no settings at all", false, false, false, ClientIdentity::parvox},
    };
    const QString cliTokenFile = home.configHome() + QStringLiteral("/parvox/device-token");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Called by hand because all the cases run in one test, and the entries moved by the
        // previous case would otherwise still be there.
        SetUp();
        QSettings talk(QStringLiteral("parvox-lead"), QStringLiteral("parvox-talk"));
        QSettings cli(QStringLiteral("parvox"), QStringLiteral("parvox-cli"));
        for (QSettings* settings : {&talk, &cli})
            settings->remove(QStringLiteral("server"));
        if (c.talkServer)
            talk.setValue(QStringLiteral("server"), QStringLiteral("https://mac.example:8443"));
        if (c.cliServer)
            cli.setValue(QStringLiteral("server"), QStringLiteral("https://mac.example:8443"));
        talk.sync();
        cli.sync();
        // Removed in every turn, so the case alone decides whether the file exists.
        QFile::remove(cliTokenFile);
        if (c.cliTokenFile) {
            QDir().mkpath(home.configHome() + QStringLiteral("/parvox"));
            // Opening for writing creates the file, which stays empty: its presence is enough to
            // settle the case.
            QFile file(cliTokenFile);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        writeSharedEntries();

        const QString other = c.owner == ClientIdentity::parvox ? QString(ClientIdentity::parvoxTalk)
                                                                : QString(ClientIdentity::parvox);
        // The other client, even first, leaves them alone and has none.
        EXPECT_EQ(tokenOf(other), std::nullopt);
        // Checked before the owner's first read, as that read empties the shared entries.
        EXPECT_EQ(tokenOf({}), QStringLiteral("shared-token"));

        EXPECT_EQ(tokenOf(c.owner), QStringLiteral("shared-token"));
        // No name call is needed here or on the next line, since tokenOf left the owner current.
        // The key and the registration must have moved along with the token.
        EXPECT_EQ(Keychain::load(Keychain::pushKeyAccount), QStringLiteral("shared-key"));
        EXPECT_EQ(PushRelay::registration(), (PushRelay::Registration{"reg-0", "s0"}));
        ClientIdentity::name({});
        for (QLatin1String account : accounts)
            EXPECT_EQ(Keychain::load(account), std::nullopt) << "moved, not copied: " << account.data();
        // Asked once more after the move, to show that the other client cannot see entries now
        // held by the owner.
        EXPECT_EQ(tokenOf(other), std::nullopt);
    }
}

// The takeover is decided entry by entry. The token saved here stays, while the push key, which
// this client does not have, comes from the shared set.
TEST_F(ClientIdentityTest, AnEntryOfItsOwnWinsOverTheSharedOne)
{
    ClientIdentity::name(ClientIdentity::parvox);
    // Saved while no shared entries exist, so nothing can move yet and the two tokens meet only at
    // the read below.
    Keychain::save(QStringLiteral("paired-again"), Keychain::tokenAccount);
    writeSharedEntries();

    EXPECT_EQ(tokenOf(ClientIdentity::parvox), QStringLiteral("paired-again"));
    EXPECT_EQ(Keychain::load(Keychain::pushKeyAccount), QStringLiteral("shared-key"));
    EXPECT_EQ(tokenOf({}), std::nullopt) << "the stale shared token is gone";
}

// A client name outside the two known ones finds nothing and moves nothing, even with no settings
// to say who paired.
TEST_F(ClientIdentityTest, AnotherClientNeverTakesTheSharedEntries)
{
    writeSharedEntries();
    EXPECT_EQ(tokenOf(QStringLiteral("parvox-gallery")), std::nullopt);
    EXPECT_EQ(tokenOf({}), QStringLiteral("shared-token"));
}

} // namespace
