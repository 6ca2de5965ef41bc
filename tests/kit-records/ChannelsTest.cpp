#include "ParvoxKit/Core/Channels.h"
#include "ParvoxKit/Core/Pairing.h"

#include "TestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <gtest/gtest.h>

using namespace ParvoxKit;

namespace {

ParvoxChannel channel(const char* id, const char* name)
{
    return {QString::fromUtf8(id), QString::fromUtf8(name)};
}

const ParvoxChannel a = channel("a", "Alpha");
const ParvoxChannel b = channel("b", "Bravo");
const ParvoxChannel c = channel("c", "Charlie");

std::optional<QString> idOf(const std::optional<ParvoxChannel>& ch)
{
    return ch ? std::optional(ch->id) : std::nullopt;
}

std::optional<QString> selectedId()
{
    const QVariant stored = QSettings().value(Channels::selectedKey);
    return stored.isValid() ? std::optional(stored.toString()) : std::nullopt;
}

} // namespace

TEST(Channels, EmptyStore)
{
    ParvoxTest::TempHome home;
    EXPECT_TRUE(Channels::list().isEmpty());
    EXPECT_FALSE(Channels::current());
    EXPECT_FALSE(Channels::neighbor(std::nullopt, 1));
    EXPECT_EQ(Channels::name(std::nullopt), QStringLiteral("Agent"));
    EXPECT_EQ(Channels::name(QStringLiteral("a")), QStringLiteral("Agent"));
    Channels::select(QStringLiteral("a"));
    EXPECT_FALSE(selectedId());
}

TEST(Channels, SaveStoresTheListAsAJsonBlobAndSelectsTheFirst)
{
    ParvoxTest::TempHome home;
    Channels::save({a, b, c});
    EXPECT_EQ(Channels::list(), (QList<ParvoxChannel>{a, b, c}));
    const QVariant blob = QSettings().value(Channels::listKey);
    EXPECT_EQ(blob.typeId(), QMetaType::QByteArray);
    EXPECT_EQ(QJsonDocument::fromJson(blob.toByteArray()).array(),
              QJsonDocument::fromJson(R"([{"id":"a","name":"Alpha"},{"id":"b","name":"Bravo"},{"id":"c","name":"Charlie"}])").array());
    EXPECT_EQ(selectedId(), QStringLiteral("a"));
    EXPECT_EQ(Pairing::agentName(), QStringLiteral("Alpha"));
}

TEST(Channels, NeighboursWrapAround)
{
    ParvoxTest::TempHome home;
    Channels::save({a, b, c});
    Channels::select(QStringLiteral("b"));
    EXPECT_EQ(idOf(Channels::current()), QStringLiteral("b"));
    EXPECT_EQ(Pairing::agentName(), QStringLiteral("Bravo"));

    const std::vector<std::tuple<std::optional<QString>, int, QString>> cases = {
        {QStringLiteral("b"), +1, QStringLiteral("c")},
        {QStringLiteral("c"), +1, QStringLiteral("a")},
        {QStringLiteral("a"), -1, QStringLiteral("c")},
        {QStringLiteral("b"), +7, QStringLiteral("c")},
        {QStringLiteral("b"), -7, QStringLiteral("a")},
        {QStringLiteral("b"), 0, QStringLiteral("b")},
        {QStringLiteral("zzz"), +1, QStringLiteral("b")},
        {std::nullopt, 0, QStringLiteral("a")},
        {std::nullopt, -1, QStringLiteral("c")},
        {std::nullopt, std::numeric_limits<int>::max(), QStringLiteral("b")}, // 2147483647 mod 3 = 1
        {std::nullopt, std::numeric_limits<int>::min(), QStringLiteral("b")}, // -2147483648 mod 3 = -2
    };
    for (const auto& [id, step, expected] : cases) {
        SCOPED_TRACE(id.value_or(QStringLiteral("<none>")).toStdString() + " " + std::to_string(step));
        EXPECT_EQ(idOf(Channels::neighbor(id, step)), expected);
    }
}

