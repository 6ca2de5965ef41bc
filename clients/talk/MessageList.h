#pragma once
// The current channel's messages as the kit's message rows, newest at the bottom, following
// the end of the list while the user has not scrolled up.

#include "ParvoxKit/Core/ParvoxMessage.h"

#include <QScrollArea>
#include <functional>

class QVBoxLayout;
class QLabel;

namespace ParvoxKit {
class MessageRow;
}

class MessageList : public QScrollArea {
    Q_OBJECT
public:
    // Rows beyond this many are left out, the oldest first: the list stays quick to rebuild.
    static constexpr int maxRows = 200;

    explicit MessageList(std::function<void(QString)> replay, QWidget* parent = nullptr);

    void setMessages(const QList<ParvoxKit::ParvoxMessage>& messages);
    QList<ParvoxKit::MessageRow*> rows() const { return m_rows; }

private:
    std::function<void(QString)> m_replay;
    QWidget* m_content;
    QVBoxLayout* m_column;
    QLabel* m_empty;
    QList<ParvoxKit::MessageRow*> m_rows;
    QList<ParvoxKit::ParvoxMessage> m_shown;
};
