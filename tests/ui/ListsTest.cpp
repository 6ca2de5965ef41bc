// The devices and channels lists of the main window.

#include "ParvoxKit/Widgets/Theme.h"
#include "UiTestSupport.h"
#include "ui/BotDelegate.h"
#include "ui/BotListModel.h"
#include "ui/ChannelsSection.h"
#include "ui/DeviceListModel.h"
#include "ui/DeviceListView.h"
#include "ui/DevicesSection.h"
#include "ui/RowsView.h"

#include <QAccessible>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTest>

using namespace ParvoxLead;
using ParvoxTest::device;
using ParvoxTest::snapshot;

namespace {

// Runs the devices and channels lists from model to screen and back. The stage feeds the model,
// the sections show it through their row models and views, and clicks, keys or accessibility
// actions turn into requests to a fake server, whose answers reach the rows through the model
// again. Routes are therefore set before the action that needs them, and tests poll until a
// request or its effect has arrived. Time is pinned to this instant, so the relative dates stay
// the same on every run.
const QDateTime now = QDateTime(QDate(2025, 6, 18), QTime(12, 0), Qt::UTC);

// The helpers build sections on the model of the base fixture and hand them over as unique_ptr.
// The test body owns them, so they are destroyed before the model they refer to.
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
        // Comes after the fixed width, so that the height is worked out for rows 352 wide.
        section.adjustSize();
    }

    // The section gets a clock that returns the pinned instant. It is not shown here: tests that
    // send real input call show() themselves.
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

    // A click where the row is drawn, on the view's viewport.
    static void clickRow(RowsView& view, int row, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mouseClick(view.viewport(), Qt::LeftButton, modifiers, view.visualRect(view.model()->index(row, 0)).center());
    }

    // The last PUT body' channel targets, in order.
    QStringList lastSavedTargets() const
    {
        QStringList targets;
        // Reads the body of the server's last request, so call it once the PUT has arrived. A body
        // that is not such JSON falls through to an empty object and an empty array, and the
        // result is an empty list.
        const QJsonArray channels = QJsonDocument::fromJson(server.lastRequest().body).object().value(QStringLiteral("channels")).toArray();
        for (const QJsonValue& channel : channels)
            targets << channel.toObject().value(QStringLiteral("target")).toString();
        return targets;
    }
};

TEST_F(ListsTest, NoDeviceShowsTheEmptyText)
{
    auto section = devicesSection();
    snapshot(*section, QStringLiteral("devices-none"));
    EXPECT_TRUE(section->showsEmptyText());
    EXPECT_EQ(section->rows()->rowCount(), 0);
    EXPECT_TRUE(section->view()->isHidden()); // no room and no spacing under the text
}

