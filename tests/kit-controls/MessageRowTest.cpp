/*
 * Checks a row that shows one message: its author, time and text, the notice or caption under it,
 * and its buttons. Rows are built from two sample messages, one from the agent and one from the
 * user, with single fields changed where a case needs it. Every test creates a Fixture before its
 * rows, so that time zone and locale are already set. Layout depends on width, so a row is resized
 * to its own heightForWidth before its lines or button positions are read.
 */
#include "ParvoxKit/Core/Pairing.h"
#include "ParvoxKit/Widgets/MessageRow.h"
#include "ParvoxKit/Widgets/Theme.h"
#include "Rendering.h"
#include "TestEnvironment.h"

#include <QAbstractButton>
#include <QLocale>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using ParvoxKit::MessageRow;
using ParvoxKit::ParvoxMessage;

namespace {

// Has to overflow four lines at 240 wide as a message, and the caption's line limit at 340 wide,
// or the tests of cutting would have nothing to cut.
const QString longText = QStringLiteral(
    "Voici une réponse assez longue pour occuper bien plus de quatre lignes dans une rangée étroite : "
    "elle parle du déploiement de ce soir, des tests qui passent, de la revue qui attend, du café qui "
    "refroidit et de la suite du programme, qui reste à écrire demain matin avant la réunion.");

// The fields are filled by position, so their order must follow ParvoxMessage. The creation time
// carries a fraction of a second, which the row needs in order to show a time.
ParvoxMessage agentMessage(QString text = QStringLiteral("Le déploiement est terminé, tout est vert."))
{
    return {QStringLiteral("m1"), QStringLiteral("to_ulmarin"), std::move(text), QStringLiteral("delivered"),
            QStringLiteral("2025-03-01T14:05:09.123Z"), QStringLiteral("c-ops")};
}

// Queued by default, the one status for which the user's row shows its waiting notice.
ParvoxMessage userMessage(QString status = QStringLiteral("queued"))
{
    return {QStringLiteral("m2"), QStringLiteral("from_ulmarin"), QStringLiteral("Relance les tests, s’il te plaît."),
            std::move(status), QStringLiteral("2025-03-01T14:06:30.000Z"), std::nullopt};
}

// Fixes the time zone and the default locale, so that times read the same on every machine. The
// default locale belongs to the whole process, hence the destructor, which puts the system's back
// for the tests that follow.
struct Fixture {
    ParvoxTest::TempHome home;
    Fixture()
    {
        home.setEnv("TZ", "Europe/Paris");
        QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    }
    ~Fixture() { QLocale::setDefault(QLocale::system()); }
};

} // namespace

