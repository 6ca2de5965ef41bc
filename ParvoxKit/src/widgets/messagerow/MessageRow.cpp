/*
 * Shows one message as an avatar, a header with author and time, the wrapped text, then a caption
 * or waiting notice and an optional action button. layoutFor() is the one source of geometry:
 * heightForWidth(), placeChildren(), paintEvent() and the line getters each compute it afresh, so
 * what is drawn agrees with the height reported. Names, notice and accessible texts are derived in
 * updateNames(), which has to run after each change of a name. The two buttons are child widgets
 * placed by hand, not by a Qt layout.
 */
#include "ParvoxKit/Widgets/MessageRow.h"

#include "MessageRowReplayButton.h"
#include "ParvoxKit/Widgets/Theme.h"
#include "ParvoxKit/Widgets/Typography.h"
#include "widgets/drawing/SymbolCache.h"
#include "widgets/drawing/TabularText.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QLocale>
#include <QMouseEvent>
#include <QPushButton>
#include <QPainter>
#include <QRegularExpression>
#include <QTextLayout>

namespace ParvoxKit {

namespace {

constexpr qreal rowSpacing = 10;
constexpr qreal columnSpacing = 3;
constexpr qreal headerSpacing = 6;
constexpr qreal noticeIconSpacing = 4;
constexpr qreal normalAvatar = 28;
constexpr qreal compactAvatar = 8;
// Lowers the 8-wide compact dot from the row's top edge, so it spans 5 to 13 beside the header.
constexpr qreal compactAvatarTop = 5;

QFont authorFont() { return Typography::font(TextStyle::caption, QFont::DemiBold); }
QFont timeFont() { return Typography::font(TextStyle::caption2); }
QFont noticeFont() { return Typography::font(TextStyle::caption2); }
QFont textFont(bool compact) { return Typography::font(compact ? TextStyle::footnote : TextStyle::subheadline); }

// The lines of text at width, at most limit of them, the last one shown cut with an ellipsis
// when more would follow.
QStringList wrapped(QString text, const QFont& font, qreal width, int limit)
{
    const QFontMetricsF metrics(font);
    // QTextLayout breaks lines at the separator character, not at a newline. One character
    // replaces one, so the ranges found below still index into text.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QList<QPair<int, int>> ranges;
    // A line has no extent until its width is set, and the next line starts where this one ends,
    // so the width must be set before the range is read and before the next createLine().
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        ranges.append({line.textStart(), line.textLength()});
    }
    layout.endLayout();
    auto lineText = [&](int start, int length) {
        QString s = text.mid(start, length);
        // Drops the break itself and trailing spaces. A blank line in the message becomes an empty
        // string and still takes its place in the list.
        while (!s.isEmpty() && (s.back() == QChar::LineSeparator || s.back().isSpace()))
            s.chop(1);
        return s;
    };
    QStringList lines;
    // Zero or less means no limit.
    if (limit <= 0)
        limit = int(ranges.size());
    for (int i = 0; i < ranges.size() && i < limit; ++i) {
        // With a limit of 3 and 5 ranges, the line at index 2 starts at the third range and takes
        // all that follows. Separators become spaces first, since the result is drawn as a single
        // line.
        if (i == limit - 1 && ranges.size() > limit) {
            // The last line shown takes the rest of the text, cut with an ellipsis.
            QString rest = text.mid(ranges[i].first);
            rest.replace(QChar::LineSeparator, QLatin1Char(' '));
            lines << metrics.elidedText(rest, Qt::ElideRight, width);
        } else {
            lines << lineText(ranges[i].first, ranges[i].second);
        }
    }
    return lines;
}

} // namespace

// Positions of one row at a given width, in the widget's coordinates. It is a temporary result,
// not kept between calls, so nothing has to invalidate it. noticeTop serves the caption or the
// notice, whichever is shown, and stays 0 when there is neither, as actionTop does without a
// button.
struct RowLayout {
    QRectF avatar;
    qreal columnX = 0;
    qreal columnWidth = 0;
    qreal headerHeight = 0;
    qreal textTop = 0;
    QStringList lines;
    qreal noticeTop = 0;
    QStringList captionLines; // in place of the notice
    qreal actionTop = 0;
    qreal height = 0;
};