TEST_F(ListsTest, DeviceRowsShowSymbolNameAndWhenSeen)
{
    // Covers the fallbacks as well as the plain cases. The platform is matched exactly, so
    // "watchOS" with capitals gets the phone symbol, as does an empty platform. "le 17 juin" is
    // not a date the parser takes and leaves "Vu " alone, while a device without a date reads
    // "Jamais vu".
    stage->devices({
        device("w", "Apple Watch de Léa", "watchos", QStringLiteral("2025-06-17T12:00:00.000Z")),
        device("p", "iPhone de Léa", "ios", QStringLiteral("2025-06-18T11:55:00.000Z")),
        device("n", "iPhone neuf", "ios"),
        device("x", "Montre bizarre", "watchOS", QStringLiteral("le 17 juin")),
        device("e", "Sans plateforme", ""),
    });
    auto section = devicesSection();
    snapshot(*section, QStringLiteral("devices-rows"));

    EXPECT_FALSE(section->showsEmptyText());
    const DeviceListModel& rows = *section->rows();
    ASSERT_EQ(rows.rowCount(), 5);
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
    for (int i = 0; i < rows.rowCount(); ++i) {
        SCOPED_TRACE(expected[i].name);
        // The loop runs over the model's rows but indexes the table above, which is why the count
        // of 5 was asserted first.
        const QModelIndex index = rows.index(i);
        EXPECT_EQ(index.data(DeviceListModel::SymbolRole).toString(), QLatin1String(expected[i].symbol));
        EXPECT_EQ(index.data(Qt::DisplayRole).toString(), QString::fromUtf8(expected[i].name));
        EXPECT_EQ(index.data(DeviceListModel::LastSeenRole).toString(), QString::fromUtf8(expected[i].seen));
        // Assistive tools read the same texts.
        EXPECT_EQ(index.data(Qt::AccessibleTextRole).toString(), QString::fromUtf8(expected[i].name));
        EXPECT_EQ(index.data(Qt::AccessibleDescriptionRole).toString(), QString::fromUtf8(expected[i].seen));
    }

    // The rows stand 10 apart, the section takes just their height, and the real button lies
    // exactly on a drawn one.
    DeviceListView& view = *section->view();
    EXPECT_EQ(view.visualRect(rows.index(1)).top() - view.visualRect(rows.index(0)).top(), view.rowHeight() + 10);
    // Five rows have four gaps between them and none after the last: at a row height of 44 the
    // view would be 5 * 44 + 40 = 260 high.
    EXPECT_EQ(view.height(), 5 * view.rowHeight() + 4 * 10);
    QPushButton* revoke = view.revokeButton();
    EXPECT_EQ(revoke->text(), QStringLiteral("Révoquer"));
    EXPECT_TRUE(revoke->isVisible());
    // One real button serves the whole list. The other rows have only a drawn one, so the two
    // rectangles must agree or the button would visibly jump when it changes rows.
    EXPECT_EQ(revoke->geometry(), view.revokeRect(view.revokeRow()));
    // right() is the last column inside the button: in a view 352 wide, a margin of 10 puts it at
    // 341.
    EXPECT_EQ(revoke->geometry().right(), view.width() - 1 - 10);
    // The visible label is the same on each row, so the accessible name adds the device to tell
    // them apart.
    EXPECT_EQ(revoke->accessibleName(), QStringLiteral("Révoquer ") + view.revokeRow().data().toString());
}

TEST_F(ListsTest, SeenTextsMoveOnWhenTheWindowRedrawsNotByThemselves)
{
    QDateTime clock = now;
    stage->devices({device("p", "iPhone de Léa", "ios", QStringLiteral("2025-06-18T11:55:00.000Z"))});
    // Built directly rather than through the helper because this test needs a clock that moves.
    // The lambda captures it by reference, so assigning to it changes the section's time.
    DevicesSection section(*model, [&] { return clock; });
    EXPECT_EQ(section.rows()->lastSeen(0), QStringLiteral("Vu il y a 5 minutes"));

    clock = now.addSecs(3600);
    // Gives pending events a chance to run: time passing alone must not change the text.
    QApplication::processEvents();
    EXPECT_EQ(section.rows()->lastSeen(0), QStringLiteral("Vu il y a 5 minutes"));
    // A refresh that brings the same devices still changes something else in the model.
    stage->botsError(QStringLiteral("Bots indisponibles."));
    // Any model change makes the section read the clock again. From 11:55 to 13:00 is 65 minutes,
    // shown as one hour.
    EXPECT_EQ(section.rows()->lastSeen(0), QStringLiteral("Vu il y a 1 heure"));
}

TEST_F(ListsTest, RevokeSendsAtOnceWithoutDialogAndAFailureKeepsTheRow)
{
    // The server refuses with a message of its own, which must reach the model's error unchanged.
    server.route("POST", "/internal/devices/p/revoke",
                 ParvoxTest::FakeResponse::json(500, R"({"error":{"message":"Révocation impossible."}})"));
    stage->devices({device("p", "iPhone de Léa", "ios")});
    auto section = devicesSection();
    section->show();

    QTest::mouseClick(section->view()->revokeButton(), Qt::LeftButton);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr); // no confirmation
    // The answer arrives later through the event loop, and the error is the sign that it has been
    // handled. Checking the row before that would prove nothing.
    ASSERT_TRUE(ParvoxTest::waitUntil([&] { return model->error().has_value(); }));
    EXPECT_EQ(requestsTo("POST", "/internal/devices/p/revoke"), 1);
    EXPECT_EQ(model->error(), QStringLiteral("Révocation impossible."));
    // The row mirrors the model's devices, and a refused revocation leaves the device there.
    ASSERT_EQ(section->rows()->rowCount(), 1);

    // Once the model drops the device, its row goes, and the button with it.
    stage->devices({});
    EXPECT_EQ(section->rows()->rowCount(), 0);
    EXPECT_TRUE(section->showsEmptyText());
    EXPECT_FALSE(section->view()->revokeButton()->isVisible());
}

