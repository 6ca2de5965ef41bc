// The main window and the application's launch rule.

#include "model/Bundle.h"
#include "ParvoxKit/Widgets/Theme.h"
#include "UiTestSupport.h"
#include "model/AppSettings.h"
#include "ui/BotListModel.h"
#include "ui/ChannelsSection.h"
#include "ui/DeviceListModel.h"
#include "ui/DevicesSection.h"
#include "ui/MainWindow.h"
#include "ui/PairingPanel.h"
#include "ui/ParvoxMacApp.h"
#include "ui/PlainButton.h"
#include "ui/TrayIcon.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace ParvoxLead;
using ParvoxTest::snapshot;

namespace {

// Drives a real MainWindow, and in the later tests a whole ParvoxMacApp, to check layout,
// refreshing, colours and the rule for opening or quitting. Data reaches the model in two ways:
// canned HTTP answers that the window's own refresh fetches, or states set directly through stage.
// Side effects are judged by counters, requests seen by the fake server and terminations, so
// quitting does not end the test run. The fixed instant below is the clock of the windows built
// directly here, which keeps what they show independent of the real time.
const QDateTime now = QDateTime(QDate(2025, 6, 18), QTime(12, 0), Qt::UTC);

class MainWindowTest : public ParvoxTest::UiTest {
protected:
    void serveLists()
    {
        // The last device carries revoked_at, and the window is expected to show two device rows
        // out of these three.
        server.route("GET", "/internal/devices", ParvoxTest::FakeResponse::json(200, R"({"devices":[
            {"id":"p","name":"iPhone de Léa","platform":"ios","created_at":"2025-05-01T09:00:00.000Z","last_seen_at":"2025-06-18T11:55:00.000Z"},
            {"id":"w","name":"Apple Watch de Léa","platform":"watchos","created_at":"2025-05-01T09:00:00.000Z","last_seen_at":"2025-06-17T12:00:00.000Z"},
            {"id":"o","name":"Ancien iPhone","platform":"ios","created_at":"2025-05-01T09:00:00.000Z","revoked_at":"2025-06-01T09:00:00.000Z"}]})"));
        server.route("GET", "/internal/channels", ParvoxTest::FakeResponse::json(200,
            R"({"channels":[{"id":"c1","name":"Zeld","target":"zeld"},{"id":"c2","name":"Ops","target":"ops"}]})"));
        // Three bots against two channels: docs has no channel and ops is paused, yet three
        // channel rows are expected, so neither fact drops a row.
        server.route("GET", "/internal/zeld-bots", ParvoxTest::FakeResponse::json(200, R"({"bots":[
            {"name":"zeld","specialty":"Assistant général","paused":false},
            {"name":"ops","specialty":"Surveillance des serveurs et des sauvegardes de la maison","paused":true},
            {"name":"docs","specialty":"Documentation","paused":false}]})"));
    }

    // One route stands for the whole refresh. Counting a single list keeps one refresh equal to
    // one count, however many other lists are fetched with it.
    int refreshes() const { return requestsTo("GET", "/internal/devices"); }
};

TEST_F(MainWindowTest, HasItsIdentityAndFixedSize)
{
    MainWindow window(*model, [] { return now; });
    EXPECT_EQ(window.objectName(), QStringLiteral("main"));
    EXPECT_EQ(window.windowTitle(), ParvoxLead::Bundle::displayName());
    // The pairing column, a one-pixel gap and the lists column: 348 + 1 + 400 = 749.
    EXPECT_EQ(window.size(), QSize(348 + 1 + 400, 520));
    EXPECT_EQ(window.minimumSize(), window.maximumSize()); // not resizable
    // The geometry checks below need a finished layout, which the show and the event pass bring
    // about.
    window.show();
    QApplication::processEvents();
    EXPECT_EQ(window.pairingPanel()->geometry(), QRect(0, 0, 348, 520));
    EXPECT_EQ(window.listsColumn()->geometry(), QRect(349, 0, 400, 520));
    // mapTo() turns the section's origin into window coordinates, as its own geometry is relative
    // to its parent. The lists start at x 349 and keep a margin of 24.
    EXPECT_EQ(window.devicesSection()->mapTo(&window, QPoint(0, 0)), QPoint(349 + 24, 24));
    // QRect::bottom() is the last row inside the rectangle, so + 1 reaches the first row below it
    // and 28 is the real gap.
    EXPECT_EQ(window.channelsSection()->geometry().top(), window.devicesSection()->geometry().bottom() + 1 + 28);
}

