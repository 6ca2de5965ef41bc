// No Secret Service on the bus (the bus address leads nowhere): reads are empty, writes are
// dropped, and nothing lands anywhere else.
#include "ParvoxKit/Core/Keychain.h"
#include "TestEnvironment.h"

#include <QDirIterator>
#include <gtest/gtest.h>

using namespace ParvoxKit;

TEST(KeychainNoService, ReadsAsEmptyAndWritesNothingElsewhere)
{
    ParvoxTest::TempHome home;
    home.setEnv("DBUS_SESSION_BUS_ADDRESS", QByteArray("unix:path=") + home.path().toUtf8() + "/no-bus");

    Keychain::save(QStringLiteral("abc"), Keychain::tokenAccount);
    EXPECT_EQ(Keychain::load(Keychain::tokenAccount), std::nullopt);
    Keychain::remove(Keychain::tokenAccount);

    // No clear-text fallback: the home holds the empty directories it started with, nothing more.
    QDirIterator files(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    QStringList written;
    while (files.hasNext())
        written += files.next();
    EXPECT_TRUE(written.isEmpty()) << written.join(u' ').toStdString();
}