TEST(MessageRow, FourForms)
{
    Fixture fixture;
    // One message and form, followed by what the row must show for it.
    struct Case {
        const char* file;
        ParvoxMessage message;
        bool compact;
        QString author;
        bool time;
        bool replay;
        bool notice;
    };
    // Being compact removes the time and the replay button but keeps the notice, as the two user
    // rows show.
    const QList<Case> cases = {
        {"message-agent.png", agentMessage(), false, "Ops", true, true, false},
        {"message-agent-compact.png", agentMessage(longText), true, "Ops", false, false, false},
        {"message-user.png", userMessage(), false, "Moi", true, false, true},
        {"message-user-compact.png", userMessage(), true, "Moi", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // All four rows get a replay callback, so a missing button comes from the form or the
        // sender and not from a missing callback.
        MessageRow row(c.message, c.compact, [] {});
        row.setChannelName(QStringLiteral("Ops"));
        EXPECT_EQ(row.author(), c.author);
        EXPECT_EQ(row.showsTime(), c.time);
        EXPECT_EQ(row.replayButton() != nullptr, c.replay);
        EXPECT_EQ(row.waitingNotice().has_value(), c.notice);
        const QImage image = KitControlsTest::render(row, {340, row.heightForWidth(340)});
        KitControlsTest::save(image, c.file);
        // The avatar: ink for the agent, gray for the user; a 28-wide disc or an 8-wide dot 5 down.
        const QPoint inside = c.compact ? QPoint(4, 9) : QPoint(4, 14);
        const QColor expected = c.message.fromLead() ? ParvoxKit::Theme::ink().resolve(&row)
                                                     : ParvoxKit::Theme::gray().resolve(&row);
        // Doubled because the image has two pixels per unit. The compact dot spans 5 to 13 from
        // the top, so (4, 9) is its centre, read at pixel (8, 18).
        EXPECT_EQ(image.pixelColor(inside * 2).rgb(), expected.rgb());
        if (c.compact)
            EXPECT_EQ(image.pixelColor(QPoint(4, 2) * 2), row.palette().color(QPalette::Window)) << "the dot is padded down";
    }
}

TEST(MessageRow, TimeInTheUsersShortFormatOrEmpty)
{
    Fixture fixture;
    MessageRow row(agentMessage(), false, {});
    EXPECT_EQ(row.timeText(), QStringLiteral("15:05")) << "14:05 UTC in Paris, French short time";

    ParvoxMessage noFraction = agentMessage();
    // The same instant without its fraction: the format alone makes the time text empty.
    noFraction.created_at = QStringLiteral("2025-03-01T14:05:09Z");
    MessageRow bare(noFraction, false, {});
    EXPECT_EQ(bare.timeText(), QString());
    EXPECT_EQ(bare.author(), QStringLiteral("Agent")) << "the header stays";
    const QImage image = KitControlsTest::render(bare, {300, bare.heightForWidth(300)});
    KitControlsTest::save(image, "message-agent-no-time.png");
}

TEST(MessageRow, WaitingNoticeOnlyForTheUsersQueuedMessages)
{
    Fixture fixture;
    // "Queued" with a capital and the empty status are there to show that the status must match
    // exactly.
    for (const char* status : {"sent", "delivered", "Queued", ""})
        EXPECT_FALSE(MessageRow(userMessage(status), false, {}).waitingNotice()) << status;
    ParvoxMessage queuedFromAgent = agentMessage();
    // The status alone is not enough: the message must also come from the user.
    queuedFromAgent.status = QStringLiteral("queued");
    EXPECT_FALSE(MessageRow(queuedFromAgent, false, {}).waitingNotice());
}

// The names come from the host, never from the settings: an agent name in the default store is
// not the row's.
TEST(MessageRow, NamesAreTheHostsToGive)
{
    Fixture fixture;
    QSettings defaults;
    // Saved before any row exists, so a row that did read the settings would show this name and
    // fail the table below.
    ParvoxKit::Pairing::save(defaults, std::nullopt, QStringLiteral("Nom du défaut"), std::nullopt);
    // An absent optional means the host gave no name, which is not the same as giving an empty
    // one.
    struct Case {
        const char* what;
        std::optional<QString> agentName;
        std::optional<QString> channelName;
        QString author; // of the agent's message
        QString notice; // of the user's queued message
    };
    // The agent's author is the channel name if given, else the agent name, else "Agent". An empty
    // channel name counts as given and leaves the author empty. The notice ignores the channel:
    // with "Lead Dev" and "Ops" it still names Lead Dev.
    const QList<Case> cases = {
        {"nothing given", std::nullopt, std::nullopt, "Agent", "En attente : Agent injoignable"},
        {"agent name only", "Lead Dev", std::nullopt, "Lead Dev", "En attente : Lead Dev injoignable"},
        {"channel name", "Lead Dev", "Ops", "Ops", "En attente : Lead Dev injoignable"},
        {"empty channel name", "Lead Dev", "", "", "En attente : Lead Dev injoignable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MessageRow agent(agentMessage(), false, {});
        MessageRow user(userMessage(), true, {});
        for (MessageRow* row : {&agent, &user}) {
            // Skipped when no name is given, which leaves the row's own default in place; the
            // channel name can be passed on even when absent.
            if (c.agentName)
                row->setAgentName(*c.agentName);
            row->setChannelName(c.channelName);
        }
        EXPECT_EQ(agent.author(), c.author);
        // The author and the text, joined by a comma: "Ops, Le déploiement…" for the channel case,
        // and a leading ", " when the author is empty.
        EXPECT_EQ(agent.accessibleName(), c.author + QStringLiteral(", ") + agent.message().text);
        EXPECT_EQ(user.author(), QStringLiteral("Moi"));
        EXPECT_EQ(user.waitingNotice(), c.notice);
        EXPECT_EQ(user.accessibleDescription(), c.notice);
    }
}

TEST(MessageRow, DirectionIsComparedExactly)
{
    Fixture fixture;
    ParvoxMessage otherCase = agentMessage();
    // Only the capital differs, and that is enough for the message to be treated as the user's.
    otherCase.direction = QStringLiteral("To_ulmarin");
    MessageRow user(otherCase, false, {});
    EXPECT_EQ(user.author(), QStringLiteral("Moi")) << "direction is compared exactly";
    EXPECT_EQ(user.replayButton(), nullptr);
}

TEST(MessageRow, CompactFormCutsLongTextAfterFourLines)
{
    Fixture fixture;
    MessageRow compact(agentMessage(longText), true, {});
    compact.resize(240, compact.heightForWidth(240));
    const QStringList lines = compact.textLines();
    // Stops the test on a wrong count, so that last() is not called on an empty list.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines.last().endsWith(QChar(0x2026))) << lines.last().toStdString();

    MessageRow normal(agentMessage(longText), false, {});
    normal.resize(240, normal.heightForWidth(240));
    EXPECT_GT(normal.textLines().size(), 4);
    // Wrapping may leave spaces at the line ends, so both sides are reduced to single spaces
    // before they are compared.
    EXPECT_EQ(normal.textLines().join(QLatin1Char(' ')).simplified(), longText.simplified()) << "shown whole";
    EXPECT_GT(normal.heightForWidth(240), compact.heightForWidth(240));
}

TEST(MessageRow, ReplayButtonAndRowTaps)
{
    Fixture fixture;
    int replays = 0;
    MessageRow row(agentMessage(), false, [&] { ++replays; });
    row.resize(340, row.heightForWidth(340));
    row.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
    QSignalSpy taps(&row, &MessageRow::tapped);
    ASSERT_NE(row.replayButton(), nullptr);
    EXPECT_EQ(row.replayButton()->accessibleName(), QStringLiteral("Réécouter"));
    EXPECT_EQ(row.replayButton()->size(), QSize(32, 32));
    QTest::mouseClick(row.replayButton(), Qt::LeftButton);
    EXPECT_EQ(replays, 1);
    // A click on the button belongs to the button alone and must not also count as a tap on the
    // row.
    EXPECT_EQ(taps.count(), 0);

    // A gap between the avatar and the text still counts as the row.
    QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(33, 20));
    EXPECT_EQ(taps.count(), 1);
    EXPECT_EQ(replays, 1);

    // The callback is given here too, so only the compact form explains the missing button.
    MessageRow compact(agentMessage(), true, [&] { ++replays; });
    EXPECT_EQ(compact.replayButton(), nullptr) << "the compact form never offers replay";
}

TEST(MessageRow, ACaptionTakesTheNoticesPlaceWrapsAndAnActionSitsBelowIt)
{
    Fixture fixture;
    MessageRow row(userMessage(), false, {});
    // The height with the notice showing, kept for the last check.
    const int plain = row.heightForWidth(340);
    ASSERT_TRUE(row.waitingNotice());
    row.setCaption(MessageRow::Caption{QStringLiteral("exclamationmark.triangle.fill"), longText, true});
    row.resize(340, row.heightForWidth(340));
    EXPECT_EQ(row.caption()->text, longText);
    const QStringList lines = row.captionLines();
    EXPECT_EQ(lines.size(), MessageRow::captionLineLimit); // cut, with an ellipsis on the last one
    EXPECT_TRUE(lines.last().endsWith(QChar(0x2026)));
    EXPECT_GT(row.heightForWidth(340), plain);

    int actions = 0;
    // Measured with the caption already set, so that the growth checked below comes from the
    // action alone.
    const int captioned = row.heightForWidth(340);
    row.setAction(QStringLiteral("Réessayer"), [&] { ++actions; });
    ASSERT_NE(row.actionButton(), nullptr);
    EXPECT_GT(row.heightForWidth(340), captioned);
    // The action made the row taller, so it is resized again before the button's position is read.
    row.resize(340, row.heightForWidth(340));
    row.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
    // Under the caption and inside the row.
    const QRect button = row.actionButton()->geometry();
    EXPECT_TRUE(row.rect().contains(button));
    // Says that less than 8 units remain under the button. With a row 200 high and a button 30
    // high, its top must be below 162.
    EXPECT_GT(button.top(), row.heightForWidth(340) - button.height() - 8);
    QTest::mouseClick(row.actionButton(), Qt::LeftButton);
    EXPECT_EQ(actions, 1);
    KitControlsTest::save(KitControlsTest::render(row, row.size()), QStringLiteral("message-row-caption-action.png"));

    // An empty title takes the action away. Both it and the caption must go before the height can
    // return to the first measurement.
    row.setAction(QString(), {});
    EXPECT_EQ(row.actionButton(), nullptr);
    row.setCaption(std::nullopt);
    EXPECT_EQ(row.heightForWidth(340), plain); // the notice is back
}
