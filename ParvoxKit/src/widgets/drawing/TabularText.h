#pragma once
// Text drawn with tabular (monospaced) digits: every digit takes the widest digit's advance, so
// counters and clocks do not jitter. Qt 6.4 has no switch for the font's own tabular figures.

#include <QFont>
#include <QList>
#include <QPointF>
#include <QString>

class QPainter;

namespace ParvoxKit::TabularText {

struct Piece {
    QString text; // one digit, or a run of other characters
    qreal x = 0;  // from the start of the line
    qreal width = 0;
};

struct Layout {
    QList<Piece> pieces;
    qreal width = 0;
};

Layout layout(const QString& text, const QFont& font);
qreal width(const QString& text, const QFont& font);
// Draws one line with its baseline starting at origin.
void draw(QPainter& painter, const QPointF& origin, const Layout& layout, const QFont& font);
void draw(QPainter& painter, const QPointF& origin, const QString& text, const QFont& font);

} // namespace ParvoxKit::TabularText