TEST_F(ListsTest, TheButtonFollowsThePointerAndTheFocusAndRevokesItsOwnRow)
{
    server.route("POST", "/internal/devices/w/revoke", ParvoxTest::FakeResponse::json(200, R"({"ok":true})"));
    server.route("POST", "/internal/devices/p/revoke", ParvoxTest::FakeResponse::json(200, R"({"ok":true})"));
    stage->devices({device("p", "iPhone de Léa", "ios"), device("w", "Apple Watch de Léa", "watchos"),
                                device("n", "iPhone neuf", "ios")});
    auto section = devicesSection();
    section->show();
    DeviceListView& view = *section->view();
    const DeviceListModel& rows = *section->rows();

    // The pointer over the second row's drawn button brings the real one there first.
    const QPoint onSecond = view.revokeRect(rows.index(1)).center();
    QTest::mouseMove(view.viewport(), onSecond);
    // The move is handled in the event loop, so the click has to wait until the button belongs to
    // row 1. Clicking earlier could revoke the wrong device.
    ASSERT_TRUE(ParvoxTest::waitUntil([&] { return view.revokeRow().row() == 1; }));
    EXPECT_EQ(view.revokeButton()->accessibleName(), QStringLiteral("Révoquer Apple Watch de Léa"));
    QTest::mouseClick(view.revokeButton(), Qt::LeftButton);
    ASSERT_TRUE(ParvoxTest::waitUntil([&] { return requestsTo("POST", "/internal/devices/w/revoke") == 1; }));
    // The first row must be untouched, which shows that the click used the row the button had
    // moved to.
    EXPECT_EQ(requestsTo("POST", "/internal/devices/p/revoke"), 0);

    // From the keyboard: the arrows choose the row, Tab reaches its button, Space revokes.
    view.setFocus();
    view.setCurrentIndex(rows.index(2));
    // The current row takes the button over from the pointer, which last put it on row 1.
    EXPECT_EQ(view.revokeRow().row(), 2);
    // A pairing at the top keeps the current row and its button on the same device.
    stage->devices({device("z", "Nouvel iPhone", "ios"), device("p", "iPhone de Léa", "ios"),
                                device("w", "Apple Watch de Léa", "watchos"), device("n", "iPhone neuf", "ios")});
    EXPECT_EQ(view.currentIndex().data(DeviceListModel::IdRole).toString(), QStringLiteral("n"));
    EXPECT_EQ(view.revokeRow().data(DeviceListModel::IdRole).toString(), QStringLiteral("n"));
    EXPECT_EQ(view.revokeButton()->geometry(), view.revokeRect(view.revokeRow()));
    // The order is now z, p, w, n, so one step up from row 3 reaches "w" and the next reaches "p".
    QTest::keyClick(&view, Qt::Key_Up);
    EXPECT_EQ(view.revokeRow().data(DeviceListModel::IdRole).toString(), QStringLiteral("w"));
    QTest::keyClick(&view, Qt::Key_Up);
    ASSERT_EQ(view.revokeRow().data(DeviceListModel::IdRole).toString(), QStringLiteral("p"));
    QTest::keyClick(&view, Qt::Key_Tab);
    // Space goes to the button itself, so without the focus having moved by Tab the key press
    // would not test the keyboard path.
    ASSERT_TRUE(view.revokeButton()->hasFocus());
    QTest::keyClick(view.revokeButton(), Qt::Key_Space);
    ASSERT_TRUE(ParvoxTest::waitUntil([&] { return requestsTo("POST", "/internal/devices/p/revoke") == 1; }));
}

