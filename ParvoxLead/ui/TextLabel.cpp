/*
 * Replaces QLabel's painting and size hints with its own and leaves the text itself to the base
 * class. The Lines mode given at construction decides how the label is measured and painted: one
 * line has a fixed height and is cut to the width, while wrapped text has a height that depends on
 * the width.
 */
#include "ui/TextLabel.h"

#include "ParvoxKit/Widgets/Typography.h"

#include <QPainter>

namespace ParvoxLead {

namespace {
// Shared by heightForWidth() and paintEvent(), so text wraps when drawn as it did when measured.
constexpr int wrapFlags = Qt::TextWordWrap;
}

// Just the horizontal part of the alignment is kept; painting adds vertical centring for one line
// and the top for wrapped text.
TextLabel::TextLabel(const QString& text, const QFont& font, ParvoxKit::DynamicColor color, Lines lines,
                     Qt::Alignment alignment, QWidget* parent)
    : QLabel(parent), m_color(std::move(color)), m_lines(lines), m_alignment(alignment & Qt::AlignHorizontal_Mask)
{
    setFont(font);
    QSizePolicy policy(QSizePolicy::Preferred, lines == Lines::one ? QSizePolicy::Fixed : QSizePolicy::Preferred);
    policy.setHeightForWidth(lines == Lines::wrapped);
    setSizePolicy(policy);
    setText(text);
}

TextLabel* TextLabel::sectionHeading(const QString& text, QWidget* parent)
{
    QFont font = ParvoxKit::Typography::font(ParvoxKit::TextStyle::caption, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    return new TextLabel(text, font, ParvoxKit::Theme::muted(), Lines::one, Qt::AlignLeft, parent);
}

void TextLabel::setText(const QString& text)
{
    if (text == QLabel::text())
        return;
    QLabel::setText(text); // keeps the accessible text in step
    updateGeometry();
    update();
}

QString TextLabel::displayedText() const
{
    if (m_lines == Lines::wrapped)
        return text();
    return fontMetrics().elidedText(text(), Qt::ElideRight, width());
}

QSize TextLabel::sizeHint() const
{
    const QFontMetrics fm = fontMetrics();
    return {fm.horizontalAdvance(text()) + 1, fm.height()};
}

QSize TextLabel::minimumSizeHint() const
{
    const QFontMetrics fm = fontMetrics();
    if (m_lines == Lines::one)
        return {qMin(sizeHint().width(), fm.horizontalAdvance(QChar(0x2026)) * 3), fm.height()};
    // A wrapped label may shrink to about eight characters, with the height its text needs at that
    // width.
    return {qMin(sizeHint().width(), fm.averageCharWidth() * 8), heightForWidth(fm.averageCharWidth() * 8)};
}

int TextLabel::heightForWidth(int width) const
{
    if (m_lines == Lines::one)
        return fontMetrics().height();
    // A width of 0 or less is measured as 1. The box height is only room to spare, as the result
    // is the text's own height.
    return fontMetrics().boundingRect(QRect(0, 0, qMax(1, width), 1 << 20), int(m_alignment) | wrapFlags, text()).height();
}

void TextLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    QColor color = m_color.resolve(this);
    // Scales the colour's own alpha instead of replacing it: 0.5 becomes 0.225.
    if (!isEnabled())
        color.setAlphaF(color.alphaF() * 0.45f);
    painter.setPen(color);
    if (m_lines == Lines::one)
        painter.drawText(rect(), int(m_alignment) | Qt::AlignVCenter | Qt::TextSingleLine, displayedText());
    else
        painter.drawText(rect(), int(m_alignment) | Qt::AlignTop | wrapFlags, text());
}

} // namespace ParvoxLead
