#pragma once
// A checkbox that shows a value it does not own: a click asks for the other value through
// requested() and the box keeps showing what it was given with showValue() until the owner
// answers.

#include <QCheckBox>

namespace ParvoxLead {

class ModelCheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit ModelCheckBox(const QString& text = {}, QWidget* parent = nullptr);

    void showValue(bool checked);

signals:
    // The value the user asked for.
    void requested(bool checked);

protected:
    void nextCheckState() override;

private:
    bool m_showing = false;
};

} // namespace ParvoxLead
