/*
 * Paints a rounded surface behind one content widget and its border in front of it. A parent
 * widget is painted before its children, so the border cannot come from paintEvent(); an overlay
 * child draws it, and has to cover the whole panel and stay on top of its siblings. resizeEvent()
 * keeps the first true, and setContent() and childEvent() the second. The static paint functions
 * take rectangle and radius as arguments, so they do not depend on a panel.
 */
#include "ParvoxKit/Widgets/Panel.h"

#include "ParvoxKit/Widgets/Theme.h"
#include "widgets/drawing/ContinuousShape.h"

#include <QChildEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace ParvoxKit {

namespace {

// The border is drawn over the content, so it lives in a child kept above the others and
// transparent to the mouse.
class BorderOverlay : public QWidget {
public:
    // The radius is read from the panel at each paint, so no copy here needs updating.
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

} // namespace

class PanelPrivate {
public:
    explicit PanelPrivate(qreal radius) : radius(radius) {}

    BorderOverlay* border = nullptr;
    QWidget* content = nullptr;
    qreal radius;
};

Panel::Panel(qreal radius, QWidget* parent) : QWidget(parent), d(std::make_unique<PanelPrivate>(radius))
{
    d->border = new BorderOverlay(this);
    d->border->setGeometry(rect());
    d->border->raise();
}

Panel::~Panel() = default;

qreal Panel::radius() const
{
    return d->radius;
}

QWidget* Panel::content() const
{
    return d->content;
}

void Panel::setRadius(qreal radius)
{
    if (radius == d->radius)
        return;
    d->radius = radius;
    update();
    d->border->update();
}

void Panel::setContent(QWidget* content)
{
    // The layout is made with the first call and reused, even when content is null.
    if (!layout()) {
        auto* box = new QVBoxLayout(this);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(0);
    }
    if (d->content)
        delete d->content;
    d->content = content;
    if (content)
        layout()->addWidget(content);
    d->border->raise();
}

void Panel::paintBackground(QPainter& painter, const QRectF& rect, qreal radius, const QWidget* paletteSource)
{
    // save() and restore() hand the caller's pen, brush and hints back unchanged.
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
    paintBackground(painter, QRectF(rect()), d->radius, this);
}

void Panel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    d->border->setGeometry(rect());
}

void Panel::childEvent(QChildEvent* event)
{
    QWidget::childEvent(event);
    // The border's own arrival comes here from its constructor, while d->border is still null,
    // hence the test.
    if (event->added() && d->border && event->child() != d->border)
        d->border->raise();
}

Panel* panel(QWidget* content, qreal radius)
{
    // Read before setContent() moves content into the panel; a null content gives a panel without
    // a parent.
    auto* result = new Panel(radius, content ? content->parentWidget() : nullptr);
    result->setContent(content);
    return result;
}

} // namespace ParvoxKit
