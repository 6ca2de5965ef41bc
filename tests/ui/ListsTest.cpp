// The devices and channels lists of the main window.

#include "ParvoxKit/Theme.h"
#include "UiTestSupport.h"
#include "ui/BotRow.h"
#include "ui/ChannelsSection.h"
#include "ui/DeviceRow.h"
#include "ui/DevicesSection.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTest>

using namespace ParvoxLead;
using ParvoxTest::device;
using ParvoxTest::snapshot;

namespace {

const QDateTime now = QDateTime(QDate(2025, 6, 18), QTime(12, 0), Qt::UTC);

class ListsTest : public ParvoxTest::UiTest {
protected:
    // A section as the lists column shows it: 352 wide on the window background.
    template <typename Section>
    void place(Section& section)
    {
        section.setFixedWidth(352);
        section.setAutoFillBackground(true);
        QPalette palette = section.palette();
        palette.setColor(QPalette::Window, ParvoxKit::Theme::background().resolve(palette));
        section.setPalette(palette);
        section.adjustSize();
    }

    std::unique_ptr<DevicesSection> devicesSection()
    {
        auto section = std::make_unique<DevicesSection>(*model, [] { return now; });
        place(*section);
        return section;
    }

    std::unique_ptr<ChannelsSection> channelsSection()
    {
        auto section = std::make_unique<ChannelsSection>(*model);
        place(*section);
        return section;
    }

    static Bot bot(const QString& name, const QString& specialty, bool paused = false) { return {name, specialty, paused}; }
};

TEST_F(ListsTest, NoDeviceShowsTheEmptyText)
{
    auto section = devicesSection();
    snapshot(*section, QStringLiteral("devices-none"));
    EXPECT_TRUE(section->showsEmptyText());
    EXPECT_TRUE(section->rows().isEmpty());
}

TEST_F(ListsTest, DeviceRowsShowSymbolNameAndWhenSeen)
{
    Access::setDevices(*model, {
        device("w", "Apple Watch de Léa", "watchos", QStringLiteral("2025-06-17T12:00:00.000Z")),
        device("p", "iPhone de Léa", "ios", QStringLiteral("2025-06-18T11:55:00.000Z")),
        device("n", "iPhone neuf", "ios"),
        device("x", "Montre bizarre", "watchOS", QStringLiteral("le 17 juin")),
        device("e", "Sans plateforme", ""),
    });
    auto section = devicesSection();
    snapshot(*section, QStringLiteral("devices-rows"));

    EXPECT_FALSE(section->showsEmptyText());
    const QList<DeviceRow*> rows = section->rows();
    ASSERT_EQ(rows.size(), 5);
    const struct {
        const char* symbol;
        const char* name;
        const char* seen;
    } expected[] = {
        {"applewatch", "Apple Watch de Léa", "Vu hier"},
        {"iphone", "iPhone de Léa", "Vu il y a 5 minutes"},
        {"iphone", "iPhone neuf", "Jamais vu"},
        {"iphone", "Montre bizarre", "Vu "},
        {"iphone", "Sans plateforme", "Jamais vu"},
    };
    for (int i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(rows[i]->symbolName(), QLatin1String(expected[i].symbol));
        EXPECT_EQ(rows[i]->nameText(), QString::fromUtf8(expected[i].name));
        EXPECT_EQ(rows[i]->lastSeenText(), QString::fromUtf8(expected[i].seen));
        EXPECT_EQ(rows[i]->revokeButton()->text(), QStringLiteral("Révoquer"));
        EXPECT_FALSE(rows[i]->revokeButton()->accessibleName().isEmpty());
    }
}

TEST_F(ListsTest, SeenTextsMoveOnWhenTheWindowRedrawsNotByThemselves)
{
    QDateTime clock = now;
    Access::setDevices(*model, {device("p", "iPhone de Léa", "ios", QStringLiteral("2025-06-18T11:55:00.000Z"))});
    DevicesSection section(*model, [&] { return clock; });
    DeviceRow* row = section.rows().first();
    EXPECT_EQ(row->lastSeenText(), QStringLiteral("Vu il y a 5 minutes"));

    clock = now.addSecs(3600);
    QApplication::processEvents();
    EXPECT_EQ(row->lastSeenText(), QStringLiteral("Vu il y a 5 minutes"));
    // A refresh that brings the same devices still changes something else in the model.
    Access::setBotsError(*model, QStringLiteral("Bots indisponibles."));
    EXPECT_EQ(section.rows().first(), row);
    EXPECT_EQ(row->lastSeenText(), QStringLiteral("Vu il y a 1 heure"));
}

TEST_F(ListsTest, RevokeSendsAtOnceWithoutDialogAndAFailureKeepsTheRow)
{
    server.route("POST", "/internal/devices/p/revoke",
                 ParvoxTest::FakeResponse::json(500, R"({"error":{"message":"Révocation impossible."}})"));
    Access::setDevices(*model, {device("p", "iPhone de Léa", "ios")});
    auto section = devicesSection();
    section->show();

    QTest::mouseClick(section->rows().first()->revokeButton(), Qt::LeftButton);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr); // no confirmation
    ASSERT_TRUE(ParvoxTest::waitUntil([&] { return model->error().has_value(); }));
    EXPECT_EQ(requestsTo("POST", "/internal/devices/p/revoke"), 1);
    EXPECT_EQ(model->error(), QStringLiteral("Révocation impossible."));
    ASSERT_EQ(section->rows().size(), 1);