TEST(Channels, NameOfAChannelOrTheAgentName)
{
    ParvoxTest::TempHome home;
    Channels::save({a, b});
    EXPECT_EQ(Channels::name(QStringLiteral("b")), QStringLiteral("Bravo"));
    Pairing::save(std::nullopt, QStringLiteral("Lead Dev"), std::nullopt);
    EXPECT_EQ(Channels::name(QStringLiteral("unknown")), QStringLiteral("Lead Dev"));
    EXPECT_EQ(Channels::name(std::nullopt), QStringLiteral("Lead Dev"));
}

TEST(Channels, EmptySaveChangesNothing)
{
    ParvoxTest::TempHome home;
    Channels::save({a, b, c});
    Channels::select(QStringLiteral("c"));
    Channels::save({});
    EXPECT_EQ(Channels::list(), (QList<ParvoxChannel>{a, b, c}));
    EXPECT_EQ(selectedId(), QStringLiteral("c"));
    EXPECT_EQ(Pairing::agentName(), QStringLiteral("Charlie"));
}

TEST(Channels, SaveKeepsASurvivingSelectionElseTakesTheFirst)
{
    ParvoxTest::TempHome home;
    Channels::save({a, b, c});
    Channels::select(QStringLiteral("b"));
    Channels::save({c, b});
    EXPECT_EQ(selectedId(), QStringLiteral("b"));

    const ParvoxChannel x = channel("x", "Xray");
    Channels::save({x});
    EXPECT_EQ(Channels::list(), QList<ParvoxChannel>{x});
    EXPECT_EQ(selectedId(), QStringLiteral("x"));
    EXPECT_EQ(Pairing::agentName(), QStringLiteral("Xray"));
}

TEST(Channels, SelectUnknownIdOrEmptyName)
{
    ParvoxTest::TempHome home;
    const ParvoxChannel nameless = channel("n", "");
    Channels::save({a, nameless});
    Channels::select(QStringLiteral("missing"));
    EXPECT_EQ(selectedId(), QStringLiteral("a"));
    EXPECT_EQ(Pairing::agentName(), QStringLiteral("Alpha"));

    Channels::select(QStringLiteral("n"));
    EXPECT_EQ(selectedId(), QStringLiteral("n"));
    EXPECT_EQ(Pairing::agentName(), QStringLiteral("Alpha"));
    EXPECT_EQ(idOf(Channels::current()), QStringLiteral("n"));
}

TEST(Channels, CorruptBlobReadsAsEmptyAndIsLeftAlone)
{
    const QByteArray corrupt[] = {
        "not json",
        R"({"id":"a","name":"Alpha"})",
        R"([{"id":"a","name":"Alpha"},{"id":"b"}])",
        R"([{"id":"a","name":"Alpha"},"b"])",
    };
    for (const QByteArray& blob : corrupt) {
        SCOPED_TRACE(blob.toStdString());
        ParvoxTest::TempHome home;
        QSettings().setValue(Channels::listKey, blob);
        QSettings().setValue(Channels::selectedKey, QStringLiteral("a"));
        EXPECT_TRUE(Channels::list().isEmpty());
        EXPECT_FALSE(Channels::current());
        EXPECT_FALSE(Channels::neighbor(QStringLiteral("a"), 1));
        EXPECT_EQ(QSettings().value(Channels::listKey).toByteArray(), blob);
    }
}

TEST(Channels, StateIsWrittenToTheHostsSettingsFile)
{
    ParvoxTest::TempHome home;
    Channels::save({a, b});
    Channels::select(QStringLiteral("b"));
    const QString file = QSettings().fileName();
    EXPECT_TRUE(file.startsWith(home.path())) << file.toStdString();
    QSettings onDisk(file, QSettings::IniFormat);
    EXPECT_EQ(onDisk.value(Channels::selectedKey).toString(), QStringLiteral("b"));
    EXPECT_EQ(onDisk.value(Pairing::agentNameKey).toString(), QStringLiteral("Bravo"));
}
