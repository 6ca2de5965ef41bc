#pragma once
// The embedded server's state as a small dot (ink when active, grey otherwise) and its French
// text on one line, cut with an ellipsis when space runs out.

#include "model/ServerState.h"

#include <QWidget>

namespace ParvoxLead {

class StatusDot : public QWidget {
    Q_OBJECT
public:
    explicit StatusDot(ServerState state = {}, QWidget* parent = nullptr);

    static QString text(const ServerState& state);

    void setState(ServerState state);
    ServerState state() const { return m_state; }
    // The text as drawn at the current width.
    QString displayedText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int textWidth() const;

    ServerState m_state;
};

} // namespace ParvoxLead