    // Once the model drops the device, its row goes.
    Access::setDevices(*model, {});
    EXPECT_TRUE(section->rows().isEmpty());
    EXPECT_TRUE(section->showsEmptyText());
}

TEST_F(ListsTest, BotRowsShowChannelsAsChecksAndPausedBotsCannotChange)
{
    const QString longSpecialty = QStringLiteral("Répond aux questions sur la facturation, les remboursements, les abonnements "
                                                 "et les litiges avec les fournisseurs, en français comme en anglais");
    Access::setBots(*model, {bot("zeld", "Assistant général"), bot("ops", "Surveillance des serveurs", true),
                             bot("docs", longSpecialty), bot("veille", "Revue de presse", true)});
    Access::setChannels(*model, {{QStringLiteral("c1"), QStringLiteral("Tout autre nom"), QStringLiteral("zeld")},
                                 {QStringLiteral("c2"), QStringLiteral("Ops"), QStringLiteral("ops")}});
    auto section = channelsSection();
    snapshot(*section, QStringLiteral("channels-rows"));

    const QList<BotRow*> rows = section->rows();
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0]->titleText(), QStringLiteral("zeld"));
    EXPECT_TRUE(rows[0]->isChecked());
    EXPECT_TRUE(rows[0]->isEnabled());
    EXPECT_EQ(rows[1]->titleText(), QStringLiteral("ops (en pause)"));
    EXPECT_TRUE(rows[1]->isChecked());
    EXPECT_FALSE(rows[1]->isEnabled());
    EXPECT_EQ(rows[2]->titleText(), QStringLiteral("docs"));
    EXPECT_FALSE(rows[2]->isChecked());
    EXPECT_EQ(rows[3]->titleText(), QStringLiteral("veille (en pause)"));
    EXPECT_FALSE(rows[3]->isChecked());
    EXPECT_FALSE(rows[3]->isEnabled());

    // The long specialty is cut to one line.
    EXPECT_TRUE(rows[2]->displayedSpecialty().endsWith(QChar(0x2026)));
    EXPECT_TRUE(longSpecialty.startsWith(rows[2]->displayedSpecialty().chopped(1)));
    EXPECT_EQ(rows[2]->height(), rows[0]->height());
    EXPECT_EQ(rows[2]->accessibleDescription(), longSpecialty);

    // A paused bot does not react to a click, checked or not.
    QTest::mouseClick(rows[1], Qt::LeftButton);
    QTest::mouseClick(rows[3], Qt::LeftButton);
    QTest::qWait(50);
    EXPECT_EQ(requestsTo("PUT", "/internal/channels"), 0);
    EXPECT_TRUE(rows[1]->isChecked());
    EXPECT_FALSE(rows[3]->isChecked());
}

