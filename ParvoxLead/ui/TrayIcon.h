#pragma once
// The tray icon: a microphone while the server is active, a struck-out one otherwise, following
// the model live. A click opens MenuContent as a frameless popup next to the icon; where no
// popup can be placed (the icon's place is unknown, as through StatusNotifierItem, or Wayland,
// where a client cannot place its windows) as an ordinary window, centred, that goes when it
// loses the focus.

#include "model/ServerState.h"
#include "ui/MenuContent.h"

#include <QPointer>
#include <QSystemTrayIcon>
#include <functional>

namespace ParvoxLead {

class MacModel;

class TrayIcon : public QSystemTrayIcon {
    Q_OBJECT
public:
    // openWindow is handed to the menu: it opens the main window and activates it.
    TrayIcon(MacModel& model, std::function<void()> openWindow, QObject* parent = nullptr);

    // "mic.fill" while the server is external or embedded, "mic.slash" otherwise.
    static QString symbolName(const ServerState& state);
    // Where a popup of popupSize goes: under the icon when it sits in the top half of the
    // screen, over it otherwise, kept on the screen; centred when the icon's place is unknown.
    static QPoint popupPosition(const QRect& iconGeometry, const QSize& popupSize, const QRect& screenArea);
    // Whether the panel can be a popup next to the icon on this platform ("xcb", "wayland"…).
    static bool opensAsPopup(const QRect& iconGeometry, const QString& platformName);

    QString currentSymbol() const { return m_symbol; }
    // Opens the menu panel (or brings the open one forward).
    void openMenu();
    MenuContent* menu() const { return m_menu; }

private:
    void sync();

    MacModel& m_model;
    std::function<void()> m_openWindow;
    QString m_symbol;
    QPointer<MenuContent> m_menu;
};

} // namespace ParvoxLead
