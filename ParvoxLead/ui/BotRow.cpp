/*
 * Shows one bot as a checkbox with an indicator beside two lines of text. setBot stores the record
 * and the check, and the size hints and painting then read that record with the two fonts fixed at
 * construction. Measuring, eliding and drawing all take the start of the text from textLeft, which
 * follows the style's indicator width, so they have to keep using it to stay aligned.
 */
#include "ui/BotRow.h"

#include "ParvoxKit/Theme.h"
#include "ParvoxKit/Typography.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

namespace ParvoxLead {

namespace Theme = ParvoxKit::Theme;
using ParvoxKit::TextStyle;

namespace {
constexpr int lineSpacing = 2;
constexpr int indicatorSpacing = 8;
} // namespace

BotRow::BotRow(QWidget* parent)
    : ModelCheckBox({}, parent),
      m_titleFont(ParvoxKit::Typography::font(TextStyle::body)),
      m_specialtyFont(ParvoxKit::Typography::font(TextStyle::caption))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QString BotRow::title(const Bot& bot)
{
    return bot.paused ? bot.name + QStringLiteral(" (en pause)") : bot.name;
}

void BotRow::setBot(const Bot& bot, bool checked)
{
    // Compared before m_bot is overwritten; afterwards the old texts are gone and nothing would
    // count as changed.
    const bool changedText = bot.name != m_bot.name || bot.paused != m_bot.paused || bot.specialty != m_bot.specialty;
    m_bot = bot;
    showValue(checked);
    setEnabled(!bot.paused);
    if (changedText) {
        setAccessibleName(title(bot));
        setAccessibleDescription(bot.specialty);
        update();
    }
}

// A 20-high name line and a 14-high indicator give a top of 3; an indicator taller than the line
// stays at 0 instead of going negative.
QRect BotRow::indicatorRect() const
{
    QStyleOptionButton option;
    option.initFrom(this);
    const int w = style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, this);
    const int h = style()->pixelMetric(QStyle::PM_IndicatorHeight, &option, this);
    // Centred on the first line, the name.
    const int lineHeight = QFontMetrics(m_titleFont).height();
    return QRect(0, qMax(0, (lineHeight - h) / 2), w, h);
}

int BotRow::textLeft() const
{
    // QRect::right() is the last pixel inside, hence the + 1: a 16-wide indicator ends at 15, so
    // the text starts at 16 + 8 = 24.
    return indicatorRect().right() + 1 + indicatorSpacing;
}

QString BotRow::displayedSpecialty() const
{
    return QFontMetrics(m_specialtyFont).elidedText(m_bot.specialty, Qt::ElideRight, qMax(0, width() - textLeft()));
}

QSize BotRow::sizeHint() const
{
    const QFontMetrics title(m_titleFont);
    const QFontMetrics specialty(m_specialtyFont);
    const int textWidth = qMax(title.horizontalAdvance(BotRow::title(m_bot)), specialty.horizontalAdvance(m_bot.specialty));
    // The specialty line is counted even when it is empty, so rows keep one height whatever their
    // bot.
    return {textLeft() + textWidth + 1, qMax(indicatorRect().bottom() + 1, title.height() + lineSpacing + specialty.height())};
}

QSize BotRow::minimumSizeHint() const
{
    // Leaves about six characters of the name; painting elides what does not fit.
    return {textLeft() + QFontMetrics(m_titleFont).averageCharWidth() * 6, sizeHint().height()};
}

bool BotRow::hitButton(const QPoint& pos) const
{
    return rect().contains(pos);
}

void BotRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // initStyleOption gives the whole widget as the rect, and the style would place the indicator
    // in that.
    option.rect = indicatorRect();
    option.text.clear();
    style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &painter, this);
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect();
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }

    // Set only after the indicator, which the style already draws from the disabled state in its
    // option.
    if (!isEnabled())
        painter.setOpacity(0.45); // dimmed like a disabled control
    const int left = textLeft();
    const int textWidth = qMax(0, width() - left);
    const QFontMetrics titleMetrics(m_titleFont);
    painter.setFont(m_titleFont);
    painter.setPen(Theme::ink().resolve(this));
    painter.drawText(QRect(left, 0, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     titleMetrics.elidedText(title(m_bot), Qt::ElideRight, textWidth));
    if (!m_bot.specialty.isEmpty()) {
        painter.setFont(m_specialtyFont);
        painter.setPen(Theme::muted().resolve(this));
        painter.drawText(QRect(left, titleMetrics.height() + lineSpacing, textWidth, QFontMetrics(m_specialtyFont).height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, displayedSpecialty());
    }
}

} // namespace ParvoxLead
