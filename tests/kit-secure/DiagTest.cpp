// The diagnostics log's stored lines, in a fresh settings store per test: the host's default one,
// or the store it names.
#include "ParvoxKit/Core/Diag.h"
#include "QtPrinters.h"
#include "TestEnvironment.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSettings>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace ParvoxKit;

namespace {

class DiagTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::French, QLocale::France)); }
    void TearDown() override
    {
        Diag::setStore(std::nullopt);
        QLocale::setDefault(QLocale::system());
    }

    ParvoxTest::TempHome home;
};

// "HH:mm:ss " in a French locale, then the message.
MATCHER_P(FrenchLine, message, "")
{
    static const QRegularExpression time(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d $"));
    const QString line = arg;
    return line.endsWith(message) && time.match(line.chopped(QString(message).size())).hasMatch();
}

TEST_F(DiagTest, FreshStoreIsEmptyAndFirstCallStoresOneLine)
{
    EXPECT_EQ(Diag::lines(), QStringList());
    Diag::log(QStringLiteral("démarrage"));
    const QStringList lines = Diag::lines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_THAT(lines[0], FrenchLine(QStringLiteral("démarrage")));
    // The lines sit in the host's settings under "diag".
    EXPECT_EQ(QSettings().value(QStringLiteral("diag")).toStringList(), lines);
}

// A store the host names takes the lines, the default one none; lines already logged stay where
// they went, and naming none goes back to the default.
TEST_F(DiagTest, LinesGoToTheStoreTheHostNames)
{
    const auto fileOf = [&](const char* name) {
        return SettingsFile{home.configHome() + u'/' + QLatin1String(name), QSettings::IniFormat};
    };
    const SettingsFile first = fileOf("first.conf");
    const SettingsFile second = fileOf("second.conf");
    struct Step {
        std::optional<SettingsFile> store; // named before the message is logged
        QString message;
        QStringList expected; // the messages lines() gives then, newest first
    };
    const QList<Step> steps = {
        {first, QStringLiteral("un"), {QStringLiteral("un")}},
        {second, QStringLiteral("deux"), {QStringLiteral("deux")}},
        {first, QStringLiteral("trois"), {QStringLiteral("trois"), QStringLiteral("un")}},
        {std::nullopt, QStringLiteral("quatre"), {QStringLiteral("quatre")}},
    };
    const auto messages = [](QStringList lines) {
        for (QString& line : lines)
            line = line.section(u' ', 1);
        return lines;
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.message.toStdString());
        Diag::setStore(step.store);
        Diag::log(step.message);
        EXPECT_EQ(messages(Diag::lines()), step.expected);
    }
    // Written to the files under "diag", each read afresh; the default holds only its own.
    Diag::setStore(std::nullopt);
    const auto stored = [&](const SettingsFile& file) {
        return messages(QSettings(file.fileName, file.format).value(QStringLiteral("diag")).toStringList());
    };
    EXPECT_EQ(stored(first), (QStringList{QStringLiteral("trois"), QStringLiteral("un")}));
    EXPECT_EQ(stored(second), QStringList{QStringLiteral("deux")});
    EXPECT_EQ(messages(QSettings().value(QStringLiteral("diag")).toStringList()), QStringList{QStringLiteral("quatre")});
}

TEST_F(DiagTest, KeepsThe60NewestFirst)
{
    for (int i = 0; i < 61; ++i)
        Diag::log(QStringLiteral("m%1").arg(i));
    const QStringList lines = Diag::lines();
    ASSERT_EQ(lines.size(), 60);
    EXPECT_THAT(lines.first(), FrenchLine(QStringLiteral("m60")));
    EXPECT_THAT(lines.last(), FrenchLine(QStringLiteral("m1")));
    EXPECT_FALSE(lines.join(u'|').contains(QStringLiteral(" m0|")));
}

TEST_F(DiagTest, MessageIsStoredUnchanged)
{
    const QStringList messages = {QStringLiteral("ligne 1\nligne 2"), QString(), QStringLiteral("100 % “ok”, a, b")};
    for (const QString& message : messages) {
        SCOPED_TRACE(message.toStdString());
        Diag::log(message);
        // Read through a new store object: the text survives the settings file, commas included.
        QSettings().sync();
        EXPECT_THAT(Diag::lines().first(), FrenchLine(message));
    }
    EXPECT_EQ(Diag::lines().size(), 3);
}

TEST_F(DiagTest, TimeFollowsTheLocaleStandardStyle)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    Diag::log(QStringLiteral("hello"));
    static const QRegularExpression line(QStringLiteral("^\\d{1,2}:\\d\\d:\\d\\d\\s[AP]M hello$"));
    EXPECT_TRUE(line.match(Diag::lines().first()).hasMatch()) << Diag::lines().first().toStdString();
}

TEST_F(DiagTest, StoredValueOfAnotherTypeCountsAsEmpty)
{
    QSettings().setValue(QStringLiteral("diag"), 42);
    EXPECT_EQ(Diag::lines(), QStringList());
    Diag::log(QStringLiteral("après"));
    EXPECT_EQ(Diag::lines().size(), 1);
}

TEST_F(DiagTest, ConcurrentCallersLoseNoLine)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 15; ++i)
                Diag::log(QStringLiteral("t%1-%2").arg(t).arg(i));
        });
    for (auto& thread : threads)
        thread.join();
    const QStringList lines = Diag::lines();
    ASSERT_EQ(lines.size(), 60);
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 15; ++i)
            EXPECT_EQ(std::count_if(lines.cbegin(), lines.cend(),
                                    [&](const QString& line) { return line.endsWith(QStringLiteral(" t%1-%2").arg(t).arg(i)); }),
                      1) << t << '-' << i;
}

} // namespace
