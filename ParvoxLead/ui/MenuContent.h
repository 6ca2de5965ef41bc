#pragma once
// The panel the tray icon opens: the app's name and server state, the ways into the main window,
// the device and channel counts, open-at-login and quit. It reads the model and calls its
// actions, nothing more.

#include <QWidget>
#include <functional>

namespace ParvoxLead {

class MacModel;
class ModelCheckBox;
class PlainButton;
class StatusDot;
class TextLabel;

class MenuContent : public QWidget {
    Q_OBJECT
public:
    static constexpr int panelWidth = 260;
    static constexpr int padding = 14;

    // openWindow opens the main window, or brings it forward, and activates it.
    MenuContent(MacModel& model, std::function<void()> openWindow, QWidget* parent = nullptr);

    static QString countsText(qsizetype devices, qsizetype channels);

    // As an ordinary window (where no popup can be placed) the panel goes when it loses the focus.
    void setClosesOnDeactivation(bool closes) { m_closesOnDeactivation = closes; }
    bool closesOnDeactivation() const { return m_closesOnDeactivation; }

    TextLabel* titleLabel() const { return m_title; }
    StatusDot* statusDot() const { return m_dot; }
    TextLabel* countsLine() const { return m_counts; }
    PlainButton* pairButton() const { return m_pair; }
    PlainButton* manageButton() const { return m_manage; }
    ModelCheckBox* openAtLoginToggle() const { return m_openAtLogin; }
    PlainButton* quitButton() const { return m_quit; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void sync();
    void openWindowAndDismiss();

    MacModel& m_model;
    std::function<void()> m_openWindow;
    TextLabel* m_title;
    StatusDot* m_dot;
    TextLabel* m_counts;
    PlainButton* m_pair;
    PlainButton* m_manage;
    ModelCheckBox* m_openAtLogin;
    PlainButton* m_quit;
    bool m_closesOnDeactivation = false;
};

} // namespace ParvoxLead
