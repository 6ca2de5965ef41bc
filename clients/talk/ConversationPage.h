#pragma once
// The conversation: channel picker, status pill, mute, the messages, the talk button with its
// mode picker, notices and errors, and a text field. At 360 px wide everything stands in one
// column; from 720 px the talk controls get a column of their own beside the messages.
// Space held talks (in locked mode a press toggles), Esc cancels a recording.

#include "Conversation.h"

#include <QWidget>

class MessageList;
class QBoxLayout;
class QComboBox;
class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace ParvoxKit {
class ModePicker;
class StatusPill;
class TalkButton;
}

class ConversationPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int wideFrom = 720;

    explicit ConversationPage(Conversation& conversation, QWidget* parent = nullptr);

    bool isWide() const { return m_wide; }
    ParvoxKit::TalkButton* talkButton() const { return m_talk; }
    ParvoxKit::StatusPill* statusPill() const { return m_pill; }
    QComboBox* channelPicker() const { return m_channels; }
    MessageList* messageList() const { return m_list; }
    QLineEdit* textField() const { return m_text; }
    QPushButton* retryButton() const { return m_retry; }
    QPushButton* repairButton() const { return m_repair; }
    QLabel* specialtyLabel() const { return m_specialty; }
    // The picker's text for a channel: its name, marked when a reply waits there.
    static QString channelTitle(const QString& name, bool news);
    QLabel* noticeLabel() const { return m_notice; }
    QLabel* errorLabel() const { return m_error; }
    QString statusText() const;

signals:
    void diagnosticsRequested();
    void settingsRequested();
    // The device is no longer paired: the way back to the pairing page.
    void repairRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The constructor's parts: each builds its widgets and wires their actions.
    QLayout* buildHeader();
    QLayout* buildTextRow();
    QWidget* buildTalkColumn();
    // The views follow the conversation's signals.
    void followConversation();

    void setWide(bool wide);
    void updateChannels();
    void updateStatus();
    void updateLines();
    bool handleKey(QKeyEvent* event, bool press);

    Conversation& m_conversation;
    bool m_wide = false;
    QBoxLayout* m_body;
    QWidget* m_talkColumn;
    QComboBox* m_channels;
    ParvoxKit::StatusPill* m_pill;
    QToolButton* m_mute;
    MessageList* m_list;
    ParvoxKit::TalkButton* m_talk;
    ParvoxKit::ModePicker* m_picker;
    QLabel* m_hint;
    QLabel* m_notice;
    QLabel* m_error;
    QPushButton* m_retry;
    QPushButton* m_repair;
    QLabel* m_specialty;
    QLineEdit* m_text;
};
