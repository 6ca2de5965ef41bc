/*
 * Checks the login item against real desktop entry files inside a temporary home. The tests write
 * an entry or let registerItem() write it, then compare the file on disk with what isEnabled()
 * reports. Registration and removal return nullopt on success and a description on failure. An
 * entry counts as enabled only if its main group starts this very executable and does not hide it.
 */
#include "model/XdgLoginItem.h"

#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace ParvoxLead;

namespace {

// A file that cannot be opened reads as empty, so comparisons with expected content fail instead
// of stopping the test.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the missing parent directories and replaces earlier content. The fatal assertion leaves
// only this helper, not the calling test.
void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// The icon differs from the one registerItem() writes, so entries built here also show that
// recognition does not depend on it. The extra lines land in the main group.
QByteArray entryFor(const QByteArray& exec, const QByteArray& extra = {})
{
    return "[Desktop Entry]\nType=Application\nName=ParvoxLead\nExec=" + exec + "\nIcon=parvox-lead\n" + extra;
}

class XdgLoginItemTest : public ::testing::Test {
protected:
    // Built from the temporary home and not asked of XdgLoginItem, which gives the tests an
    // independent expectation.
    QString entryPath() const { return home.configHome() + QStringLiteral("/autostart/parvox-lead.desktop"); }

