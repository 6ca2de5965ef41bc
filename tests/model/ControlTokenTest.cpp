// The control token kept in one private file per user and shared by every launch.

#include "model/ControlToken.h"

#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace ParvoxLead;

namespace {

// The environment is built by hand and points into a temporary home, so the user's own token file
// plays no part.
class ControlTokenTest : public ::testing::Test {
protected:
    QProcessEnvironment environment(bool withRuntime = true) const
    {
        QProcessEnvironment e;
        e.insert("HOME", home.path());
        e.insert("XDG_STATE_HOME", home.stateHome());
        // Left out, it makes the token path fall back to the state directory.
        if (withRuntime)
            e.insert("XDG_RUNTIME_DIR", home.path() + "/run");
        return e;
    }

    static int modeOf(const QString& path)
    {
        struct stat st {};
        // lstat looks at a link itself and not at its target. A missing file gives -1, which
        // equals no mode.
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    }

    ParvoxTest::TempHome home;
};

TEST_F(ControlTokenTest, MadeOncePrivateAndSharedByLaunches)
{
    const QString path = ControlToken::filePath(environment());
    EXPECT_EQ(path, home.path() + "/run/parvox-lead/control-token");
    Env first, second;
    const QString token = ControlToken::ensure(first, environment());
    // In base64 a character carries 6 bits, so 256 bits take 43 characters (256 / 6 rounded up).
    EXPECT_GE(token.size(), 43) << "256 bits";
    EXPECT_EQ(first.value(ControlToken::key), token);
    EXPECT_EQ(modeOf(path), 0600);
    EXPECT_EQ(modeOf(QFileInfo(path).absolutePath()), 0700);
    // The second Env starts empty, so the same token can come just from the file.
    EXPECT_EQ(ControlToken::ensure(second, environment()), token) << "a second launch reads the same file";
    // Hidden files are counted too, or a leftover whose name begins with a dot would go unnoticed.
    EXPECT_TRUE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden).size() == 1)
        << "no temporary file left";
}

TEST_F(ControlTokenTest, ConfigurationWinsAndTouchesNoFile)
{
    Env env{{"PARVOX_CONTROL_TOKEN", "from-config"}};
    // The expected file path does not exist afterwards: a token from the configuration is used
    // without being saved.
    EXPECT_EQ(ControlToken::ensure(env, environment()), "from-config");
    EXPECT_FALSE(QFile::exists(ControlToken::filePath(environment())));
}

TEST_F(ControlTokenTest, WithoutRuntimeDirectoryUnderTheStateDirectory)
{
    EXPECT_EQ(ControlToken::filePath(environment(false)), home.stateHome() + "/parvox-lead/control-token");
    Env env;
    EXPECT_FALSE(ControlToken::ensure(env, environment(false)).isEmpty());
    EXPECT_EQ(modeOf(home.stateHome() + "/parvox-lead/control-token"), 0600);
}

TEST_F(ControlTokenTest, AFileOthersCouldReadOrALinkIsReplaced)
{
    const QString path = ControlToken::filePath(environment());
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Each case breaks one condition alone: the first file has content but is readable by others,
    // the link leads to a file with mode 0600, and the empty file has the right mode. A new token
    // must replace all three.
    const struct {
        const char* name;
        std::function<void()> place;
    } cases[] = {
        {"mode 0644", [&] {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write("seen-by-others\n");
             file.close();
             ::chmod(QFile::encodeName(path).constData(), 0644);
         }},
        {"a symbolic link", [&] {
             QFile file(home.path() + "/elsewhere");
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write("seen-by-others\n");
             file.close();
             ::chmod(QFile::encodeName(file.fileName()).constData(), 0600);
             ASSERT_TRUE(QFile::link(file.fileName(), path));
         }},
        {"empty", [&] {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.close();
             ::chmod(QFile::encodeName(path).constData(), 0600);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left, since ensure would otherwise find its valid token.
        // For a link this removes the link and not its target.
        QFile::remove(path);
        c.place();
        Env env;
        const QString token = ControlToken::ensure(env, environment());
        EXPECT_FALSE(token.isEmpty());
        EXPECT_NE(token, "seen-by-others");
        EXPECT_EQ(modeOf(path), 0600);
        EXPECT_FALSE(QFileInfo(path).isSymLink());
    }
    // Writing through the link would have changed this file; replacing the link leaves its content
    // as it was.
    QFile elsewhere(home.path() + "/elsewhere");
    ASSERT_TRUE(elsewhere.open(QIODevice::ReadOnly));
    EXPECT_EQ(elsewhere.readAll(), "seen-by-others\n") << "the link's target is left alone";
}

} // namespace
