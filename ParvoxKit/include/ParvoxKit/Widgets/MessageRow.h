#pragma once
// One message of a conversation as a list row: who wrote it and when, the text, a waiting
// notice for a message the agent has not received yet, and a replay button for the agent's
// messages. The compact form shrinks the avatar to a dot, keeps four lines of a smaller text
// and leaves out the time and the replay button. The whole row is one hit area. The names it
// shows are the host's to give, from the settings it keeps (Pairing::agentName, Channels::name).

#include "ParvoxKit/Widgets/parvoxkitwidgets_export.h"
#include "ParvoxKit/Core/ParvoxMessage.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;

namespace ParvoxKit {

class MessageRowPrivate;

class PARVOXKITWIDGETS_EXPORT MessageRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int compactLineLimit = 4;
    static constexpr int captionLineLimit = 4;

    // A line on the message's state under its text, in place of the waiting notice, for an
    // application that knows more than the status (a transcription's progress, a failure's
    // reason). A failed caption is drawn in the alert colour; long ones wrap.
    struct Caption {
        QString symbol; // an SF Symbols name, or empty for none
        QString text;
        bool failed = false;
        friend bool operator==(const Caption&, const Caption&) = default;
    };

    MessageRow(ParvoxMessage message, bool compact, std::function<void()> replay, QWidget* parent = nullptr);
    ~MessageRow() override;

    const ParvoxMessage& message() const;
    bool compact() const;

    // The agent's name: the waiting notice names it, and it signs the agent's messages when
    // their channel has no name given. "Agent" until set.
    void setAgentName(const QString& agentName);
    QString agentName() const;
    // The name of the message's channel, which signs the agent's messages; none: the agent's name.
    void setChannelName(std::optional<QString> channelName);

    // What the row shows.
    QString author() const;
    // The time in the user's locale's short format; empty when created_at does not parse.
    QString timeText() const;
    bool showsTime() const;
    // "En attente : <agent> injoignable" for the user's queued messages.
    std::optional<QString> waitingNotice() const;
    // The text as laid out at the current width (elided on its last line in the compact form).
    QStringList textLines() const;
    // Null when the form has no replay button.
    QAbstractButton* replayButton() const;

    void setCaption(std::optional<Caption> caption);
    std::optional<Caption> caption() const;
    // The caption as laid out at the current width.
    QStringList captionLines() const;
    // A button under the text ("Réessayer"); an empty title takes it away.
    void setAction(const QString& title, std::function<void()> action);
    // Null without an action.
    QAbstractButton* actionButton() const;

    static QString timeText(const ParvoxMessage& message);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

signals:
    // A tap anywhere on the row but its replay button.
    void tapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void placeChildren();

    std::unique_ptr<MessageRowPrivate> d;
};

} // namespace ParvoxKit