TEST_F(MainWindowTest, ShowsTheModelAfterItsRefresh)
{
    // The routes must be in place before show(), because showing the window starts the refresh
    // that reads them.
    serveLists();
    stage->external();
    stage->pairing(Pairing{QStringLiteral("K7Q2M9"),
                           QStringLiteral("parvox://pair?u=https%3A%2F%2Fmac.tail1234.ts.net%3A8443&s=Zx81kPq0aLm&n=Mac"),
                           QStringLiteral("2025-06-18T12:05:00.000Z")});
    MainWindow window(*model, [] { return now; });
    window.show();
    // The answers arrive through the event loop, so the row counts cannot be read straight after
    // show().
    ASSERT_TRUE(ParvoxTest::waitUntil([&] { return model->bots().size() == 3; }));
    EXPECT_EQ(window.devicesSection()->rows()->rowCount(), 2);
    EXPECT_EQ(window.channelsSection()->rows()->rowCount(), 3);
    snapshot(window, QStringLiteral("main-window"));
}

TEST_F(MainWindowTest, ManyRowsScrollInsideTheListsColumn)
{
    QList<Bot> bots;
    // The flag is set for i = 3, 10, 17 and 24, which mixes both kinds of row in the long list.
    for (int i = 0; i < 30; ++i)
        bots.append({QStringLiteral("bot-%1").arg(i), QStringLiteral("Spécialité numéro %1").arg(i), i % 7 == 3});
    stage->bots(bots);
    stage->channels({{QStringLiteral("c1"), QStringLiteral("Bot 2"), QStringLiteral("bot-2")}});
    MainWindow window(*model, [] { return now; });
    window.show();
    QApplication::processEvents();
    EXPECT_TRUE(window.listsColumn()->verticalScrollBar()->isVisible());
    // Thirty rows must not stretch the window: it stays at 749 by 520 and the scroll bar takes up
    // the excess.
    EXPECT_EQ(window.size(), QSize(749, 520));
    snapshot(window, QStringLiteral("main-window-many-bots"));
}

TEST_F(MainWindowTest, RefreshesOnEveryAppearanceOnce)
{
    MainWindow window(*model, [] { return now; });
    // Building the window sends nothing; the first request belongs to the first appearance.
    EXPECT_EQ(refreshes(), 0);
    window.present();
    ASSERT_TRUE(ParvoxTest::waitUntil([&] { return refreshes() == 1; }));
    window.present(); // already open: comes forward, no second refresh
    // A stray second request would arrive late, so the count is given time to go wrong before it
    // is checked.
    QTest::qWait(100);
    EXPECT_EQ(refreshes(), 1);
    EXPECT_TRUE(window.isVisible());

    window.close(); // with a tray: only hidden
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(terminations, 0);
    // After a close the next present() counts as a new appearance, hence a second refresh.
    window.present();
    ASSERT_TRUE(ParvoxTest::waitUntil([&] { return refreshes() == 2; }));
}

TEST_F(MainWindowTest, DarkPaletteTurnsTheInkWhite)
{
    // The palette belongs to the whole application, so the old one is kept to be put back at the
    // end.
    const QPalette light = QApplication::palette();
    QPalette dark = light;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Base, QColor(20, 20, 20));
    dark.setColor(QPalette::Text, Qt::white);
    dark.setColor(QPalette::Button, QColor(50, 50, 50));
    dark.setColor(QPalette::ButtonText, Qt::white);
    QApplication::setPalette(dark);
    stage->embedded();
    stage->devices({ParvoxTest::device("p", "iPhone de Léa", "ios", QStringLiteral("2025-06-18T11:55:00.000Z"))});
    stage->bots({{QStringLiteral("zeld"), QStringLiteral("Assistant général"), false}});
    stage->channels({{QStringLiteral("c1"), QStringLiteral("Zeld"), QStringLiteral("zeld")}});
    stage->pairing(Pairing{QStringLiteral("K7Q2M9"), QStringLiteral("parvox://pair?u=dark"), QStringLiteral("x")});
    {
        // The inner scope destroys the window before the light palette returns.
        MainWindow window(*model, [] { return now; });
        const QImage image = snapshot(window, QStringLiteral("main-window-dark"));
        EXPECT_EQ(image.pixelColor(2, 300).rgb(), QColor(Qt::black).rgb());     // paper, dark
        // The card is 244 wide in a column of 348, so it starts at (348 - 244) / 2 = 52. Six
        // pixels further in is still its white margin, left of the QR code.
        EXPECT_EQ(image.pixelColor(52 + 6, 150).rgb(), QColor(Qt::white).rgb()); // the card stays white
    }
    // The checks above are EXPECTs, which do not leave the test, so this line runs even when one
    // fails. An ASSERT there could leave later tests with the dark palette.
    QApplication::setPalette(light);
}