// Follows one accessibility tree through hovering, pressing, focus changes and a removal. The
// interfaces fetched at the start are used again later, so list and button must keep theirs while
// the rows change.
TEST_F(ListsTest, AssistiveToolsSeeTheRowsAndTheRevokeButtonInOneList)
{
    server.route("POST", "/internal/devices/w/revoke", ParvoxTest::FakeResponse::json(200, R"({"ok":true})"));
    stage->devices({device("p", "iPhone de Léa", "ios", QStringLiteral("2025-06-18T11:55:00.000Z")),
                                device("w", "Apple Watch de Léa", "watchos"), device("n", "iPhone neuf", "ios")});
    auto section = devicesSection();
    section->show();
    DeviceListView& view = *section->view();
    const DeviceListModel& rows = *section->rows();
    // View rectangles are relative to the viewport, accessible ones to the screen. Only the corner
    // needs mapping, as the size is the same in both.
    const auto global = [&](const QRect& r) { return QRect(view.viewport()->mapToGlobal(r.topLeft()), r.size()); };

    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_EQ(list->text(QAccessible::Name), QStringLiteral("Appareils appairés"));
    ASSERT_EQ(list->childCount(), 4); // the rows, then the button
    const char* names[] = {"iPhone de Léa", "Apple Watch de Léa", "iPhone neuf"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(names[i]);
        QAccessibleInterface* item = list->child(i);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->role(), QAccessible::ListItem);
        EXPECT_EQ(item->text(QAccessible::Name), QString::fromUtf8(names[i]));
        EXPECT_EQ(item->text(QAccessible::Description), rows.lastSeen(i));
        EXPECT_EQ(item->rect(), global(view.rowRect(rows.index(i))));
        EXPECT_FALSE(item->state().invisible || item->state().offscreen);
        EXPECT_EQ(item->parent(), list);
        EXPECT_EQ(list->indexOfChild(item), i);
        EXPECT_EQ(list->child(i), item); // the same interface each time
    }

    // The real button is the one Qt reaches from the widget too, a child of the list.
    QAccessibleInterface* revoke = list->child(3);
    ASSERT_NE(revoke, nullptr);
    // Both ways must lead to one object, or assistive tools could meet the button twice.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(view.revokeButton()), revoke);
    EXPECT_EQ(revoke->role(), QAccessible::Button);
    EXPECT_EQ(revoke->parent(), list);
    EXPECT_EQ(list->indexOfChild(revoke), 3);
    EXPECT_EQ(revoke->text(QAccessible::Name), QStringLiteral("Révoquer iPhone de Léa"));
    EXPECT_EQ(revoke->rect(), global(view.revokeButton()->geometry()));
    // childAt() takes screen coordinates. The button lies on top of a row, so a hit there must
    // give the button and not the row's item.
    EXPECT_EQ(list->childAt(revoke->rect().center().x(), revoke->rect().center().y()), revoke);
    // 60 across and 10 down from the row's corner falls on the row itself, away from the button at
    // the right edge.
    const QPoint onSecondName = global(view.rowRect(rows.index(1))).topLeft() + QPoint(60, 10);
    EXPECT_EQ(list->childAt(onSecondName.x(), onSecondName.y()), list->child(1));

    // The pointer brings it over another row, and pressing it there revokes that row.
    QTest::mouseMove(view.viewport(), view.viewport()->mapFromGlobal(onSecondName));
    ASSERT_TRUE(ParvoxTest::waitUntil([&] { return view.revokeRow().row() == 1; }));
    EXPECT_EQ(revoke->text(QAccessible::Name), QStringLiteral("Révoquer Apple Watch de Léa"));
    // The interface fetched before the move reports the new place, so name and rectangle are read
    // live.
    EXPECT_EQ(revoke->rect(), global(view.revokeRect(rows.index(1))));
    ASSERT_NE(revoke->actionInterface(), nullptr);
    ASSERT_TRUE(revoke->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    // Presses through the accessibility action, with no mouse involved. The button stands on row 1
    // at this point, hence the request for "w".
    revoke->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(ParvoxTest::waitUntil([&] { return requestsTo("POST", "/internal/devices/w/revoke") == 1; }));

    // The keyboard's current row is the focused item; the focused button is the focus child.
    view.setFocus();
    view.setCurrentIndex(rows.index(2));
    // Which child has the focus depends on who holds the keyboard: the current row's item while
    // the list has it, the button once Tab has moved there.
    EXPECT_EQ(list->focusChild(), list->child(2));
    EXPECT_TRUE(list->child(2)->state().focused);
    QTest::keyClick(&view, Qt::Key_Tab);
    ASSERT_TRUE(view.revokeButton()->hasFocus());
    EXPECT_EQ(list->focusChild(), revoke);

    // A removed row takes its item away; the others follow their devices.
    stage->devices({device("p", "iPhone de Léa", "ios"), device("n", "iPhone neuf", "ios")});
    // Two rows and the button remain. "iPhone neuf" moves from index 2 to 1 and the button from 3
    // to 2, still on the same device because that was the current row.
    ASSERT_EQ(list->childCount(), 3);
    EXPECT_EQ(list->child(1)->text(QAccessible::Name), QStringLiteral("iPhone neuf"));
    EXPECT_EQ(list->child(2), revoke);
    EXPECT_EQ(revoke->text(QAccessible::Name), QStringLiteral("Révoquer iPhone neuf"));
}

