#include "ParvoxKit/Widgets/Panel.h"

#include "ParvoxKit/Widgets/Theme.h"
#include "widgets/drawing/ContinuousShape.h"

#include <QChildEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace ParvoxKit {

// The border is drawn over the content, so it lives in a child kept above the others and
// transparent to the mouse.
class Panel::BorderOverlay : public QWidget {
public:
    explicit BorderOverlay(Panel* panel) : QWidget(panel), m_panel(panel)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        Panel::paintBorder(painter, QRectF(rect()), m_panel->radius(), m_panel);
    }

private:
    Panel* m_panel;
};

Panel::Panel(qreal radius, QWidget* parent) : QWidget(parent), m_radius(radius)
{
    m_border = new BorderOverlay(this);
    m_border->setGeometry(rect());
    m_border->raise();
}

void Panel::setRadius(qreal radius)
{
    if (radius == m_radius)
        return;
    m_radius = radius;
    update();
    m_border->update();
}

void Panel::setContent(QWidget* content)
{
    if (!layout()) {
        auto* box = new QVBoxLayout(this);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(0);
    }
    if (m_content)
        delete m_content;
    m_content = content;
    if (content)
        layout()->addWidget(content);
    m_border->raise();
}

void Panel::paintBackground(QPainter& painter, const QRectF& rect, qreal radius, const QWidget* paletteSource)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::surface().resolve(paletteSource));
    painter.drawPath(ContinuousShape::roundedRect(rect, radius));
    painter.restore();
}

void Panel::paintBorder(QPainter& painter, const QRectF& rect, qreal radius, const QWidget* paletteSource)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Theme::border().resolve(paletteSource), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(ContinuousShape::insetRoundedRect(rect, radius, 1));
    painter.restore();
}

void Panel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintBackground(painter, QRectF(rect()), m_radius, this);
}

void Panel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_border->setGeometry(rect());
}

void Panel::childEvent(QChildEvent* event)
{
    QWidget::childEvent(event);
    if (event->added() && m_border && event->child() != m_border)
        m_border->raise();
}

Panel* panel(QWidget* content, qreal radius)
{
    auto* result = new Panel(radius, content ? content->parentWidget() : nullptr);
    result->setContent(content);
    return result;
}

} // namespace ParvoxKit