class MessageRowPrivate {
public:
    RowLayout layoutFor(int width) const;
    // The author, the notice and what assistive technologies read, from the names given.
    void updateNames(MessageRow* q);

    // The constructor fills message, compact and replay by position, so these three must stay
    // first and in this order.
    ParvoxMessage message;
    bool compact;
    std::function<void()> replay;
    QString agentName = QStringLiteral("Agent");
    std::optional<QString> channelName;
    QString author;
    QString time;
    std::optional<QString> notice;
    std::optional<MessageRow::Caption> caption;
    // Null in a compact row and for a message that is not from the lead. Both buttons are children
    // of the row, which deletes them.
    QAbstractButton* replayButton = nullptr;
    QAbstractButton* actionButton = nullptr;
    std::function<void()> action;
    // Set by a left press on the row and cleared by the next release, so a release counts as a tap
    // just when the press began here.
    bool pressedInside = false;
};

MessageRow::MessageRow(ParvoxMessage message, bool compact, std::function<void()> replay, QWidget* parent)
    : QWidget(parent), d(new MessageRowPrivate{std::move(message), compact, std::move(replay)})
{
    setAttribute(Qt::WA_TranslucentBackground);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    // The replay button must exist before the row is measured, as layoutFor() reserves room for it
    // when the pointer is set.
    const bool fromLead = d->message.fromLead();
    d->time = timeText(d->message);
    if (fromLead && !d->compact) {
        d->replayButton = new MessageRowReplayButton(this);
        // The callback may be empty, and calling an empty std::function throws, hence the test.
        connect(d->replayButton, &QAbstractButton::clicked, this, [this] {
            if (d->replay)
                d->replay();
        });
    }
    d->updateNames(this);
}

MessageRow::~MessageRow() = default;

void MessageRow::setAgentName(const QString& agentName)
{
    if (agentName == d->agentName)
        return;
    d->agentName = agentName;
    d->updateNames(this);
}

QString MessageRow::agentName() const
{
    return d->agentName;
}

void MessageRow::setChannelName(std::optional<QString> channelName)
{
    if (channelName == d->channelName)
        return;
    d->channelName = std::move(channelName);
    d->updateNames(this);
}

// A message from the lead shows the channel name if there is one, else the agent name; the others
// show "Moi". The waiting notice names the agent even when a channel name is set. While a caption
// is shown, the accessible description belongs to it and is left alone; setCaption() puts the
// notice back when the caption goes.
void MessageRowPrivate::updateNames(MessageRow* q)
{
    const bool fromLead = message.fromLead();
    author = fromLead ? channelName.value_or(agentName) : QStringLiteral("Moi");
    if (!fromLead && message.status == QLatin1String("queued"))
        notice = QCoreApplication::translate("ParvoxKit::MessageRow", "En attente : %1 injoignable").arg(agentName);
    q->setAccessibleName(author + QStringLiteral(", ") + message.text);
    if (!caption)
        q->setAccessibleDescription(notice.value_or(QString()));
    // A repaint is enough: author and notice are each elided to one line, so a new name leaves the
    // row's height as it was.
    q->update();
}

const ParvoxMessage& MessageRow::message() const
{
    return d->message;
}

bool MessageRow::compact() const
{
    return d->compact;
}

QString MessageRow::author() const
{
    return d->author;
}

QString MessageRow::timeText() const
{
    return d->time;
}

bool MessageRow::showsTime() const
{
    return !d->compact;
}

std::optional<QString> MessageRow::waitingNotice() const
{
    return d->notice;
}

std::optional<MessageRow::Caption> MessageRow::caption() const
{
    return d->caption;
}

QAbstractButton* MessageRow::actionButton() const
{
    return d->actionButton;
}