TEST_F(ListsTest, BotRowsShowChannelsAsChecksAndPausedBotsCannotChange)
{
    const QString longSpecialty = QStringLiteral("Répond aux questions sur la facturation, les remboursements, les abonnements "
                                                 "et les litiges avec les fournisseurs, en français comme en anglais");
    stage->bots({bot("zeld", "Assistant général"), bot("ops", "Surveillance des serveurs", true),
                             bot("docs", longSpecialty), bot("veille", "Revue de presse", true)});
    // The first channel's name matches no bot while its target does, which proves that the check
    // comes from the target and not from the name.
    stage->channels({{QStringLiteral("c1"), QStringLiteral("Tout autre nom"), QStringLiteral("zeld")},
                                 {QStringLiteral("c2"), QStringLiteral("Ops"), QStringLiteral("ops")}});
    auto section = channelsSection();
    snapshot(*section, QStringLiteral("channels-rows"));

    const BotListModel& rows = *section->rows();
    ASSERT_EQ(rows.rowCount(), 4);
    // Checked and enabled are independent: "ops" has a channel and is paused, so it shows a check
    // that cannot be changed.
    const struct {
        const char* title;
        bool checked;
        bool enabled;
    } expected[] = {
        {"zeld", true, true},
        {"ops (en pause)", true, false},
        {"docs", false, true},
        {"veille (en pause)", false, false},
    };
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(section->view());
    ASSERT_NE(list, nullptr);
    for (int i = 0; i < rows.rowCount(); ++i) {
        SCOPED_TRACE(expected[i].title);
        const QModelIndex index = rows.index(i);
        EXPECT_EQ(index.data().toString(), QString::fromUtf8(expected[i].title));
        EXPECT_EQ(rows.isChecked(i), expected[i].checked);
        // A paused bot's row loses the enabled flag, and this is what the views and assistive
        // tools go by.
        EXPECT_EQ(bool(index.flags() & Qt::ItemIsEnabled), expected[i].enabled);
        // Assistive tools see a named item in the same state.
        QAccessibleInterface* item = list->child(i);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text(QAccessible::Name), QString::fromUtf8(expected[i].title));
        EXPECT_EQ(bool(item->state().checked), expected[i].checked);
        // A paused bot cannot be toggled by them either.
        EXPECT_EQ(bool(item->state().checkable), expected[i].enabled);
    }

    // The long specialty is cut to one line, and the row keeps the height of the others.
    RowsView& view = *section->view();
    // Asks the delegate for the text it would draw at this width, as the model keeps the full one.
    const QString shown = section->delegate()->displayedSpecialty(longSpecialty, view.width(), &view);
    EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
    EXPECT_TRUE(longSpecialty.startsWith(shown.chopped(1)));
    // Row 2 holds the long text and row 0 a short one; a wrapped text would make them differ.
    EXPECT_EQ(view.visualRect(rows.index(2)).height(), view.visualRect(rows.index(0)).height());
    // Assistive tools get the whole specialty, since the cut is a matter of drawing only.
    EXPECT_EQ(rows.index(2).data(Qt::AccessibleDescriptionRole).toString(), longSpecialty);

    // A paused bot does not react to a click, checked or not, nor to a set from outside.
    clickRow(view, 1);
    clickRow(view, 3);
    EXPECT_FALSE(section->rows()->setData(rows.index(1), Qt::Unchecked, Qt::CheckStateRole));
    // There is no event to wait for when nothing should happen, so a request sent by mistake gets
    // 50 ms to arrive before the count is read.
    QTest::qWait(50);
    EXPECT_EQ(requestsTo("PUT", "/internal/channels"), 0);
    EXPECT_TRUE(rows.isChecked(1));
    EXPECT_FALSE(rows.isChecked(3));
}

