/*
 * Checks how settings are read from an env file and the process environment, and how unusable
 * values are handled. The file is located from PARVOX_ENV_FILE or the configuration directory and
 * parsed line by line, then the process's own PARVOX_ variables are laid over it. From the
 * resulting map come the port, the base address and the messages about bad values. The tests build
 * the process environment by hand, so the variables of the machine do not matter. The last test
 * forks, because it has to give up root to judge a port.
 */
#include "model/EnvConfig.h"

#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ParvoxLead;

namespace {

// The expected map is compared as a whole, so an extra key fails a case just as a wrong value
// does.
struct ParseCase {
    const char* name;
    QString text;
    Env expected;
};

} // namespace

TEST(EnvConfig, LineSyntax)
{
    // A CR LF pair does not end a line here: the text stays one line, and the first key takes
    // everything after its equals sign, the later CR LF pairs included.
    const QString crlf = QStringLiteral("PARVOX_PORT=9000\r\nPARVOX_X=1\r\n");
    // A line is split at its first equals sign, so later ones stay in the value. The value is
    // trimmed but the key keeps a space before the sign, which makes "PARVOX_PORT " a different
    // key from "PARVOX_PORT". Quotes go when the same one stands at both ends of at least two
    // characters: two double quotes give an empty value, a single one stays.
    const std::vector<ParseCase> cases = {
        {"export prefix", "export PARVOX_PORT=9000", {{"PARVOX_PORT", "9000"}}},
        {"export anywhere in the key", "PARVOX_export X=1", {{"PARVOX_X", "1"}}},
        {"spaces around equals keep a trailing space in the key", "PARVOX_PORT = 9000", {{"PARVOX_PORT ", "9000"}}},
        {"double quotes go, inner equals stays", "A=\"x=y\"", {{"A", "x=y"}}},
        {"single quotes go", "A='v'", {{"A", "v"}}},
        {"mismatched quotes stay", "A='v\"", {{"A", "'v\""}}},
        {"one double quote stays", "A=\"", {{"A", "\""}}},
        {"two double quotes give empty", "A=\"\"", {{"A", ""}}},
        {"indented comment", "   # A=1\nB=2", {{"B", "2"}}},
        {"hash after a value is part of it", "A=1 # not a comment", {{"A", "1 # not a comment"}}},
        {"leading equals gives the empty key", "=v", {{"", "v"}}},
        {"later line wins", "A=1\nA=2", {{"A", "2"}}},
        {"no equals is skipped", "JUSTTEXT\nA=1", {{"A", "1"}}},
        {"blank lines and tabs", "\n\n\tA=1\t\n", {{"A", "1"}}},
        {"value trimmed, inner spaces kept", "A=  a b  ", {{"A", "a b"}}},
        {"CR LF is one line", crlf, {{"PARVOX_PORT", "9000\r\nPARVOX_X=1\r\n"}}},
        {"lone CR does not split", "A=1\rB=2", {{"A", "1\rB=2"}}},
        {"quote with a combining mark is not a quote", QStringLiteral("A=\"x\"\u0301"), {{"A", QStringLiteral("\"x\"\u0301")}}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EnvConfig::parse(c.text), c.expected);
    }
}

TEST(EnvConfig, Port)
{
    // Whatever is not a plain decimal number from 1 to 65535 gives 8787. A leading plus is
    // accepted, while spaces, digits of other scripts and numbers too large for an int are not.
    const std::vector<std::pair<std::optional<QString>, int>> cases = {
        {std::nullopt, 8787}, {"", 8787}, {"9000", 9000}, {"+9000", 9000}, {"9000 ", 8787}, {" 9000", 8787},
        {"90a", 8787}, {"+", 8787}, {"-1", 8787}, {"0", 8787}, {"65535", 65535}, {"65536", 8787},
        {"99999999999999999999999", 8787}, {"٩٠٠٠", 8787},
    };
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value.value_or("(absent)").toStdString());
        Env env;
        // An absent key and an empty value are separate cases with the same outcome.
        if (value)
            env.insert("PARVOX_PORT", *value);
        EXPECT_EQ(EnvConfig::port(env), expected);
        EXPECT_EQ(EnvConfig::baseURL(env), QStringLiteral("http://127.0.0.1:%1").arg(expected));
    }
}

