/*
 * Two paths meet here: the model's stateChanged signal drives sync(), which redraws the icon, and
 * a click drives openMenu(), which builds or reuses one panel, then sizes, places and shows it.
 * Placement rests on static functions that work from their arguments alone and touch no member.
 * m_symbol remembers the last symbol drawn, and m_menu the open panel.
 */
#include "ui/TrayIcon.h"

#include "model/Bundle.h"
#include "ParvoxKit/Widgets/Symbols.h"
#include "ParvoxKit/Widgets/Theme.h"
#include "model/MacModel.h"
#include "ui/MenuContent.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace ParvoxLead {

namespace {
constexpr int gap = 4;
}

TrayIcon::TrayIcon(MacModel& model, std::function<void()> openWindow, QObject* parent)
    : QSystemTrayIcon(parent), m_model(model), m_openWindow(std::move(openWindow))
{
    connect(&m_model, &MacModel::stateChanged, this, &TrayIcon::sync);
    connect(this, &QSystemTrayIcon::activated, this, [this](ActivationReason reason) {
        // There is no pull-down menu: a right click opens the same panel as a left click.
        if (reason == Trigger || reason == Context)
            openMenu();
    });
    // The signal tells only of later changes, so the first icon is drawn here; m_symbol is still
    // empty, so sync() does not return early.
    sync();
}

QString TrayIcon::symbolName(const ServerState& state)
{
    return state.isActive() ? QStringLiteral("mic.fill") : QStringLiteral("mic.slash");
}

QPoint TrayIcon::popupPosition(const QRect& iconGeometry, const QSize& popupSize, const QRect& screenArea)
{
    const auto clampInto = [&](QPoint p) {
        // right() is the last column inside the screen, hence the + 1. On a screen 1920 wide from
        // 0, a popup 300 wide goes no further than x = 1620. One 2000 wide would give -80, which
        // qMax raises to 0: qBound needs its maximum no lower than its minimum.
        p.setX(qBound(screenArea.left(), p.x(), qMax(screenArea.left(), screenArea.right() + 1 - popupSize.width())));
        p.setY(qBound(screenArea.top(), p.y(), qMax(screenArea.top(), screenArea.bottom() + 1 - popupSize.height())));
        return p;
    };
    if (!iconGeometry.isValid() || iconGeometry.isEmpty())
        return clampInto(screenArea.center() - QPoint(popupSize.width() / 2, popupSize.height() / 2));
    const int x = iconGeometry.center().x() - popupSize.width() / 2;
    const bool iconAtTop = iconGeometry.center().y() < screenArea.center().y();
    // An icon on rows 0 to 23 puts the popup at 23 + 1 + 4 = 28. With the icon's top at 1056 and a
    // popup 400 high, y is 1056 - 4 - 400 = 652.
    const int y = iconAtTop ? iconGeometry.bottom() + 1 + gap : iconGeometry.top() - gap - popupSize.height();
    return clampInto(QPoint(x, y));
}

void TrayIcon::sync()
{
    const QString symbol = symbolName(m_model.state());
    setToolTip(Bundle::displayName());
    if (symbol == m_symbol)
        return;
    m_symbol = symbol;
    // Drawn in the desktop's text colour, which panels follow.
    setIcon(ParvoxKit::Symbols::icon(symbol, ParvoxKit::Theme::ink().resolve(QGuiApplication::palette())));
}

bool TrayIcon::opensAsPopup(const QRect& iconGeometry, const QString& platformName)
{
    return iconGeometry.isValid() && !iconGeometry.isEmpty() && !platformName.startsWith(QLatin1String("wayland"));
}

void TrayIcon::openMenu()
{
    const QRect icon = geometry();
    const bool popup = opensAsPopup(icon, QGuiApplication::platformName());
    if (!m_menu) {
        m_menu = new MenuContent(m_model, m_openWindow);
        // Closing deletes the panel, which turns the QPointer null, so the next click builds a new
        // one.
        m_menu->setAttribute(Qt::WA_DeleteOnClose);
        m_menu->setWindowTitle(Bundle::displayName());
    }
    const Qt::WindowFlags flags = popup ? Qt::Popup | Qt::FramelessWindowHint : Qt::Window;
    // Changing the flags hides a visible widget, so this has to come before show().
    if (m_menu->windowFlags() != flags)
        m_menu->setWindowFlags(flags);
    m_menu->setClosesOnDeactivation(!popup);
    m_menu->adjustSize();
    QScreen* screen = popup ? QGuiApplication::screenAt(icon.center()) : nullptr;
    if (!screen)
        screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    m_menu->move(popupPosition(popup ? icon : QRect(), m_menu->size(), area));
    m_menu->show();
    m_menu->raise();
    m_menu->activateWindow();
}

} // namespace ParvoxLead