// The row does not flip on its own. A click asks the model to save, and the check changes once the
// model's channels do. The three steps are a refused save, an accepted one and a removal.
TEST_F(ListsTest, ACheckShowsTheSavedConfigurationNotTheClick)
{
    server.route("PUT", "/internal/channels", ParvoxTest::FakeResponse::json(500, R"({"error":{"message":"Enregistrement impossible."}})"));
    stage->bots({bot("zeld", "Assistant général"), bot("docs", "Documentation")});
    stage->channels({{QStringLiteral("c1"), QStringLiteral("Zeld"), QStringLiteral("zeld")}});
    auto section = channelsSection();
    section->show();
    RowsView& view = *section->view();
    const BotListModel& rows = *section->rows();

    // Anywhere on the row, not only on the box.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(rows.index(1)).center() + QPoint(100, 0));
    // Read straight after the click, before the event loop has brought an answer.
    EXPECT_FALSE(rows.isChecked(1)); // until the model says otherwise
    ASSERT_TRUE(ParvoxTest::waitUntil([&] { return model->error().has_value(); }));
    // A save sends the full list of channels, the existing target first and the new one after it,
    // not just the difference.
    EXPECT_EQ(lastSavedTargets(), (QStringList{"zeld", "docs"}));
    EXPECT_FALSE(rows.isChecked(1)); // the save failed

    // The saved answer checks it.
    server.route("PUT", "/internal/channels", ParvoxTest::FakeResponse::json(200,
        R"({"channels":[{"id":"c1","name":"Zeld","target":"zeld"},{"id":"c2","name":"docs","target":"docs"}]})"));
    clickRow(view, 1);
    // The count goes from 1 to 2 only when the model has taken over the channels of the answer, so
    // the check is read after that.
    ASSERT_TRUE(ParvoxTest::waitUntil([&] { return model->channels().size() == 2; }));
    EXPECT_TRUE(rows.isChecked(1));

    // Unchecking asks for the channel's removal; from the keyboard as well.
    view.setFocus();
    view.setCurrentIndex(rows.index(0));
    QTest::keyClick(&view, Qt::Key_Space);
    // The refused save, the accepted one and this removal make three. The wait ends when the
    // request reaches the server, not when its answer is applied.
    ASSERT_TRUE(ParvoxTest::waitUntil([&] { return requestsTo("PUT", "/internal/channels") == 3; }));
    // The prepared answer still lists both channels, so the body sent is what shows the removal,
    // not the state of the row.
    EXPECT_EQ(lastSavedTargets(), QStringList{"docs"});
}

TEST_F(ListsTest, AFailedBotsFetchShowsItsMessageAndKeepsTheRows)
{
    stage->bots({bot("zeld", "Assistant général"), bot("docs", "Documentation")});
    auto section = channelsSection();
    // Starts without an error, so the message seen later can only come from the failure.
    EXPECT_TRUE(section->shownError().isEmpty());
    stage->botsError(QStringLiteral("Bots indisponibles : le serveur ne répond pas."));
    // The message takes room of its own, and the section was last sized without it.
    section->adjustSize();
    snapshot(*section, QStringLiteral("channels-bots-error"));
    EXPECT_EQ(section->shownError(), QStringLiteral("Bots indisponibles : le serveur ne répond pas."));
    // The failure replaces no data: the bots from the earlier fetch stay listed under the message.
    EXPECT_EQ(section->rows()->rowCount(), 2);

    // An empty list shows no row and no placeholder.
    stage->bots({}); // fetched again: the bots' error goes with it
    EXPECT_EQ(section->rows()->rowCount(), 0);
    EXPECT_TRUE(section->view()->isHidden());
    EXPECT_TRUE(section->shownError().isEmpty());
}

} // namespace