TEST_F(MainWindowTest, LaunchRuleFollowsHasDevicesAndTheEnvironment)
{
    // The window stays shut in just one case: hasDevices is true and the variable is absent. The
    // variable counts by being present, not by its value, so an empty string and "0" both open the
    // window. The optionals keep absent apart from false and from empty.
    const struct {
        std::optional<bool> hasDevices;
        std::optional<QString> openWindow;
        bool opens;
    } cases[] = {
        {std::nullopt, std::nullopt, true},
        {false, std::nullopt, true},
        {false, QStringLiteral("1"), true},
        {true, std::nullopt, false},
        {true, QString(), true},
        {true, QStringLiteral("0"), true},
        {std::nullopt, QString(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "hasDevices=" << (c.hasDevices ? (*c.hasDevices ? "true" : "false") : "absent")
                                        << " PARVOX_OPEN_WINDOW=" << (c.openWindow ? c.openWindow->toStdString() : "(absent)"));
        {
            // Each case either writes or removes the key, so no value carries over from the case
            // before.
            auto settings = appSettings();
            if (c.hasDevices)
                settings->setValue(QLatin1String(hasDevicesKey), *c.hasDevices);
            else
                settings->remove(QLatin1String(hasDevicesKey));
        }
        // A fresh copy for each case. The absent cases rely on options() giving an environment
        // without this variable.
        QProcessEnvironment environment = options().environment;
        if (c.openWindow)
            environment.insert(QStringLiteral("PARVOX_OPEN_WINDOW"), *c.openWindow);
        EXPECT_EQ(ParvoxMacApp::opensWindowAtLaunch(environment), c.opens);

        // With a tray the rule decides; the window then only hides when closed.
        MacModel::Options o = options();
        o.environment = environment;
        ParvoxMacApp app(std::move(o), true);
        app.launch();
        EXPECT_TRUE(app.trayIcon());
        EXPECT_EQ(app.mainWindow().isVisible(), c.opens);
        // Closing is tried whether or not the window was opened, and neither may terminate the
        // app.
        app.mainWindow().close();
        EXPECT_EQ(terminations, 0);
    }
}

TEST_F(MainWindowTest, WithoutATrayTheWindowIsTheAppAndClosingItQuits)
{
    // With a tray this value would keep the window shut at launch, so seeing it open shows that
    // the missing tray overrides the rule.
    appSettings()->setValue(QLatin1String(hasDevicesKey), true);
    ParvoxMacApp app(options(), false);
    app.launch();
    EXPECT_FALSE(app.trayIcon());
    EXPECT_TRUE(app.mainWindow().isVisible());
    // Qt's own quitting on the last closed window is off, so the single termination counted below
    // comes from the app's handling of the close.
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
    app.mainWindow().close();
    EXPECT_EQ(terminations, 1);
}

TEST_F(MainWindowTest, MenuItemsBringTheOneWindowForward)
{
    // Known devices keep the window hidden at launch, so the menu click is what brings it up.
    appSettings()->setValue(QLatin1String(hasDevicesKey), true);
    ParvoxMacApp app(options(), true);
    app.launch();
    EXPECT_FALSE(app.mainWindow().isVisible());
    const int windowsBefore = int(QApplication::topLevelWidgets().size());
    app.trayIcon()->openMenu();
    ASSERT_TRUE(app.trayIcon()->menu());
    QTest::mouseClick(app.trayIcon()->menu()->manageButton(), Qt::LeftButton);
    EXPECT_TRUE(app.mainWindow().isVisible());
    app.trayIcon()->openMenu();
    QTest::mouseClick(app.trayIcon()->menu()->pairButton(), Qt::LeftButton);
    EXPECT_TRUE(app.mainWindow().isVisible());
    QApplication::processEvents();
    int mainWindows = 0;
    // Adds 1 for each visible top-level widget named "main"; a second window made by the second
    // click would give 2.
    for (QWidget* w : QApplication::topLevelWidgets())
        mainWindows += w->objectName() == QLatin1String("main") && w->isVisible();
    EXPECT_EQ(mainWindows, 1);
    // topLevelWidgets() includes hidden widgets too. One more than before leaves room for the
    // menu, but not for another window or a leftover menu.
    EXPECT_LE(int(QApplication::topLevelWidgets().size()), windowsBefore + 1);
}

} // namespace
