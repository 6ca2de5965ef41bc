#pragma once
// The current channel's messages as the kit's message rows, newest at the bottom. The list
// follows its end: a new list (a start, a channel switch) shows the latest messages, and new ones
// come into view, unless the user has scrolled up to read; then "Nouveaux messages" takes them
// down. Each row says its message's state; a failed turn offers "Réessayer".

#include "ParvoxKit/Core/ParvoxMessage.h"

#include <QScrollArea>
#include <functional>
#include <optional>

class QVBoxLayout;
class QLabel;
class QPushButton;

namespace ParvoxKit {
class MessageRow;
}

class MessageList : public QScrollArea {
    Q_OBJECT
public:
    // Rows beyond this many are left out, the oldest first: the list stays quick to rebuild.
    static constexpr int maxRows = 200;

    MessageList(std::function<void(QString)> replay, std::function<void(QString)> retry, QWidget* parent = nullptr);

    void setMessages(const QList<ParvoxKit::ParvoxMessage>& messages);
    QList<ParvoxKit::MessageRow*> rows() const { return m_rows; }

    // False once the user has scrolled up from the end.
    bool followsEnd() const { return m_following; }
    QPushButton* newMessagesButton() const { return m_newMessages; }
    void scrollToEnd();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Signed with the names the app keeps in settings.
    ParvoxKit::MessageRow* makeRow(const ParvoxKit::ParvoxMessage& message, const QString& agentName,
                                   const QString& channelName);
    void placeNewMessagesButton();
    // How many of the rows shown first are no longer in messages, the rest being its start.
    qsizetype droppedFromTop(const QList<ParvoxKit::ParvoxMessage>& messages) const;
    void keepAnchor();
    void paintNewMessagesIcon();

    std::function<void(QString)> m_replay;
    std::function<void(QString)> m_retry;
    QWidget* m_content;
    QVBoxLayout* m_column;
    QLabel* m_empty;
    QPushButton* m_newMessages;
    QList<ParvoxKit::MessageRow*> m_rows;
    QList<ParvoxKit::ParvoxMessage> m_shown;
    bool m_following = true;
    // The row a reader scrolled up was reading when older rows went, and its place in view.
    struct Anchor {
        QString id;
        int offset;
    };
    std::optional<Anchor> m_anchor;
};