TEST(EnvConfig, FileAndProcessEnvironment)
{
    ParvoxTest::TempHome home;
    QDir().mkpath(home.configHome() + "/parvox-lead");
    QFile file(home.path() + "/.config/parvox-lead/parvox.env");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // OTHER shows that the file may set names without the PARVOX_ prefix, whereas such names from
    // the process environment are left out.
    file.write("PARVOX_PORT=9000\nOTHER=kept\nPARVOX_PUBLIC_URL=https://file\n");
    file.close();

    QProcessEnvironment process;
    process.insert("HOME", home.path());
    process.insert("PARVOX_PORT", "9100");
    process.insert("NOT_PARVOX", "x");
    // The prefix is matched with its case, so this one is ignored.
    process.insert("parvox_lower", "x");
    const Env env = EnvConfig::build(process);
    EXPECT_EQ(env.value("PARVOX_PORT"), "9100") << "the process environment wins";
    EXPECT_EQ(env.value("OTHER"), "kept");
    EXPECT_EQ(env.value("PARVOX_PUBLIC_URL"), "https://file");
    EXPECT_FALSE(env.contains("NOT_PARVOX"));
    EXPECT_FALSE(env.contains("parvox_lower"));
    EXPECT_EQ(EnvConfig::port(env), 9100);
}

TEST(EnvConfig, EnvFileLocation)
{
    ParvoxTest::TempHome home;
    const QString custom = home.path() + "/custom.env";
    QFile file(custom);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("A=custom\n");
    file.close();

    QProcessEnvironment process;
    // Set without HOME, so the file can be found through this variable alone.
    process.insert("PARVOX_ENV_FILE", custom);
    EXPECT_EQ(EnvConfig::loadEnvFile(process), (Env{{"A", "custom"}}));

    process.insert("PARVOX_ENV_FILE", "");
    EXPECT_TRUE(EnvConfig::loadEnvFile(process).isEmpty()) << "an empty path is not the default path";

    process.insert("PARVOX_ENV_FILE", home.path() + "/missing.env");
    EXPECT_TRUE(EnvConfig::loadEnvFile(process).isEmpty());

    QFile bad(home.path() + "/bad.env");
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // The bytes ff and fe occur nowhere in valid UTF-8. The whole file is dropped, not just the
    // line that holds them.
    bad.write("A=\xff\xfe\n");
    bad.close();
    process.insert("PARVOX_ENV_FILE", bad.fileName());
    EXPECT_TRUE(EnvConfig::loadEnvFile(process).isEmpty()) << "invalid UTF-8 reads as no file";
}

