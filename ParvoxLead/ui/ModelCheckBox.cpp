#include "ui/ModelCheckBox.h"

namespace ParvoxLead {

ModelCheckBox::ModelCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent)
{
    // Paths that set the state directly (an assistive tool's toggle action) are turned back
    // into a request as well; the box shows the owner's value.
    connect(this, &QAbstractButton::toggled, this, [this](bool checked) {
        if (m_showing)
            return;
        showValue(!checked);
        emit requested(checked);
    });
}

void ModelCheckBox::showValue(bool checked)
{
    m_showing = true;
    setChecked(checked);
    m_showing = false;
}

void ModelCheckBox::nextCheckState()
{
    emit requested(!isChecked());
}

} // namespace ParvoxLead
