// The tray panel, its status dot and the tray icon.

#include "model/Bundle.h"
#include "ParvoxKit/Widgets/Theme.h"
#include "UiTestSupport.h"
#include "ui/MainWindow.h"
#include "ui/MenuContent.h"
#include "ui/ModelCheckBox.h"
#include "ui/PlainButton.h"
#include "ui/StatusDot.h"
#include "ui/TextLabel.h"
#include "ui/TrayIcon.h"

#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

using namespace ParvoxLead;
using ParvoxTest::snapshot;

namespace {

// Checks the tray side of the app from the smallest piece up: the status dot, the menu panel, the
// tray icon and the placing of the popup. The model is brought into a state through stage or a
// canned HTTP answer, and the widgets are then read back. Clicks are sent as mouse events and
// judged by what changes behind them: the model, the login item's call count, the requests or the
// terminations. The two tests at the end need no model, as they call static functions of TrayIcon
// with tables of rectangles.
class MenuTest : public ParvoxTest::UiTest {};

// The colour of the dot's centre in a drawing of the dot.
QColor dotColour(const QImage& image)
{
    // The dot sits at the left edge, so x is fixed while y follows the height. These are pixels of
    // the image, so a drawing at a scale of 2 would be sampled 1.5 logical pixels in.
    return image.pixelColor(3, image.height() / 2);
}

TEST_F(MenuTest, StatusDotShowsEachState)
{
    // The two states with a running server expect the ink colour, the other two gray. For stopped,
    // the text is the very reason passed in.
    const struct {
        ServerState state;
        const char* name;
        const char* text;
        bool active;
    } cases[] = {
        {ServerState::checking(), "checking", "Démarrage…", false},
        {ServerState::external(), "external", "Serveur actif", true},
        {ServerState::embedded(), "embedded", "Serveur intégré actif", true},
        {ServerState::stopped(QStringLiteral("Serveur arrêté, relance…")), "stopped", "Serveur arrêté, relance…", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StatusDot dot(c.state);
        // The size hint gives the full text room. In a narrower dot displayedText() would be cut
        // and differ from text().
        dot.resize(dot.sizeHint());
        const QImage image = snapshot(dot, QStringLiteral("status-dot-") + QLatin1String(c.name));
        EXPECT_EQ(StatusDot::text(c.state), QString::fromUtf8(c.text));
        EXPECT_EQ(dot.displayedText(), QString::fromUtf8(c.text));
        EXPECT_EQ(dot.accessibleName(), QString::fromUtf8(c.text));
        // Theme colours depend on the palette, so the expected one is resolved against the same
        // widget that was drawn.
        const QColor expected = (c.active ? ParvoxKit::Theme::ink() : ParvoxKit::Theme::gray()).resolve(&dot);
        EXPECT_EQ(dotColour(image).rgb(), expected.rgb());
    }
}

TEST_F(MenuTest, StatusDotCutsALongReasonToOneLine)
{
    const QString reason = QStringLiteral("Impossible de lancer le serveur : le programme node est introuvable dans le paquet de l’application");
    StatusDot dot(ServerState::stopped(reason));
    // 180 pixels are too few for this sentence, while the height stays that of one line.
    dot.resize(180, dot.sizeHint().height());
    snapshot(dot, QStringLiteral("status-dot-long-reason"));
    EXPECT_EQ(dot.height(), dot.fontMetrics().height());
    EXPECT_TRUE(dot.displayedText().endsWith(QChar(0x2026)));
    // The last character is the ellipsis (U+2026) checked above. Without it the rest must be the
    // beginning of the reason, which shows that the cut is at the end and not in the middle.
    EXPECT_TRUE(reason.startsWith(dot.displayedText().chopped(1)));
    // Only the drawing is shortened; the accessible name keeps the whole reason.
    EXPECT_EQ(dot.accessibleName(), reason);
}

TEST_F(MenuTest, ShowsNameStateCountsAndToggle)
{
    loginItem->enabled = true; // read when the model is made
    // The fixture's model was made with the login item off, so a new one is needed to pick up the
    // flag just set.
    model = makeModel();
    stage->embedded();
    stage->devices({ParvoxTest::device("a", "iPhone de Léa", "ios"), ParvoxTest::device("b", "Montre", "watchos")});
    // The second channel has no id and still counts, which gives the 3 expected below.
    stage->channels({{QStringLiteral("c1"), QStringLiteral("Zeld"), QStringLiteral("zeld")},
                     {std::nullopt, QStringLiteral("Ops"), QStringLiteral("ops")},
                     {QStringLiteral("c3"), QStringLiteral("Docs"), QStringLiteral("docs")}});
    MenuContent menu(*model, [] {});
    snapshot(menu, QStringLiteral("menu-content"));

    EXPECT_EQ(menu.width(), 260);
    EXPECT_EQ(menu.countsLine()->text(), QStringLiteral("2 appareil(s) · 3 canal(aux)"));
    EXPECT_EQ(menu.statusDot()->displayedText(), QStringLiteral("Serveur intégré actif"));
    EXPECT_EQ(menu.pairButton()->text(), QStringLiteral("Appairer un iPhone…"));
    EXPECT_EQ(menu.pairButton()->symbolName(), QStringLiteral("qrcode"));
    EXPECT_EQ(menu.manageButton()->text(), QStringLiteral("Appareils et canaux…"));
    EXPECT_EQ(menu.manageButton()->symbolName(), QStringLiteral("slider.horizontal.3"));
    EXPECT_EQ(menu.openAtLoginToggle()->text(), QStringLiteral("Ouvrir à la connexion"));
    EXPECT_TRUE(menu.openAtLoginToggle()->isChecked());
    EXPECT_EQ(menu.quitButton()->text(), QStringLiteral("Quitter ") + ParvoxLead::Bundle::displayName());
    for (QWidget* control : QList<QWidget*>{menu.pairButton(), menu.manageButton(), menu.openAtLoginToggle(), menu.quitButton()})
        EXPECT_FALSE(control->accessibleName().isEmpty());

    // Live: the counts and the dot follow the model.
    stage->devices({});
    stage->channels({});
    stage->serverDies();
    // The counts label changes together with the model and can be read at once. The dot's
    // displayed text depends on its width, so it is read only after the next layout.
    EXPECT_EQ(menu.countsLine()->text(), QStringLiteral("0 appareil(s) · 0 canal(aux)"));
    snapshot(menu, QStringLiteral("menu-content-stopped")); // lays the header out anew
    EXPECT_EQ(menu.statusDot()->displayedText(), QStringLiteral("Serveur arrêté, relance…"));
}

TEST_F(MenuTest, TheBundlesDisplayNameNamesTheApp)
{
    QTemporaryDir bundle;
    QFile info(bundle.path() + QStringLiteral("/Info.json"));
    ASSERT_TRUE(info.open(QIODevice::WriteOnly));
    info.write(R"({"CFBundleDisplayName": "Parvox Maison"})");
    // Closing flushes the text to disk; before that the bundle could find an empty file.
    info.close();
    // This setting is shared by the whole process. The ASSERT that can leave the test comes before
    // it, so an early return cannot leave the directory changed.
    ParvoxLead::Bundle::setResourcesDirectory(bundle.path());
    MenuContent menu(*model, [] {});
    MainWindow window(*model);
    // Reset before the checks, so that later tests get the usual name again. The menu and the
    // window took the name when they were built, so both still show "Parvox Maison".
    ParvoxLead::Bundle::setResourcesDirectory({});
    snapshot(menu, QStringLiteral("menu-content-brand"));
    EXPECT_EQ(menu.quitButton()->text(), QStringLiteral("Quitter Parvox Maison"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Parvox Maison"));
}

TEST_F(MenuTest, CountsAreUngroupedIntegers)
{
    EXPECT_EQ(MenuContent::countsText(0, 0), QStringLiteral("0 appareil(s) · 0 canal(aux)"));
    // 1234 has no thousands separator, and the "(s)" and "(aux)" endings stay the same for 1 as
    // for 0.
    EXPECT_EQ(MenuContent::countsText(1234, 1), QStringLiteral("1234 appareil(s) · 1 canal(aux)"));
}

TEST_F(MenuTest, ToggleShowsTheModelNotTheClick)
{
    MenuContent menu(*model, [] {});
    snapshot(menu, QStringLiteral("menu-content-toggle"));
    ModelCheckBox* toggle = menu.openAtLoginToggle();
    // The steps below count on starting from off: the first click turns it on, the second tries to
    // turn it off and fails, and setChecked(false) then succeeds.
    ASSERT_FALSE(toggle->isChecked());

    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_EQ(loginItem->calls, 1);
    EXPECT_TRUE(model->openAtLogin());
    EXPECT_TRUE(toggle->isChecked());

    // The registration fails: the box stays as the model says, the error says why.
    loginItem->failure = QStringLiteral("permission refusée");
    QTest::mouseClick(toggle, Qt::LeftButton);
    // The failed attempt is counted too, so the click did reach the login item, and the box stays
    // checked because the model still says true.
    EXPECT_EQ(loginItem->calls, 2);
    EXPECT_TRUE(model->openAtLogin());
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_EQ(model->error(), QStringLiteral("Ouverture à la connexion : permission refusée"));

    // Any other way of flipping the box is a request too, not a change of what it shows.
    loginItem->failure.reset();
    // No click is involved, yet the call count rises to 3: setting the box from code also goes
    // through the model.
    toggle->setChecked(false);
    EXPECT_EQ(loginItem->calls, 3);
    EXPECT_FALSE(model->openAtLogin());
    EXPECT_FALSE(toggle->isChecked());
}

TEST_F(MenuTest, PairOpensTheWindowThenAsksForACodeEachClick)
{
    server.route("POST", "/internal/pairing-code",
                 ParvoxTest::FakeResponse::json(200, R"({"code":"K7Q2M9","url":"parvox://pair?u=x","expires":"2025-06-18T12:05:00.000Z"})"));
    QStringList calls;
    // Each opening records how many code requests the server had seen by then, which turns the
    // order of the two effects into text that can be compared.
    MenuContent menu(*model, [&] { calls << QStringLiteral("open:") + QString::number(requestsTo("POST", "/internal/pairing-code")); });
    menu.show();

    QTest::mouseClick(menu.pairButton(), Qt::LeftButton);
    QTest::mouseClick(menu.pairButton(), Qt::LeftButton);
    ASSERT_TRUE(ParvoxTest::waitUntil([&] { return requestsTo("POST", "/internal/pairing-code") == 2; }));
    EXPECT_EQ(calls.size(), 2);
    // Only the first entry is fixed. By the second click the first request may or may not have
    // arrived, so that entry could hold 0 or 1.
    EXPECT_TRUE(calls.first() == QStringLiteral("open:0")); // the window first, then the request
    // The server counts a request before its answer reaches the model, so the pairing needs a wait
    // of its own.
    ASSERT_TRUE(ParvoxTest::waitUntil([&] { return model->pairing().has_value(); }));
    EXPECT_EQ(model->pairing()->code, QStringLiteral("K7Q2M9"));

    // Managing only opens the window.
    QTest::mouseClick(menu.manageButton(), Qt::LeftButton);
    EXPECT_EQ(calls.size(), 3);
    // Leaves time for an unwanted third request to arrive before the count is checked.
    QTest::qWait(50);
    EXPECT_EQ(requestsTo("POST", "/internal/pairing-code"), 2);
}

TEST_F(MenuTest, QuitRunsTheModelsQuit)
{
    MenuContent menu(*model, [] {});
    menu.show();
    QTest::mouseClick(menu.quitButton(), Qt::LeftButton);
    EXPECT_EQ(terminations, 1);
}

TEST_F(MenuTest, TrayIconFollowsTheServerState)
{
    TrayIcon tray(*model, [] {});
    // One model through its states, in an order it can take them.
    const struct {
        // Each step starts from the state the row before left behind, so the rows cannot be
        // reordered freely: serverDies() comes right after embedded(). The first step does
        // nothing, because a new model is already checking.
        std::function<void(ParvoxTest::ModelStage&)> reach;
        ServerState state;
        const char* symbol;
    } cases[] = {
        {[](auto&) {}, ServerState::checking(), "mic.slash"},
        {[](auto& s) { s.embedded(); }, ServerState::embedded(), "mic.fill"},
        {[](auto& s) { s.serverDies(); }, ServerState::stopped(QStringLiteral("Serveur arrêté, relance…")), "mic.slash"},
        {[](auto& s) { s.external(); }, ServerState::external(), "mic.fill"},
        {[](auto& s) { s.launchFails(QStringLiteral("node introuvable")); },
         ServerState::stopped(QStringLiteral("Lancement du serveur : node introuvable")), "mic.slash"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.symbol);
        c.reach(*stage);
        // An ASSERT, since the symbol checks mean nothing if the model did not reach the row's
        // state.
        ASSERT_EQ(model->state(), c.state);
        EXPECT_EQ(TrayIcon::symbolName(c.state), QLatin1String(c.symbol));
        // The line above tests the plain mapping from state to symbol; this one tests that the
        // live tray icon followed the model.
        EXPECT_EQ(tray.currentSymbol(), QLatin1String(c.symbol));
        EXPECT_FALSE(tray.icon().isNull());
        // The file is named after the symbol, so rows that share one overwrite each other: five
        // states leave two pictures.
        tray.icon().pixmap(QSize(64, 64)).save(
            ParvoxTest::artifactPath(QStringLiteral("tray-") + QLatin1String(c.symbol) + QStringLiteral(".png")));
    }
}

TEST_F(MenuTest, WithoutTheIconsPlaceTheMenuIsACentredWindowThatGoesOnFocusLoss)
{
    TrayIcon tray(*model, [] {});
    // Emits the signal that a click on the icon would cause, as no real tray is at hand.
    emit tray.activated(QSystemTrayIcon::Trigger);
    ASSERT_TRUE(tray.menu());
    // The menu may be deleted when it closes. QPointer then turns null, where a raw pointer would
    // dangle in the wait below.
    QPointer<MenuContent> menu = tray.menu();
    EXPECT_TRUE(menu->isVisible());
    // The offscreen platform, like Wayland and StatusNotifierItem hosts, gives no icon geometry.
    EXPECT_EQ(menu->windowType(), Qt::Window);
    EXPECT_TRUE(menu->closesOnDeactivation());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // An empty rectangle stands for the unknown icon place, and the position is then the centre of
    // the screen.
    EXPECT_EQ(menu->pos(), TrayIcon::popupPosition(QRect(), menu->size(), screen));
    snapshot(*menu, QStringLiteral("menu-window"));

    QWidget other;
    other.show();
    other.activateWindow();
    // Hidden and deleted both count as gone; the null test has to come first.
    EXPECT_TRUE(ParvoxTest::waitUntil([&] { return !menu || !menu->isVisible(); }))
        << "another window took the focus";
}

TEST(TrayPopupTest, APopupOnlyWhereThePlatformCanPlaceIt)
{
    const QRect icon(1800, 0, 24, 24);
    // A popup needs both an icon rectangle with an area and a platform other than Wayland. The
    // third row fails on the platform alone, the second and the last on the rectangle alone.
    const struct {
        const char* name;
        QRect icon;
        const char* platform;
        bool popup;
    } cases[] = {
        {"X11 with the icon's place", icon, "xcb", true},
        {"X11 without it (StatusNotifierItem)", QRect(), "xcb", false},
        {"Wayland, even with a place", icon, "wayland", false},
        {"Wayland with EGL", QRect(), "wayland-egl", false},
        {"an empty place", QRect(1800, 0, 0, 0), "xcb", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TrayIcon::opensAsPopup(c.icon, QLatin1String(c.platform)), c.popup);
    }
}

TEST(TrayPopupTest, PopupGoesNextToTheIconAndStaysOnScreen)
{
    const QRect screen(0, 0, 1920, 1080);
    const QSize popup(260, 300);
    // The popup is centred on the icon with a gap of 4, then kept on screen. Top right: 1811 - 130
    // = 1681 would end beyond 1920, so x is 1920 - 260 = 1660, and y is 24 + 4 = 28. Top left: x
    // would be negative and becomes 0. Bottom: there is no room below, so y is 1056 - 4 - 300 =
    // 752, and x is 911 - 130 = 781, since QRect::center() rounds 911.5 down. Unknown: the
    // screen's centre (959, 539) less half the popup gives (829, 389).
    const struct {
        const char* name;
        QRect icon;
        QPoint expected;
    } cases[] = {
        {"top-right panel", QRect(1800, 0, 24, 24), QPoint(1660, 28)},
        {"top-left panel", QRect(10, 0, 24, 24), QPoint(0, 28)},
        {"bottom panel", QRect(900, 1056, 24, 24), QPoint(781, 752)},
        {"unknown place", QRect(), QPoint(829, 389)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TrayIcon::popupPosition(c.icon, popup, screen), c.expected);
    }
}

} // namespace
