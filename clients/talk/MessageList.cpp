#include "MessageList.h"

#include "ParvoxKit/Core/DisplayText.h"
#include "ParvoxKit/Widgets/MessageRow.h"
#include "ParvoxKit/Widgets/Theme.h"
#include "ParvoxKit/Widgets/Typography.h"

#include <QLabel>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

using namespace ParvoxKit;

MessageList::MessageList(std::function<void(QString)> replay, QWidget* parent)
    : QScrollArea(parent), m_replay(std::move(replay))
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_content = new QWidget;
    m_content->setAutoFillBackground(false);
    m_column = new QVBoxLayout(m_content);
    m_column->setContentsMargins(4, 8, 8, 8);
    m_column->setSpacing(16);
    m_empty = new QLabel(QStringLiteral("Aucun message pour l’instant. Maintenez le bouton pour parler."));
    m_empty->setWordWrap(true);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setFont(Typography::font(TextStyle::subheadline));
    QPalette p = m_empty->palette();
    p.setColor(QPalette::WindowText, Theme::muted().resolve(m_empty));
    m_empty->setPalette(p);
    m_column->addStretch(1);
    m_column->addWidget(m_empty);
    setWidget(m_content);
    viewport()->setAutoFillBackground(false);
}

void MessageList::setMessages(const QList<ParvoxMessage>& all)
{
    const QList<ParvoxMessage> messages = all.mid(std::max<qsizetype>(0, all.size() - maxRows));
    if (messages == m_shown)
        return;
    QScrollBar* bar = verticalScrollBar();
    const bool atEnd = bar->value() >= bar->maximum() - 4;

    // New messages at the end only add rows; any other change rebuilds the list.
    const bool appended = messages.size() >= m_shown.size() && messages.mid(0, m_shown.size()) == m_shown;
    qsizetype same = appended ? m_shown.size() : 0;
    if (!appended) {
        qDeleteAll(m_rows);
        m_rows.clear();
    }
    for (qsizetype i = same; i < messages.size(); ++i) {
        const QString id = messages[i].id;
        // The server's text as the reader will see it: no bidirectional override reorders it.
        ParvoxMessage shown = messages[i];
        shown.text = displayText(shown.text);
        auto* row = new MessageRow(shown, false, [this, id] { m_replay(id); });
        m_column->insertWidget(m_column->count() - 1, row);
        m_rows.append(row);
    }
    m_shown = messages;
    m_empty->setVisible(messages.isEmpty());
    if (atEnd || same == 0)
        QTimer::singleShot(0, this, [this] { verticalScrollBar()->setValue(verticalScrollBar()->maximum()); });
}
