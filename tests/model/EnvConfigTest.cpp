#include "model/EnvConfig.h"

#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace ParvoxLead;

namespace {

struct ParseCase {
    const char* name;
    QString text;
    Env expected;
};

} // namespace

TEST(EnvConfig, LineSyntax)
{
    const QString crlf = QStringLiteral("PARVOX_PORT=9000\r\nPARVOX_X=1\r\n");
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
    const std::vector<std::pair<std::optional<QString>, int>> cases = {
        {std::nullopt, 8787}, {"", 8787}, {"9000", 9000}, {"+9000", 9000}, {"9000 ", 8787}, {" 9000", 8787},
        {"90a", 8787}, {"+", 8787}, {"-1", 8787}, {"0", 8787}, {"65535", 65535}, {"65536", 8787},
        {"99999999999999999999999", 8787}, {"٩٠٠٠", 8787},
    };
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value.value_or("(absent)").toStdString());
        Env env;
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
    file.write("PARVOX_PORT=9000\nOTHER=kept\nPARVOX_PUBLIC_URL=https://file\n");
    file.close();

    QProcessEnvironment process;
    process.insert("HOME", home.path());
    process.insert("PARVOX_PORT", "9100");
    process.insert("NOT_PARVOX", "x");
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
    process.insert("PARVOX_ENV_FILE", custom);
    EXPECT_EQ(EnvConfig::loadEnvFile(process), (Env{{"A", "custom"}}));

    process.insert("PARVOX_ENV_FILE", "");
    EXPECT_TRUE(EnvConfig::loadEnvFile(process).isEmpty()) << "an empty path is not the default path";

    process.insert("PARVOX_ENV_FILE", home.path() + "/missing.env");
    EXPECT_TRUE(EnvConfig::loadEnvFile(process).isEmpty());

    QFile bad(home.path() + "/bad.env");
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("A=\xff\xfe\n");
    bad.close();
    process.insert("PARVOX_ENV_FILE", bad.fileName());
    EXPECT_TRUE(EnvConfig::loadEnvFile(process).isEmpty()) << "invalid UTF-8 reads as no file";
}
