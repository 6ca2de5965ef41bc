/*
 * Checks how the channel list, the selected id and the agent name change together in a QSettings
 * store. Each test creates its TempHome before the first QSettings, so the home also outlives the
 * settings object. The tests then drive Channels and read the outcome back through it, through
 * Pairing, or from the raw keys with a second QSettings, which sees the first one's unsaved
 * changes because both share the same data in the process.
 */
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

// Maps a missing channel to nullopt, so a comparison with an expected id fails cleanly instead of
// dereferencing an empty optional.
std::optional<QString> idOf(const std::optional<ParvoxChannel>& ch)
{
    return ch ? std::optional(ch->id) : std::nullopt;
}

// Reads the raw key, bypassing Channels; isValid tells a key that was never written from one
// holding an empty string.
std::optional<QString> selectedId()
{
    const QVariant stored = QSettings().value(Channels::selectedKey);
    return stored.isValid() ? std::optional(stored.toString()) : std::nullopt;
}

} // namespace

TEST(Channels, EmptyStore)
{
    ParvoxTest::TempHome home;
    QSettings settings;
    EXPECT_TRUE(Channels::list(settings).isEmpty());
    EXPECT_FALSE(Channels::current(settings));
    EXPECT_FALSE(Channels::neighbor(settings, std::nullopt, 1));
    EXPECT_EQ(Channels::name(settings, std::nullopt), QStringLiteral("Agent"));
    EXPECT_EQ(Channels::name(settings, QStringLiteral("a")), QStringLiteral("Agent"));
    // An id that is not in the list is not stored, so the selection key stays absent.
    Channels::select(settings, QStringLiteral("a"));
    EXPECT_FALSE(selectedId());
}

TEST(Channels, SaveStoresTheListAsAJsonBlobAndSelectsTheFirst)
{
    ParvoxTest::TempHome home;
    QSettings settings;
    Channels::save(settings, {a, b, c});
    EXPECT_EQ(Channels::list(settings), (QList<ParvoxChannel>{a, b, c}));
    const QVariant blob = QSettings().value(Channels::listKey);
    // The type needs its own check, since toByteArray would also convert a stored string and hide
    // the difference.
    EXPECT_EQ(blob.typeId(), QMetaType::QByteArray);
    // Comparing parsed arrays ignores key order and whitespace, but not the order of the channels.
    EXPECT_EQ(QJsonDocument::fromJson(blob.toByteArray()).array(),
              QJsonDocument::fromJson(R"([{"id":"a","name":"Alpha"},{"id":"b","name":"Bravo"},{"id":"c","name":"Charlie"}])").array());
    EXPECT_EQ(selectedId(), QStringLiteral("a"));
    EXPECT_EQ(Pairing::agentName(settings), QStringLiteral("Alpha"));
}

TEST(Channels, NeighboursWrapAround)
{
    ParvoxTest::TempHome home;
    QSettings settings;
    Channels::save(settings, {a, b, c});
    Channels::select(settings, QStringLiteral("b"));
    EXPECT_EQ(idOf(Channels::current(settings)), QStringLiteral("b"));
    EXPECT_EQ(Pairing::agentName(settings), QStringLiteral("Bravo"));

    // Steps count from the given id's index, modulo the list size: b is 1, so +7 gives 8 mod 3 =
    // 2, which is c, and -7 gives -6 mod 3 = 0, which is a. A missing or unknown id counts from
    // index 0, not from the selected b. For the int minimum, the remainder -2 must be raised by 3
    // to reach 1, which is b.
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
        EXPECT_EQ(idOf(Channels::neighbor(settings, id, step)), expected);
    }
}

TEST(Channels, NameOfAChannelOrTheAgentName)
{
    ParvoxTest::TempHome home;
    QSettings settings;
    Channels::save(settings, {a, b});
    EXPECT_EQ(Channels::name(settings, QStringLiteral("b")), QStringLiteral("Bravo"));
    // Replaces the agent name that saving the list had set to Alpha, so the fallback below can
    // only come from the stored agent name.
    Pairing::save(settings, std::nullopt, QStringLiteral("Lead Dev"), std::nullopt);
    EXPECT_EQ(Channels::name(settings, QStringLiteral("unknown")), QStringLiteral("Lead Dev"));
    EXPECT_EQ(Channels::name(settings, std::nullopt), QStringLiteral("Lead Dev"));
}

