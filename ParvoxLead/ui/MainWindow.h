#pragma once
// The application's one main window ("main"): the pairing column, a divider and the scrolling
// lists of devices and channels, at a fixed size. Every time it comes on screen it refreshes the
// model. Closing it hides it, or quits the application when it is the app's only surface.

#include "ui/DevicesSection.h"

#include <QWidget>

class QScrollArea;

namespace ParvoxLead {

class ChannelsSection;
class MacModel;
class PairingPanel;

class MainWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int listsWidth = 400;
    static constexpr int windowHeight = 520;

    explicit MainWindow(MacModel& model, DevicesSection::Clock clock = {}, QWidget* parent = nullptr);

    // Without a tray icon the window is the application: closing it runs the model's quit.
    void setClosingQuits(bool quits) { m_closingQuits = quits; }

    // Shows the window, or brings it forward when it is already shown, and gives it the focus.
    void present();

    PairingPanel* pairingPanel() const { return m_pairing; }
    DevicesSection* devicesSection() const { return m_devices; }
    ChannelsSection* channelsSection() const { return m_channels; }
    QScrollArea* listsColumn() const { return m_lists; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void applyTint();

    MacModel& m_model;
    PairingPanel* m_pairing;
    DevicesSection* m_devices;
    ChannelsSection* m_channels;
    QScrollArea* m_lists;
    bool m_closingQuits = false;
    bool m_tinting = false;
};

} // namespace ParvoxLead