QString MessageRow::timeText(const ParvoxMessage& message)
{
    // An unreadable date gives an empty string, and paintEvent() then draws no time.
    const auto date = ParvoxMessage::isoDate(message.created_at);
    if (!date)
        return {};
    // Hours and minutes in the locale's short style; some short styles (the C locale's) also
    // carry seconds, which a row does not show.
    const QLocale locale;
    QString format = locale.timeFormat(QLocale::ShortFormat);
    // Matches the seconds with the punctuation before them: "HH:mm:ss" becomes "HH:mm", and
    // "h:mm:ss AP" becomes "h:mm AP".
    static const QRegularExpression seconds(QStringLiteral("[^A-Za-z]*s+"));
    format.remove(seconds);
    return locale.toString(date->toLocalTime().time(), format);
}

QAbstractButton* MessageRow::replayButton() const
{
    return d->replayButton;
}

// Stacks the parts from the top down, with bottom as the running lower edge: header, text, caption
// or notice, action button. At width 360, a normal row has its column at 38; it is 270 wide with a
// replay button (360 - 38 - 52) and 312 without.
RowLayout MessageRowPrivate::layoutFor(int width) const
{
    RowLayout l;
    const qreal avatarSide = compact ? compactAvatar : normalAvatar;
    l.avatar = QRectF(0, compact ? compactAvatarTop : 0, avatarSide, avatarSide);
    l.columnX = avatarSide + rowSpacing;
    // Between the column and the replay button stands an empty spacer, with the row's spacing on
    // each side.
    const qreal trailing = replayButton ? 2 * rowSpacing + MessageRowReplayButton::side : rowSpacing;
    // The floor of 20 keeps a positive width to wrap in when the row is narrower than its avatar
    // and margins.
    l.columnWidth = std::max<qreal>(20, width - l.columnX - trailing);

    l.headerHeight = QFontMetricsF(authorFont()).height();
    if (!compact)
        l.headerHeight = std::max(l.headerHeight, QFontMetricsF(timeFont()).height());
    l.textTop = l.headerHeight + columnSpacing;

    const QFont font = textFont(compact);
    const QFontMetricsF metrics(font);
    l.lines = wrapped(message.text, font, l.columnWidth, compact ? MessageRow::compactLineLimit : 0);
    // At least one line is kept, so an empty message holds its height and the count less one below
    // cannot go negative.
    if (l.lines.isEmpty())
        l.lines << QString();
    // The last line adds its height, those before it their line spacing: 3 lines at spacing 18 and
    // height 17 take 53.
    qreal bottom = l.textTop + metrics.lineSpacing() * (l.lines.size() - 1) + metrics.height();
    if (caption) {
        const QFontMetricsF nMetrics(noticeFont());
        // Room for the symbol is a square as high as the text line, plus the gap, and nothing
        // without a symbol. paintEvent() moves the text by the same amount; change both together
        // or the lines wrapped here will not fit.
        const qreal glyph = caption->symbol.isEmpty() ? 0 : std::round(nMetrics.height()) + noticeIconSpacing;
        l.captionLines = wrapped(caption->text, noticeFont(), std::max<qreal>(20, l.columnWidth - glyph), MessageRow::captionLineLimit);
        if (l.captionLines.isEmpty())
            l.captionLines << QString();
        l.noticeTop = bottom + columnSpacing;
        bottom = l.noticeTop + nMetrics.lineSpacing() * (l.captionLines.size() - 1) + nMetrics.height();
    } else if (notice) {
        l.noticeTop = bottom + columnSpacing;
        bottom = l.noticeTop + QFontMetricsF(noticeFont()).height();
    }
    if (actionButton) {
        l.actionTop = bottom + columnSpacing + 2;
        bottom = l.actionTop + actionButton->sizeHint().height();
    }
    // Short text must not make the row lower than its avatar or its replay button: a bottom of
    // 30.2 gives 32 with the button and 31 without, if the avatar ends at 28.
    l.height = std::ceil(std::max({bottom, l.avatar.bottom(), replayButton ? qreal(MessageRowReplayButton::side) : 0.0}));
    return l;
}