TEST_F(ListsTest, ACheckShowsTheSavedConfigurationNotTheClick)
{
    server.route("PUT", "/internal/channels", ParvoxTest::FakeResponse::json(500, R"({"error":{"message":"Enregistrement impossible."}})"));
    Access::setBots(*model, {bot("zeld", "Assistant général"), bot("docs", "Documentation")});
    Access::setChannels(*model, {{QStringLiteral("c1"), QStringLiteral("Zeld"), QStringLiteral("zeld")}});
    auto section = channelsSection();
    section->show();
    BotRow* docs = section->rows()[1];

    QTest::mouseClick(docs, Qt::LeftButton);
    EXPECT_FALSE(docs->isChecked()); // until the model says otherwise
    ASSERT_TRUE(ParvoxTest::waitUntil([&] { return model->error().has_value(); }));
    const QJsonObject body = QJsonDocument::fromJson(server.lastRequest().body).object();
    const QJsonArray channels = body.value(QStringLiteral("channels")).toArray();
    QStringList targets;
    for (const QJsonValue& channel : channels)
        targets << channel.toObject().value(QStringLiteral("target")).toString();
    EXPECT_EQ(targets, (QStringList{"zeld", "docs"}));
    EXPECT_FALSE(docs->isChecked()); // the save failed

    // The saved answer checks it, and the same row stays.
    server.route("PUT", "/internal/channels", ParvoxTest::FakeResponse::json(200,
        R"({"channels":[{"id":"c1","name":"Zeld","target":"zeld"},{"id":"c2","name":"docs","target":"docs"}]})"));
    QTest::mouseClick(docs, Qt::LeftButton);
    ASSERT_TRUE(ParvoxTest::waitUntil([&] { return model->channels().size() == 2; }));
    EXPECT_EQ(section->rows()[1], docs);
    EXPECT_TRUE(docs->isChecked());

    // Unchecking asks for the channel's removal.
    QTest::mouseClick(section->rows()[0], Qt::LeftButton);
    ASSERT_TRUE(ParvoxTest::waitUntil([&] { return requestsTo("PUT", "/internal/channels") == 3; }));
    const QJsonArray third = QJsonDocument::fromJson(server.lastRequest().body).object().value(QStringLiteral("channels")).toArray();
    ASSERT_EQ(third.size(), 1);
    EXPECT_EQ(third[0].toObject().value(QStringLiteral("target")).toString(), QStringLiteral("docs"));
}

TEST_F(ListsTest, AFailedBotsFetchShowsItsMessageAndKeepsTheRows)
{
    Access::setBots(*model, {bot("zeld", "Assistant général"), bot("docs", "Documentation")});
    auto section = channelsSection();
    EXPECT_TRUE(section->shownError().isEmpty());
    Access::setBotsError(*model, QStringLiteral("Bots indisponibles : le serveur ne répond pas."));
    section->adjustSize();
    snapshot(*section, QStringLiteral("channels-bots-error"));
    EXPECT_EQ(section->shownError(), QStringLiteral("Bots indisponibles : le serveur ne répond pas."));
    EXPECT_EQ(section->rows().size(), 2);

    // An empty list shows no row and no placeholder.
    Access::setBotsError(*model, std::nullopt);
    Access::setBots(*model, {});
    EXPECT_TRUE(section->rows().isEmpty());
    EXPECT_TRUE(section->shownError().isEmpty());
}

} // namespace