TEST(Channels, EmptySaveChangesNothing)
{
    ParvoxTest::TempHome home;
    QSettings settings;
    Channels::save(settings, {a, b, c});
    // Selecting the last channel makes a reset to the first one visible after the empty save.
    Channels::select(settings, QStringLiteral("c"));
    Channels::save(settings, {});
    EXPECT_EQ(Channels::list(settings), (QList<ParvoxChannel>{a, b, c}));
    EXPECT_EQ(selectedId(), QStringLiteral("c"));
    EXPECT_EQ(Pairing::agentName(settings), QStringLiteral("Charlie"));
}

TEST(Channels, SaveKeepsASurvivingSelectionElseTakesTheFirst)
{
    ParvoxTest::TempHome home;
    QSettings settings;
    Channels::save(settings, {a, b, c});
    Channels::select(settings, QStringLiteral("b"));
    // With c now first, b can stay selected only because its id survived, not because the first
    // entry was taken.
    Channels::save(settings, {c, b});
    EXPECT_EQ(selectedId(), QStringLiteral("b"));

    const ParvoxChannel x = channel("x", "Xray");
    // The selected b is gone here, so both the selection and the agent name move to x.
    Channels::save(settings, {x});
    EXPECT_EQ(Channels::list(settings), QList<ParvoxChannel>{x});
    EXPECT_EQ(selectedId(), QStringLiteral("x"));
    EXPECT_EQ(Pairing::agentName(settings), QStringLiteral("Xray"));
}

TEST(Channels, SelectUnknownIdOrEmptyName)
{
    ParvoxTest::TempHome home;
    QSettings settings;
    const ParvoxChannel nameless = channel("n", "");
    Channels::save(settings, {a, nameless});
    Channels::select(settings, QStringLiteral("missing"));
    EXPECT_EQ(selectedId(), QStringLiteral("a"));
    EXPECT_EQ(Pairing::agentName(settings), QStringLiteral("Alpha"));

    Channels::select(settings, QStringLiteral("n"));
    EXPECT_EQ(selectedId(), QStringLiteral("n"));
    // The selection moves to the nameless channel, but its empty name does not overwrite the agent
    // name.
    EXPECT_EQ(Pairing::agentName(settings), QStringLiteral("Alpha"));
    EXPECT_EQ(idOf(Channels::current(settings)), QStringLiteral("n"));
}

TEST(Channels, CorruptBlobReadsAsEmptyAndIsLeftAlone)
{
    // In turn: text that does not parse, an object instead of an array, an entry without a name,
    // and an entry that is not an object. The last two start with a valid channel, so one bad
    // entry must discard the whole list.
    const QByteArray corrupt[] = {
        "not json",
        R"({"id":"a","name":"Alpha"})",
        R"([{"id":"a","name":"Alpha"},{"id":"b"}])",
        R"([{"id":"a","name":"Alpha"},"b"])",
    };
    for (const QByteArray& blob : corrupt) {
        SCOPED_TRACE(blob.toStdString());
        // A new home for each blob keeps one case's keys out of the next.
        ParvoxTest::TempHome home;
        QSettings settings;
        QSettings().setValue(Channels::listKey, blob);
        QSettings().setValue(Channels::selectedKey, QStringLiteral("a"));
        EXPECT_TRUE(Channels::list(settings).isEmpty());
        EXPECT_FALSE(Channels::current(settings));
        EXPECT_FALSE(Channels::neighbor(settings, QStringLiteral("a"), 1));
        // Reading must neither repair nor erase the blob.
        EXPECT_EQ(QSettings().value(Channels::listKey).toByteArray(), blob);
    }
}

TEST(Channels, StateGoesToTheStoreTheHostGivesAndNowhereElse)
{
    ParvoxTest::TempHome home;
    const QString file = home.path() + QStringLiteral("/elsewhere/channels.ini");
    {
        // The inner scope destroys this object, which writes its pending changes to the file
        // before it is opened again.
        QSettings given(file, QSettings::IniFormat);
        Channels::save(given, {a, b});
        Channels::select(given, QStringLiteral("b"));
    }
    QSettings onDisk(file, QSettings::IniFormat);
    EXPECT_EQ(onDisk.value(Channels::selectedKey).toString(), QStringLiteral("b"));
    EXPECT_EQ(onDisk.value(Pairing::agentNameKey).toString(), QStringLiteral("Bravo"));
    EXPECT_EQ(Channels::current(onDisk), b);
    EXPECT_EQ(Channels::name(onDisk, std::nullopt), QStringLiteral("Bravo"));
    // The default store must hold no keys at all, which would catch a Channels call that ignored
    // the settings it was given.
    const QSettings hosts;
    EXPECT_TRUE(hosts.allKeys().isEmpty()) << hosts.fileName().toStdString();
}