QStringList MessageRow::textLines() const
{
    return d->layoutFor(width()).lines;
}

QStringList MessageRow::captionLines() const
{
    return d->layoutFor(width()).captionLines;
}

void MessageRow::setCaption(std::optional<Caption> caption)
{
    if (d->caption == caption)
        return;
    d->caption = std::move(caption);
    // Assistive technologies read the caption in place of the notice, as the row shows it.
    setAccessibleDescription(d->caption ? d->caption->text : d->notice.value_or(QString()));
    // The caption can add or remove lines, so the parent layout has to ask for the height again.
    updateGeometry();
    update();
}

// An empty title removes the button; any other title creates it on first use and relabels it
// afterwards.
void MessageRow::setAction(const QString& title, std::function<void()> action)
{
    d->action = std::move(action);
    if (title.isEmpty()) {
        delete d->actionButton;
        d->actionButton = nullptr;
    } else {
        if (!d->actionButton) {
            auto* button = new QPushButton(this);
            button->setFont(Typography::font(TextStyle::caption, QFont::DemiBold));
            button->setCursor(Qt::PointingHandCursor);
            // Connected once per button. The handler looks up the stored action at click time, so
            // a later call swaps the action without a new connection.
            connect(button, &QAbstractButton::clicked, this, [this] {
                if (d->action)
                    d->action();
            });
            d->actionButton = button;
        }
        d->actionButton->setText(title);
        // No layout manages the button, so it is sized here for its new title. A child added to a
        // parent already on screen stays hidden until show().
        d->actionButton->resize(d->actionButton->sizeHint());
        d->actionButton->show();
    }
    // Comes after the button is changed, because layoutFor() reads its presence and its size hint.
    placeChildren();
    updateGeometry();
}

// Has to run whenever the width or the action button changes. The replay button sits in the top
// right corner; the action button lines up with the text column.
void MessageRow::placeChildren()
{
    if (d->replayButton)
        d->replayButton->move(width() - MessageRowReplayButton::side, 0);
    if (d->actionButton) {
        const RowLayout l = d->layoutFor(width());
        d->actionButton->move(int(l.columnX), int(std::round(l.actionTop)));
    }
}

int MessageRow::heightForWidth(int width) const
{
    // The height is already rounded up to a whole number, so the cast cuts nothing off.
    return int(d->layoutFor(width).height);
}

QSize MessageRow::sizeHint() const
{
    // A nominal width to measure the height at; the real height follows from heightForWidth().
    const int w = 360;
    return {w, heightForWidth(w)};
}

QSize MessageRow::minimumSizeHint() const
{
    return {120, heightForWidth(120)};
}

void MessageRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeChildren();
}

void MessageRow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Other fonts can mean other line heights and breaks, so the height must be asked for again.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::ApplicationFontChange)
        updateGeometry();
}

void MessageRow::mousePressEvent(QMouseEvent* event)
{
    // A press with another button clears the flag. Accepting the event keeps it from going on to
    // the parent.
    d->pressedInside = event->button() == Qt::LeftButton;
    event->accept();
}

void MessageRow::mouseReleaseEvent(QMouseEvent* event)
{
    // A press dragged out of the row and released there is no tap.
    const bool tap = d->pressedInside && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    // Reset before the signal, so a slot connected to tapped() finds the press already finished.
    d->pressedInside = false;
    event->accept();
    if (tap)
        emit tapped();
}

void MessageRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const RowLayout l = d->layoutFor(width());
    const bool fromLead = d->message.fromLead();
    const QColor ink = Theme::ink().resolve(this);
    const QColor muted = Theme::muted().resolve(this);
    const qreal dpr = devicePixelRatioF();

    // Avatar.
    painter.setPen(Qt::NoPen);
    painter.setBrush(fromLead ? ink : Theme::gray().resolve(this));
    painter.drawEllipse(l.avatar);
    if (!d->compact) {
        // The avatar's glyph takes its size from the bold caption font; a compact row has a plain
        // dot.
        const qreal glyph = SymbolCache::sideFor(Typography::font(TextStyle::caption, QFont::Bold));
        SymbolCache::paint(painter, fromLead ? QStringLiteral("sparkles") : QStringLiteral("person.fill"),
                           Theme::paper().resolve(this), SymbolCache::squareAround(l.avatar.center(), glyph), dpr);
    }

    // Header: author, then the time, centred on one line.
    const qreal headerMid = l.headerHeight / 2;
    const QFont aFont = authorFont();
    const QFontMetricsF aMetrics(aFont);
    painter.setFont(aFont);
    painter.setPen(fromLead ? ink : muted);
    // The time starts after the elided name, so the name as drawn is measured again below, not the
    // full one.
    const QString author = aMetrics.elidedText(d->author, Qt::ElideRight, l.columnWidth);
    // Centres the text box on headerMid: with ascent 12 and descent 4 the baseline lies 4 below
    // the middle, and the glyphs span 8 above to 8 below.
    painter.drawText(QPointF(l.columnX, headerMid + (aMetrics.ascent() - aMetrics.descent()) / 2), author);
    if (showsTime() && !d->time.isEmpty()) {
        const QFont tFont = timeFont();
        const QFontMetricsF tMetrics(tFont);
        painter.setPen(muted);
        const qreal x = l.columnX + aMetrics.horizontalAdvance(author) + headerSpacing;
        TabularText::draw(painter, QPointF(x, headerMid + (tMetrics.ascent() - tMetrics.descent()) / 2), d->time, tFont);
    }

    // Text.
    const QFont font = textFont(d->compact);
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    painter.setPen(ink);
    for (int i = 0; i < l.lines.size(); ++i)
        painter.drawText(QPointF(l.columnX, l.textTop + metrics.ascent() + i * metrics.lineSpacing()), l.lines[i]);

    // The caption, or else the waiting notice.
    if (d->caption) {
        const QFont nFont = noticeFont();
        const QFontMetricsF nMetrics(nFont);
        const QColor color = d->caption->failed ? Theme::live() : muted;
        qreal x = l.columnX;
        if (!d->caption->symbol.isEmpty()) {
            // Capped at the line height, so the symbol stays within the square layoutFor() set
            // aside.
            const qreal glyph = std::min(SymbolCache::sideFor(nFont), std::round(nMetrics.height()));
            const qreal mid = l.noticeTop + nMetrics.height() / 2;
            SymbolCache::paint(painter, d->caption->symbol, color, QRectF(x, mid - glyph / 2, glyph, glyph), dpr);
            // Steps by the reserved square, not by the glyph, which may be smaller.
            x += std::round(nMetrics.height()) + noticeIconSpacing;
        }
        painter.setFont(nFont);
        painter.setPen(color);
        for (int i = 0; i < l.captionLines.size(); ++i)
            painter.drawText(QPointF(x, l.noticeTop + nMetrics.ascent() + i * nMetrics.lineSpacing()), l.captionLines[i]);
    } else if (d->notice) {
        const QFont nFont = noticeFont();
        const QFontMetricsF nMetrics(nFont);
        // Unlike a caption, the notice is kept to one line, the height layoutFor() gave it, and is
        // elided in what the clock leaves of the column.
        const qreal glyph = std::min(SymbolCache::sideFor(nFont), std::round(nMetrics.height()));
        const qreal mid = l.noticeTop + nMetrics.height() / 2;
        SymbolCache::paint(painter, QStringLiteral("clock"), muted, QRectF(l.columnX, mid - glyph / 2, glyph, glyph), dpr);
        painter.setFont(nFont);
        painter.setPen(muted);
        const qreal x = l.columnX + glyph + noticeIconSpacing;
        painter.drawText(QPointF(x, mid + (nMetrics.ascent() - nMetrics.descent()) / 2),
                         nMetrics.elidedText(*d->notice, Qt::ElideRight, l.columnWidth - glyph - noticeIconSpacing));
    }
}

} // namespace ParvoxKit
