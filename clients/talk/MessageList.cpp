#include "MessageList.h"

#include "MessageState.h"

#include "ParvoxKit/Core/Channels.h"
#include "ParvoxKit/Core/DisplayText.h"
#include "ParvoxKit/Core/Pairing.h"
#include "ParvoxKit/Widgets/MessageRow.h"
#include "ParvoxKit/Widgets/Symbols.h"
#include "ParvoxKit/Widgets/Theme.h"
#include "ParvoxKit/Widgets/Typography.h"

#include <QCoreApplication>
#include <QHash>
#include <QEvent>
#include <QTimer>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QVBoxLayout>
#include <optional>

using namespace ParvoxKit;

namespace {

// Within this many pixels of the end counts as at the end.
constexpr int endSlack = 4;

bool sameIds(const QList<ParvoxMessage>& a, const QList<ParvoxMessage>& b, qsizetype count)
{
    for (qsizetype i = 0; i < count; ++i) {
        if (a[i].id != b[i].id)
            return false;
    }
    return true;
}

// The rows' column. Its height is the rows' height at the list's width: their minimum sizes,
// taken at their narrowest, would make it far taller, with blank space above the rows.
class Column : public QWidget {
public:
    QSize minimumSizeHint() const override { return {QWidget::minimumSizeHint().width(), 0}; }
};

} // namespace

MessageList::MessageList(std::function<void(QString)> replay, std::function<void(QString)> retry, QWidget* parent)
    : QScrollArea(parent), m_replay(std::move(replay)), m_retry(std::move(retry))
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_content = new Column;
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

    m_newMessages = new QPushButton(QStringLiteral("Nouveaux messages"), this);
    m_newMessages->setAccessibleName(QStringLiteral("Aller aux nouveaux messages"));
    m_newMessages->setFont(Typography::font(TextStyle::footnote, QFont::DemiBold));
    paintNewMessagesIcon();
    m_newMessages->setCursor(Qt::PointingHandCursor);
    m_newMessages->hide();
    connect(m_newMessages, &QPushButton::clicked, this, &MessageList::scrollToEnd);

    // Rows lay out after they are added: the end is only known once the range has grown.
    QScrollBar* bar = verticalScrollBar();
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (m_anchor)
            keepAnchor();
        else if (m_following)
            bar->setValue(maximum);
    });
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
        m_following = value >= bar->maximum() - endSlack;
        if (m_following)
            m_newMessages->hide();
    });
}

