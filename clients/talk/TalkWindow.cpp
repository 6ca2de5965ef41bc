/*
 * Holds four pages in one stacked layout and changes page on signals. The pairing flow's signals
 * choose between the pairing page and the conversation, while the conversation page's requests
 * lead to diagnostics and settings, whose back signals return to it. The conversation is opened
 * and closed here too, in step with the pairing.
 */
#include "TalkWindow.h"

#include "Conversation.h"
#include "ConversationPage.h"
#include "DiagnosticsPage.h"
#include "PairingFlow.h"
#include "PairingPage.h"
#include "SettingsPage.h"

#include "ParvoxKit/Widgets/Theme.h"

#include <QLineEdit>

#include <QEvent>
#include <QStackedLayout>

using namespace ParvoxKit;

TalkWindow::TalkWindow(PairingFlow& pairing, Conversation& conversation, QWidget* parent)
    : QWidget(parent), m_conversation(conversation)
{
    setWindowTitle(QStringLiteral("Parvox Talk"));
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Theme::background().resolve(this));
    setPalette(p);
    m_pages = new QStackedLayout(this);
    m_pairingPage = new PairingPage(pairing);
    m_conversationPage = new ConversationPage(conversation);
    m_diagnosticsPage = new DiagnosticsPage;
    m_settingsPage = new SettingsPage;
    // The pages are built without a parent; adding them to the window's layout makes them its
    // children, to be deleted with it. The first one added becomes current, so the pairing page
    // shows until a signal says otherwise.
    m_pages->addWidget(m_pairingPage);
    m_pages->addWidget(m_conversationPage);
    m_pages->addWidget(m_diagnosticsPage);
    m_pages->addWidget(m_settingsPage);

    // The conversation gets its api before its page appears, so the page is not shown on a
    // conversation still closed.
    connect(&pairing, &PairingFlow::paired, this, [this](const ParvoxAPI& api) {
        m_conversation.open(api);
        showConversation();
    });
    connect(&pairing, &PairingFlow::needsPairing, this, &TalkWindow::showPairing);
    connect(m_conversationPage, &ConversationPage::diagnosticsRequested, this, &TalkWindow::showDiagnostics);
    connect(m_diagnosticsPage, &DiagnosticsPage::back, this, &TalkWindow::showConversation);
    connect(m_conversationPage, &ConversationPage::settingsRequested, this, &TalkWindow::showSettings);
    connect(m_settingsPage, &SettingsPage::back, this, &TalkWindow::showConversation);
    // Nothing of the old pairing stays: the conversation is closed before the page asks again.
    connect(m_conversationPage, &ConversationPage::repairRequested, this, [this, &pairing] {
        m_conversation.close();
        pairing.forget();
    });
}

QWidget* TalkWindow::currentPage() const
{
    return m_pages->currentWidget();
}

void TalkWindow::showPairing()
{
    m_pages->setCurrentWidget(m_pairingPage);
    m_pairingPage->linkField()->setFocus(); // a pasted or typed link goes straight in
}

void TalkWindow::showConversation()
{
    m_pages->setCurrentWidget(m_conversationPage);
    m_conversationPage->setFocus();
}

// Reloads before switching, so each visit starts from fresh content and not from what the page
// held when it was built or last left.
void TalkWindow::showDiagnostics()
{
    m_diagnosticsPage->reload();
    m_pages->setCurrentWidget(m_diagnosticsPage);
}

void TalkWindow::showSettings()
{
    m_settingsPage->reload();
    m_pages->setCurrentWidget(m_settingsPage);
}

// Resolves the background again when the palette changes. setPalette() itself sends another
// PaletteChange, so the comparison is what ends the recursion: the second pass finds the colour
// already in place and sets nothing.
void TalkWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange) {
        QPalette p = palette();
        p.setColor(QPalette::Window, Theme::background().resolve(this));
        if (p != palette())
            setPalette(p);
    }
    QWidget::changeEvent(event);
}