TEST(EnvConfig, EnvFileFollowsTheXdgConfigDirectory)
{
    ParvoxTest::TempHome home;
    QProcessEnvironment process;
    process.insert("HOME", home.path());
    EXPECT_EQ(EnvConfig::envFilePath(process), home.path() + "/.config/parvox-lead/parvox.env");
    process.insert("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(EnvConfig::envFilePath(process), home.path() + "/.config/parvox-lead/parvox.env") << "a relative value counts as unset";

    const QString config = home.path() + "/ailleurs";
    ASSERT_TRUE(QDir().mkpath(config + "/parvox-lead"));
    QFile file(config + "/parvox-lead/parvox.env");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("PARVOX_PORT=9123\n");
    file.close();
    process.insert("XDG_CONFIG_HOME", config);
    // Goes the whole way: the directory gives the file, build reads it, and port turns the text
    // into 9123.
    EXPECT_EQ(EnvConfig::port(EnvConfig::build(process)), 9123) << "where the app's own settings go";
}

TEST(EnvConfig, ValuesThatCannotBeUsedAreSaid)
{
    // The rejected value is put into the message unchanged, so the expected text is made from the
    // same input.
    const QString portFallback = QString::fromUtf8("PARVOX_PORT « %1 » n’est pas un port (1 à 65535) : le port 8787 est utilisé.");
    const QString badAddress = QString::fromUtf8("PARVOX_PUBLIC_URL « %1 » n’est pas une adresse web (https://nom:port attendu) : "
                                                 "elle n’est pas utilisée, le QR d’appairage ne peut pas la porter.");
    // A usable address is http or https with a host, and may have a port and a final slash. A
    // missing scheme, another scheme, no host, a path with a query, or a user name makes it a
    // problem. An empty port is not reported although it falls back to 8787. When both values are
    // bad, the port's message comes first.
    const struct {
        Env env;
        QStringList problems;
    } cases[] = {
        {{}, {}},
        {{{"PARVOX_PORT", "9000"}, {"PARVOX_PUBLIC_URL", "https://mac.tail1234.ts.net:8443"}}, {}},
        {{{"PARVOX_PORT", ""}, {"PARVOX_PUBLIC_URL", "http://127.0.0.1:8787/"}}, {}},
        {{{"PARVOX_PORT", "abc"}}, {portFallback.arg("abc")}},
        {{{"PARVOX_PORT", "99999"}}, {portFallback.arg("99999")}},
        {{{"PARVOX_PUBLIC_URL", "mac.ts.net:8443"}}, {badAddress.arg("mac.ts.net:8443")}},
        {{{"PARVOX_PUBLIC_URL", "ftp://mac.ts.net"}}, {badAddress.arg("ftp://mac.ts.net")}},
        {{{"PARVOX_PUBLIC_URL", "https://"}}, {badAddress.arg("https://")}},
        {{{"PARVOX_PUBLIC_URL", "https://mac.ts.net/chemin?x=1"}}, {badAddress.arg("https://mac.ts.net/chemin?x=1")}},
        {{{"PARVOX_PORT", "-1"}, {"PARVOX_PUBLIC_URL", "https://moi@mac.ts.net"}},
         {portFallback.arg("-1"), badAddress.arg("https://moi@mac.ts.net")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.env.value("PARVOX_PORT").toStdString() + " " + c.env.value("PARVOX_PUBLIC_URL").toStdString());
        EXPECT_EQ(EnvConfig::problems(c.env), c.problems);
        // Works on a copy so that the original can tell whether the address was there: it must be
        // gone exactly when a message about it was expected.
        Env kept = c.env;
        EnvConfig::dropUnusable(kept);
        EXPECT_EQ(kept.contains("PARVOX_PUBLIC_URL"), c.env.contains("PARVOX_PUBLIC_URL") && !c.problems.join("").contains("PUBLIC"))
            << "an address that cannot work never reaches the QR code";
    }
}

TEST(EnvConfig, APortTheUserMayNotBindIsSaid)
{
    QFile sysctl("/proc/sys/net/ipv4/ip_unprivileged_port_start");
    // Skipped where the file cannot be read, or where the system lets ordinary users bind port 80,
    // since no message would then be due.
    if (!sysctl.open(QIODevice::ReadOnly) || sysctl.readAll().trimmed().toInt() <= 80)
        GTEST_SKIP() << "every user may bind port 80 here";
    // Judged as a user without privileges, also when the tests run as root.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Giving up root cannot be undone, so it happens in a child process and the tests that follow
    // keep their rights. The answers come back through the pipe.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        if (geteuid() == 0 && setuid(65534) != 0)
            _exit(2);
        // Two answers on two lines, with "-" standing for no problem: a message for port 80, then
        // "-" for port 0.
        const QByteArray said = EnvConfig::unusablePort(80).value_or("-").toUtf8() + '\n'
            + EnvConfig::unusablePort(0).value_or("-").toUtf8();
        (void)!write(fds[1], said.constData(), size_t(said.size()));
        // Leaves without running exit handlers or flushing output buffers copied from the parent,
        // which would otherwise be run or written twice.
        _exit(0);
    }
    // The read loop below ends once no write end is open, so the parent has to close its own copy
    // first.
    close(fds[1]);
    QByteArray said;
    char buffer[512];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        said.append(buffer, n);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A child that could not change its user exits with 2 and stops the test here, before its
    // missing answer is compared.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(QString::fromUtf8(said),
              QString::fromUtf8("Le port 80 (PARVOX_PORT) est réservé à l’administrateur : choisissez un port de 1024 à 65535.\n-"))
        << "a port anyone may bind is no problem";
}