void MessageList::scrollToEnd()
{
    m_following = true;
    m_newMessages->hide();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

namespace {

// The names the rows are signed with, read once an update: the stored channel list is read
// again only for a channel not met yet.
struct RowNames {
    const QSettings settings; // the app's own; first, the agent's name is read from it
    const QString agent = Pairing::agentName(settings);
    QHash<QString, QString> channels;

    QString channel(const std::optional<QString>& id)
    {
        if (!id)
            return agent;
        auto known = channels.constFind(*id);
        if (known == channels.constEnd())
            known = channels.insert(*id, Channels::name(settings, id));
        return *known;
    }
};

} // namespace

MessageRow* MessageList::makeRow(const ParvoxMessage& message, const QString& agentName, const QString& channelName)
{
    // The server's text as the reader will see it: no bidirectional override reorders it.
    ParvoxMessage shown = message;
    shown.text = displayText(MessageState::shownText(message));
    const QString id = message.id;
    auto* row = new MessageRow(shown, false, [this, id] { m_replay(id); });
    row->setAgentName(agentName);
    row->setChannelName(channelName);
    std::optional<MessageRow::Caption> caption = MessageState::caption(message);
    if (caption)
        caption->text = displayText(caption->text); // a reason or a bot's name from the server
    row->setCaption(caption);
    if (MessageState::retryable(message))
        row->setAction(MessageState::retryTitle(), [this, id] { m_retry(id); });
    return row;
}

void MessageList::setMessages(const QList<ParvoxMessage>& all)
{
    const QList<ParvoxMessage> messages = all.mid(std::max<qsizetype>(0, all.size() - maxRows));
    if (messages == m_shown)
        return;

    // The oldest rows gone (the window moved on, or the conversation let them go): the others
    // stay, and a reader keeps the row they were reading where it was.
    if (const qsizetype gone = droppedFromTop(messages); gone > 0) {
        const int top = verticalScrollBar()->value();
        for (qsizetype i = gone; i < m_rows.size() && !m_following && !m_anchor; ++i) {
            if (m_rows[i]->geometry().bottom() >= top)
                m_anchor = Anchor{m_shown[i].id, m_rows[i]->y() - top};
        }
        for (qsizetype i = 0; i < gone; ++i)
            delete m_rows[i];
        m_rows.remove(0, gone);
        m_shown.remove(0, gone);
    }

    // The same conversation grown or changed in place keeps its rows and where the user reads;
    // another one (a start, a channel switch) is rebuilt and shown from its end.
    const bool sameList = messages.size() >= m_shown.size() && sameIds(messages, m_shown, m_shown.size());
    RowNames names;
    if (!sameList) {
        qDeleteAll(m_rows);
        m_rows.clear();
        m_shown.clear();
        m_following = true;
        m_newMessages->hide();
    }
    for (qsizetype i = 0; i < m_shown.size(); ++i) {
        if (messages[i] == m_shown[i])
            continue;
        MessageRow* row = makeRow(messages[i], names.agent, names.channel(messages[i].channel_id));
        delete m_column->replaceWidget(m_rows[i], row);
        delete m_rows[i];
        m_rows[i] = row;
    }
    const bool added = messages.size() > m_shown.size();
    for (qsizetype i = m_shown.size(); i < messages.size(); ++i) {
        MessageRow* row = makeRow(messages[i], names.agent, names.channel(messages[i].channel_id));
        m_column->insertWidget(m_column->count() - 1, row);
        m_rows.append(row);
    }
    m_shown = messages;
    m_empty->setVisible(messages.isEmpty());
    if (m_anchor) {
        // Once the rows have their new places: the layout's pass is a posted event.
        QTimer::singleShot(0, this, [this] {
            // The rows' layout, then the scroll area's, which sizes the rows' column.
            for (int pass = 0; pass < 2; ++pass)
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            keepAnchor();
            m_anchor.reset();
        });
    }
    if (added && !m_following) {
        placeNewMessagesButton();
        m_newMessages->show();
        m_newMessages->raise();
    }
}

void MessageList::keepAnchor()
{
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_shown[i].id == m_anchor->id)
            verticalScrollBar()->setValue(m_rows[i]->y() - m_anchor->offset);
    }
    m_following = false; // the value set here is not the reader reaching the end
}

qsizetype MessageList::droppedFromTop(const QList<ParvoxMessage>& messages) const
{
    if (messages.isEmpty() || m_shown.isEmpty() || messages.first().id == m_shown.first().id)
        return 0;
    for (qsizetype gone = 1; gone < m_shown.size(); ++gone) {
        if (m_shown[gone].id != messages.first().id)
            continue;
        const qsizetype kept = m_shown.size() - gone;
        return messages.size() >= kept && sameIds(messages, m_shown.mid(gone), kept) ? gone : 0;
    }
    return 0;
}

void MessageList::placeNewMessagesButton()
{
    m_newMessages->resize(m_newMessages->sizeHint());
    const QRect area = viewport()->geometry();
    m_newMessages->move(area.center().x() - m_newMessages->width() / 2, area.bottom() - m_newMessages->height() - 8);
}

void MessageList::paintNewMessagesIcon()
{
    m_newMessages->setIcon(QIcon(Symbols::pixmap(QStringLiteral("arrow.down.circle.fill"), Theme::ink().resolve(this), {16, 16},
                                                 devicePixelRatioF())));
}

void MessageList::changeEvent(QEvent* event)
{
    QScrollArea::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        paintNewMessagesIcon(); // light or dark, the arrow follows the text
}

void MessageList::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    placeNewMessagesButton();
}
