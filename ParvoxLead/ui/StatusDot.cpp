/*
 * Shows a server state as a dot and one line of text. text() maps the state to words, and the
 * accessible name, the size hints and the painting take theirs from it. setState() keeps them in
 * step by refreshing the name, the layout and the picture when the state differs.
 */
#include "ui/StatusDot.h"

#include "ParvoxKit/Widgets/Theme.h"
#include "ParvoxKit/Widgets/Typography.h"

#include <QPainter>

namespace ParvoxLead {

namespace {
constexpr int dotSide = 7;
constexpr int spacing = 6;
} // namespace

StatusDot::StatusDot(ServerState state, QWidget* parent) : QWidget(parent), m_state(std::move(state))
{
    setFont(ParvoxKit::Typography::font(ParvoxKit::TextStyle::caption));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Reads m_state, as the parameter has already been moved from.
    setAccessibleName(text(m_state));
}

QString StatusDot::text(const ServerState& state)
{
    switch (state.kind()) {
    case ServerState::Case::checking: return QStringLiteral("Démarrage…");
    case ServerState::Case::external: return QStringLiteral("Serveur actif");
    case ServerState::Case::embedded: return QStringLiteral("Serveur intégré actif");
    case ServerState::Case::stopped: return state.reason();
    }
    return {};
}

void StatusDot::setState(ServerState state)
{
    if (state == m_state)
        return;
    m_state = std::move(state);
    setAccessibleName(text(m_state));
    // The wanted width depends on the text, so the layout has to ask for the hints again.
    updateGeometry();
    update();
}

// What the dot and the gap leave over: a width of 60 gives 47, and anything under 13 gives 0
// rather than a negative width.
int StatusDot::textWidth() const
{
    return qMax(0, width() - dotSide - spacing);
}

QString StatusDot::displayedText() const
{
    return fontMetrics().elidedText(text(m_state), Qt::ElideRight, textWidth());
}

QSize StatusDot::sizeHint() const
{
    const QFontMetrics fm = fontMetrics();
    return {dotSide + spacing + fm.horizontalAdvance(text(m_state)) + 1, qMax(dotSide, fm.height())};
}

QSize StatusDot::minimumSizeHint() const
{
    const QFontMetrics fm = fontMetrics();
    // Room for the dot and three ellipses, which lets the layout squeeze a long text; a shorter
    // text asks for no more than its natural width.
    return {qMin(sizeHint().width(), dotSide + spacing + fm.horizontalAdvance(QChar(0x2026)) * 3), sizeHint().height()};
}

void StatusDot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto& dotColor = m_state.isActive() ? ParvoxKit::Theme::ink() : ParvoxKit::Theme::gray();
    painter.setPen(Qt::NoPen);
    painter.setBrush(dotColor.resolve(this));
    painter.drawEllipse(QRectF(0, (height() - dotSide) / 2.0, dotSide, dotSide));
    painter.setPen(ParvoxKit::Theme::muted().resolve(this));
    painter.setFont(font());
    painter.drawText(QRect(dotSide + spacing, 0, textWidth(), height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     displayedText());
}

} // namespace ParvoxLead
