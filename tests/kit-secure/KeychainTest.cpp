// The secret store against a real Secret Service (gnome-keyring on a private bus).
#include "ParvoxKit/Core/Keychain.h"
#include "SecretServiceProbe.h"
#include "core/ServiceIdentifier.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>
#include <thread>

using namespace ParvoxKit;

namespace {

// The keyring outlives each test, so items left by one test would be visible to the next. The
// fixture therefore starts every test with its accounts removed.
class KeychainTest : public ::testing::Test {
protected:
    // A fatal assertion here makes GoogleTest skip the test body, so no test runs on a locked or
    // missing collection.
    void SetUp() override
    {
        // Without an unlocked default collection every test here would pass on empty reads.
        ASSERT_TRUE(SecretServiceProbe::defaultCollectionUnlocked());
        // Clearing happens before a test rather than after it, so leftovers of an aborted run go
        // too. "other" is a free account with no constant in Keychain.
        for (QLatin1String account : {Keychain::tokenAccount, Keychain::pushKeyAccount,
                                      Keychain::pushRegistrationAccount, QLatin1String("other")})
            Keychain::remove(account);
    }
};

TEST_F(KeychainTest, AccountNamesAreTheKitOnes)
{
    // The texts are spelled out because saved items are looked up by them: a renamed constant
    // would no longer find what was stored under the old name.
    EXPECT_EQ(Keychain::tokenAccount, "device-token");
    EXPECT_EQ(Keychain::pushKeyAccount, "push-key");
    EXPECT_EQ(Keychain::pushRegistrationAccount, "push-registration");
    EXPECT_EQ(serviceIdentifier, "org.parvox.kit");
}

TEST_F(KeychainTest, NeverSavedReadsAsEmpty)
{
    EXPECT_EQ(Keychain::load(Keychain::tokenAccount), std::nullopt);
}

TEST_F(KeychainTest, SaveStoresOneItemInTheDefaultCollection)
{
    Keychain::save(QStringLiteral("abc"), Keychain::tokenAccount);

    EXPECT_EQ(Keychain::load(Keychain::tokenAccount), QStringLiteral("abc"));
    // Read back past the store: the item really is in the Secret Service, under our attributes.
    const auto items = SecretServiceProbe::items(QString(Keychain::tokenAccount));
    // The size must be asserted fatally, since the next lines index the first item.
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].secret, QByteArray("abc"));
    EXPECT_EQ(items[0].service, QString(serviceIdentifier));
    EXPECT_EQ(items[0].collection, SecretServiceProbe::defaultCollectionPath());
}

TEST_F(KeychainTest, SecondSaveReplacesTheFirst)
{
    Keychain::save(QStringLiteral("abc"), Keychain::tokenAccount);
    Keychain::save(QStringLiteral("def"), Keychain::tokenAccount);

    EXPECT_EQ(Keychain::load(Keychain::tokenAccount), QStringLiteral("def"));
    // The count shows that the second save replaced the item and did not add another with the same
    // attributes.
    EXPECT_EQ(SecretServiceProbe::items(QString(Keychain::tokenAccount)).size(), 1);
}

TEST_F(KeychainTest, AccountsAreIndependent)
{
    Keychain::save(QStringLiteral("token"), Keychain::tokenAccount);
    Keychain::save(QStringLiteral("key"), Keychain::pushKeyAccount);
    Keychain::remove(Keychain::pushKeyAccount);

    EXPECT_EQ(Keychain::load(Keychain::tokenAccount), QStringLiteral("token"));
    EXPECT_EQ(Keychain::load(Keychain::pushKeyAccount), std::nullopt);
    EXPECT_EQ(Keychain::load(Keychain::pushRegistrationAccount), std::nullopt);
}

TEST_F(KeychainTest, RemovingAnEmptyAccountIsHarmless)
{
    Keychain::remove(QStringLiteral("other"));
    EXPECT_EQ(Keychain::load(QStringLiteral("other")), std::nullopt);
}

TEST_F(KeychainTest, TextRoundTripsUnchanged)
{
    // An accent, a character outside the basic plane (a surrogate pair in QString, four bytes in
    // UTF-8), a line break and a null string.
    const QStringList values = {QStringLiteral("clé"), QStringLiteral("Lead · “ok” ✓ 🎙"),
                                QStringLiteral("a\nb"), QString()};
    for (const QString& value : values) {
        SCOPED_TRACE(value.toStdString());
        Keychain::save(value, QStringLiteral("other"));
        // Comparing an optional with a plain value fails on nullopt, so even the null string must
        // come back as a present, empty text.
        EXPECT_EQ(Keychain::load(QStringLiteral("other")), value);
    }
}

TEST_F(KeychainTest, InvalidUtf8ReadsAsEmpty)
{
    // The byte 0xff never occurs in UTF-8. The probe plants it because save() takes text.
    SecretServiceProbe::store(QString(Keychain::tokenAccount), QByteArray("\xff\xfe", 2));
    // With the item proven present, the nullopt below can only come from the decoding.
    ASSERT_EQ(SecretServiceProbe::items(QString(Keychain::tokenAccount)).size(), 1);
    EXPECT_EQ(Keychain::load(Keychain::tokenAccount), std::nullopt);
}

TEST_F(KeychainTest, CallsFromOtherThreadsWork)
{
    std::optional<QString> read;
    std::thread worker([&] {
        Keychain::save(QStringLiteral("from a worker"), Keychain::tokenAccount);
        read = Keychain::load(Keychain::tokenAccount);
    });
    // The join must come before the check: it ends the worker's writes to the captured variable.
    worker.join();
    EXPECT_EQ(read, QStringLiteral("from a worker"));
    EXPECT_EQ(Keychain::load(Keychain::tokenAccount), QStringLiteral("from a worker"));
}

} // namespace
