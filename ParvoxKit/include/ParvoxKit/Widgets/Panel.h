#pragma once
// A bordered panel behind content: a Theme::surface rounded rectangle with a 1-pixel
// Theme::border line inside its edge. No padding and no shadow: callers pad their content.

#include "ParvoxKit/Widgets/parvoxkitwidgets_export.h"

#include <QWidget>
#include <memory>

class QPainter;

namespace ParvoxKit {

class PanelPrivate;

class PARVOXKITWIDGETS_EXPORT Panel : public QWidget {
    Q_OBJECT
public:
    // An empty panel; give it a layout or use setContent.
    explicit Panel(qreal radius, QWidget* parent = nullptr);
    ~Panel() override;

    qreal radius() const;
    void setRadius(qreal radius);

    // Puts content in the panel, filling it exactly.
    void setContent(QWidget* content);
    QWidget* content() const;

    // For custom-painted controls: the fill goes behind their content, the border over it.
    static void paintBackground(QPainter& painter, const QRectF& rect, qreal radius, const QWidget* paletteSource);
    static void paintBorder(QPainter& painter, const QRectF& rect, qreal radius, const QWidget* paletteSource);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    std::unique_ptr<PanelPrivate> d;
};

// content.panel(radius): wraps content in a new Panel of that radius.
PARVOXKITWIDGETS_EXPORT Panel* panel(QWidget* content, qreal radius);

} // namespace ParvoxKit
