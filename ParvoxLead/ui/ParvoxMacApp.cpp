/*
 * Wires one model to a main window and, where there is a tray, to an icon that can reopen that
 * window. Construction builds them; launch() then shows the icon and decides on the window.
 */
#include "ui/ParvoxMacApp.h"

#include "model/AppSettings.h"
#include "ui/MainWindow.h"
#include "ui/TrayIcon.h"

#include <QApplication>
#include <QSystemTrayIcon>

namespace ParvoxLead {

// Members are initialised in declaration order, so the environment is copied before options is
// moved into the model.
ParvoxMacApp::ParvoxMacApp(MacModel::Options options, std::optional<bool> trayAvailable, QObject* parent)
    : QObject(parent),
      m_environment(options.environment),
      m_hasTray(trayAvailable.value_or(QSystemTrayIcon::isSystemTrayAvailable())),
      m_model(std::make_unique<MacModel>(std::move(options)))
{
    m_window = std::make_unique<MainWindow>(*m_model);
    m_window->setClosingQuits(!m_hasTray);
    if (m_hasTray)
        m_tray = std::make_unique<TrayIcon>(*m_model, [this] { showMainWindow(); });
}

// Defined here, where MainWindow and TrayIcon are complete types, as unique_ptr needs to delete
// them.
ParvoxMacApp::~ParvoxMacApp() = default;

bool ParvoxMacApp::opensWindowAtLaunch(bool hasDevices, const QProcessEnvironment& environment)
{
    return !hasDevices || environment.contains(QStringLiteral("PARVOX_OPEN_WINDOW"));
}

bool ParvoxMacApp::opensWindowAtLaunch(const QProcessEnvironment& environment)
{
    return opensWindowAtLaunch(appSettings()->value(QLatin1String(hasDevicesKey), false).toBool(), environment);
}

void ParvoxMacApp::launch()
{
    // The application ends only through the model's quit, which stops the server first.
    QApplication::setQuitOnLastWindowClosed(false);
    if (m_tray)
        m_tray->show();
    if (!m_hasTray || opensWindowAtLaunch(m_environment))
        showMainWindow();
}

void ParvoxMacApp::showMainWindow()
{
    m_window->present();
}

} // namespace ParvoxLead
