#pragma once
// The app's one window: the pairing page until a device is paired (and again once the Mac no
// longer knows it), then the conversation, and the diagnostics and settings pages on request.

#include <QWidget>

class Conversation;
class ConversationPage;
class DiagnosticsPage;
class PairingFlow;
class PairingPage;
class SettingsPage;
class QStackedLayout;

class TalkWindow : public QWidget {
    Q_OBJECT
public:
    TalkWindow(PairingFlow& pairing, Conversation& conversation, QWidget* parent = nullptr);

    PairingPage* pairingPage() const { return m_pairingPage; }
    ConversationPage* conversationPage() const { return m_conversationPage; }
    SettingsPage* settingsPage() const { return m_settingsPage; }
    QWidget* currentPage() const;

    void showPairing();
    void showConversation();
    void showDiagnostics();
    void showSettings();

protected:
    void changeEvent(QEvent* event) override;

private:
    Conversation& m_conversation;
    QStackedLayout* m_pages;
    PairingPage* m_pairingPage;
    ConversationPage* m_conversationPage;
    DiagnosticsPage* m_diagnosticsPage;
    SettingsPage* m_settingsPage;
};
