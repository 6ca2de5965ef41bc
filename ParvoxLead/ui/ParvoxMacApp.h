#pragma once
// The application: owns the one MacModel for the life of the process, the tray icon and the
// single main window, and decides whether the window opens at launch. From main:
//
//     QApplication qtApp(argc, argv);
//     ParvoxLead::ParvoxMacApp app;
//     app.launch();
//     return qtApp.exec();

#include "model/MacModel.h"

#include <QObject>
#include <QProcessEnvironment>
#include <memory>
#include <optional>

namespace ParvoxLead {

class MainWindow;
class TrayIcon;

class ParvoxMacApp : public QObject {
    Q_OBJECT
public:
    // trayAvailable: whether the desktop shows tray icons; nullopt asks the platform.
    explicit ParvoxMacApp(MacModel::Options options = {}, std::optional<bool> trayAvailable = std::nullopt,
                          QObject* parent = nullptr);
    ~ParvoxMacApp() override;

    // Until a device has been paired ("hasDevices" false or absent) the window opens at launch;
    // afterwards only when PARVOX_OPEN_WINDOW is in the environment, whatever its value.
    static bool opensWindowAtLaunch(bool hasDevices, const QProcessEnvironment& environment);
    // The same, with "hasDevices" read from the app's settings.
    static bool opensWindowAtLaunch(const QProcessEnvironment& environment);

    // Shows the tray icon and, by the launch rule, the main window. Without a tray the window is
    // always shown and closing it quits.
    void launch();
    // Opens the main window or brings it forward, and activates it.
    void showMainWindow();

    MacModel& model() { return *m_model; }
    MainWindow& mainWindow() { return *m_window; }
    TrayIcon* trayIcon() const { return m_tray.get(); } // null without a tray

private:
    QProcessEnvironment m_environment;
    bool m_hasTray;
    std::unique_ptr<MacModel> m_model;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<TrayIcon> m_tray;
};

} // namespace ParvoxLead
