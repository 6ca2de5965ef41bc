#pragma once
// A symbol by its SF Symbols name, tinted with a palette-dependent colour at paint time.

#include "ParvoxKit/Widgets/Theme.h"

#include <QWidget>

namespace ParvoxLead {

class SymbolView : public QWidget {
    Q_OBJECT
public:
    SymbolView(const QString& sfName, ParvoxKit::DynamicColor color, int side, QWidget* parent = nullptr);

    QString symbolName() const { return m_name; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
    ParvoxKit::DynamicColor m_color;
};

} // namespace ParvoxLead
