// A locked collection: its own program, since the collection cannot be unlocked again
// without a password prompt.
#include "ParvoxKit/Core/Keychain.h"
#include "SecretServiceProbe.h"

#include <gtest/gtest.h>

using namespace ParvoxKit;

TEST(KeychainLocked, LockedCollectionReadsAsEmptyAndKeepsItsItem)
{
    ASSERT_TRUE(SecretServiceProbe::defaultCollectionUnlocked());
    Keychain::save(QStringLiteral("abc"), Keychain::tokenAccount);
    ASSERT_EQ(Keychain::load(Keychain::tokenAccount), QStringLiteral("abc"));

    ASSERT_TRUE(SecretServiceProbe::lockDefaultCollection());

    EXPECT_EQ(Keychain::load(Keychain::tokenAccount), std::nullopt);
    // A read never prompts nor deletes: the item is still there, just out of reach.
    EXPECT_EQ(SecretServiceProbe::items(QString(Keychain::tokenAccount)).size(), 1);

    // A save into the locked collection fails quietly (no prompter on a test bus) and reads as empty.
    Keychain::save(QStringLiteral("def"), Keychain::pushKeyAccount);
    EXPECT_EQ(Keychain::load(Keychain::pushKeyAccount), std::nullopt);
}
