#pragma once
// A text in one of the kit's styles whose colour is resolved when it is painted, so it follows a
// light or dark palette; on one line cut with an ellipsis, or wrapped over as many as it needs.

#include "ParvoxKit/Widgets/Theme.h"

#include <QLabel>

namespace ParvoxLead {

class TextLabel : public QLabel {
    Q_OBJECT
public:
    enum class Lines { one, wrapped };

    TextLabel(const QString& text, const QFont& font, ParvoxKit::DynamicColor color, Lines lines = Lines::one,
              Qt::Alignment alignment = Qt::AlignLeft, QWidget* parent = nullptr);

    // The heading of a list section: caption, semibold, 0.6 of letter spacing, muted.
    static TextLabel* sectionHeading(const QString& text, QWidget* parent = nullptr);

    void setText(const QString& text);
    Lines lines() const { return m_lines; }
    // The text as drawn at the current width (with its ellipsis when cut).
    QString displayedText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return m_lines == Lines::wrapped; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ParvoxKit::DynamicColor m_color;
    Lines m_lines;
    Qt::Alignment m_alignment;
};

} // namespace ParvoxLead