    // A fresh home for each test, so no entry carries over from one to the next.
    ParvoxTest::TempHome home;
};

TEST_F(XdgLoginItemTest, RegisterWritesAnEntryForThisExecutableAndUnregisterRemovesIt)
{
    XdgLoginItem item;
    EXPECT_EQ(item.entryPath(), entryPath());
    EXPECT_FALSE(item.isEnabled());

    EXPECT_EQ(item.registerItem(), std::nullopt);
    // Compared byte for byte, so the order of the keys and the final line break count as well.
    EXPECT_EQ(readFile(entryPath()),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=ParvoxLead\n"
              "Exec=" + QCoreApplication::applicationFilePath().toUtf8() + "\n"
              "Icon=org.parvox.ParvoxLead\n"
              "X-GNOME-Autostart-enabled=true\n");
    EXPECT_TRUE(item.isEnabled());

    EXPECT_EQ(item.unregisterItem(), std::nullopt);
    EXPECT_FALSE(QFile::exists(entryPath()));
    EXPECT_FALSE(item.isEnabled());
    EXPECT_EQ(item.unregisterItem(), std::nullopt) << "nothing to remove is not a failure";
}

TEST_F(XdgLoginItemTest, FollowsXdgConfigHomeAtEachCall)
{
    // One object is used throughout, which shows that the path is worked out at each call and not
    // kept from construction.
    XdgLoginItem item;
    const QString other = home.path() + QStringLiteral("/elsewhere");
    home.setEnv("XDG_CONFIG_HOME", other.toUtf8());
    EXPECT_EQ(item.entryPath(), other + QStringLiteral("/autostart/parvox-lead.desktop"));

    // With the variable unset, the XDG rule falls back to .config in the home directory.
    home.setEnv("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(item.entryPath(), home.path() + QStringLiteral("/.config/autostart/parvox-lead.desktop"));
    EXPECT_EQ(item.registerItem(), std::nullopt);
    EXPECT_TRUE(QFile::exists(entryPath()));
}

TEST_F(XdgLoginItemTest, AnEntryThatIsNotOursOrIsHiddenReadsAsNotEnabled)
{
    const QByteArray self = QCoreApplication::applicationFilePath().toUtf8();
    struct Case {
        const char* name;
        QByteArray content;
        bool enabled;
    };
    // Exec is judged by its program alone: arguments after it do not matter, but the full path
    // must match, so a bare name is not enough. "Hidden=false" counts like no Hidden line, and an
    // Exec in another group is ignored.
    const Case cases[] = {
        {"ours", entryFor(self), true},
        {"ours with arguments", entryFor(self + " --hidden %U"), true},
        {"another executable", entryFor("/opt/old/bin/parvox-lead"), false},
        {"a relative name", entryFor("parvox-lead"), false},
        {"hidden", entryFor(self, "Hidden=true\n"), false},
        {"not hidden", entryFor(self, "Hidden=false\n"), true},
        {"no Exec", "[Desktop Entry]\nType=Application\nName=ParvoxLead\n", false},
        {"Exec outside the main group", "[Desktop Action x]\nExec=" + self + "\n", false},
    };
    XdgLoginItem item;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file changes beneath the same object, so isEnabled() has to read it again each time.
        writeFile(entryPath(), c.content);
        EXPECT_EQ(item.isEnabled(), c.enabled);
    }
}

TEST_F(XdgLoginItemTest, RegisteringRewritesAStaleOrHiddenEntry)
{
    XdgLoginItem item;
    // Two reasons for being disabled: a different executable, and the right one in a hidden entry.
    for (const QByteArray& stale : {entryFor("/opt/old/bin/parvox-lead"), entryFor(QCoreApplication::applicationFilePath().toUtf8(), "Hidden=true\n")}) {
        writeFile(entryPath(), stale);
        // Guards the premise: without it, an entry already enabled would make the rest prove
        // nothing.
        ASSERT_FALSE(item.isEnabled());
        EXPECT_EQ(item.registerItem(), std::nullopt);
        EXPECT_TRUE(item.isEnabled());
        // The Hidden line must vanish, so the file is written anew and not just given another Exec
        // line.
        EXPECT_FALSE(readFile(entryPath()).contains("Hidden"));
        EXPECT_FALSE(readFile(entryPath()).contains("/opt/old"));
    }
}

TEST_F(XdgLoginItemTest, QuotesAnExecutablePathThatNeedsIt)
{
    // The space calls for quotes, and the percent sign must be doubled because it introduces field
    // codes in Exec: "100%" is written as "100%%".
    const QString executable = home.path() + QStringLiteral("/My Apps/100%/parvox-lead");
    // The empty first argument leaves the entry at its usual place; the second replaces the
    // running executable's path.
    XdgLoginItem item({}, executable);
    EXPECT_EQ(item.registerItem(), std::nullopt);
    // The line breaks at both ends make this match the whole Exec line.
    EXPECT_TRUE(readFile(entryPath()).contains("\nExec=\"" + home.path().toUtf8() + "/My Apps/100%%/parvox-lead\"\n"));
    // Passes only if reading undoes the quoting and the doubling before comparing paths.
    EXPECT_TRUE(item.isEnabled());
    EXPECT_FALSE(XdgLoginItem().isEnabled()) << "the entry names another executable than this test";
}

TEST_F(XdgLoginItemTest, FailuresReturnTheSystemDescription)
{
    // Permission bits do not stop root, so the autostart directory is made impossible instead: a
    // regular file stands where the directory should be.
    writeFile(home.configHome() + QStringLiteral("/autostart"), "not a directory");
    XdgLoginItem blocked;
    const std::optional<QString> failure = blocked.registerItem();
    ASSERT_TRUE(failure);
    EXPECT_FALSE(failure->isEmpty());
    EXPECT_FALSE(blocked.isEnabled());

    // An entry path that is a directory cannot be removed as a file.
    const QString directory = home.path() + QStringLiteral("/entry-is-a-directory");
    // The inner directory keeps the outer one from being empty, so a removal that accepts empty
    // directories would fail as well.
    QDir().mkpath(directory + QStringLiteral("/inside"));
    // The first constructor argument is the entry path itself, used instead of the one derived
    // from the configuration directory.
    XdgLoginItem stuck(directory);
    const std::optional<QString> removal = stuck.unregisterItem();
    // Unlike a missing entry, which counts as success, one that exists and cannot be removed must
    // be reported.
    ASSERT_TRUE(removal);
    EXPECT_FALSE(removal->isEmpty());
}

} // namespace
