#pragma once
// A status capsule: a coloured dot and a label. A live status makes the dot glow, and each
// change of liveness pulses the dot once (1 → 0.35 → 1) while it is live.

#include "ParvoxKit/Widgets/parvoxkitwidgets_export.h"
#include "ParvoxKit/Widgets/Theme.h"

#include <QString>
#include <QWidget>
#include <memory>

namespace ParvoxKit {

class StatusPillPrivate;

class PARVOXKITWIDGETS_EXPORT StatusPill : public QWidget {
    Q_OBJECT
public:
    StatusPill(const QString& text, const DynamicColor& color, bool live, QWidget* parent = nullptr);
    StatusPill(const QString& text, const QColor& color, bool live, QWidget* parent = nullptr);
    ~StatusPill() override;

    QString text() const;
    DynamicColor color() const;
    bool live() const;

    void setText(const QString& text);
    void setColor(const DynamicColor& color);
    void setColor(const QColor& color) { setColor(DynamicColor{color, color}); }
    void setLive(bool live);

    // What the dot shows now: its opacity (the pulse while live, else 1) and its glow radius.
    double dotOpacity() const;
    double glowRadius() const;
    bool isPulsing() const;
    // The pulse's dot opacity the given time after a change of liveness.
    static double pulseOpacity(int msSinceChange);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static QFont labelFont();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    std::unique_ptr<StatusPillPrivate> d;
};

} // namespace ParvoxKit
