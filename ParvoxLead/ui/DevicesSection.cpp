/*
 * Puts a heading, a placeholder text and the device list in one column and wires them to the
 * application's model. DeviceListModel supplies the rows, DeviceListView draws them, and its
 * revoke signal goes straight to MacModel with the device id.
 */
#include "ui/DevicesSection.h"

#include "ParvoxKit/Widgets/Theme.h"
#include "ParvoxKit/Widgets/Typography.h"
#include "model/MacModel.h"
#include "ui/DeviceListModel.h"
#include "ui/DeviceListView.h"
#include "ui/TextLabel.h"

#include <QVBoxLayout>

namespace ParvoxLead {

// The model is kept by reference, so it must outlive this widget.
DevicesSection::DevicesSection(MacModel& model, Clock clock, QWidget* parent) : QWidget(parent), m_model(model)
{
    m_empty = new TextLabel(QStringLiteral("Aucun appareil appairé."), ParvoxKit::Typography::font(ParvoxKit::TextStyle::body),
                            ParvoxKit::Theme::muted(), TextLabel::Lines::wrapped, Qt::AlignLeft, this);
    m_rows = new DeviceListModel(m_model, std::move(clock), this);
    m_view = new DeviceListView(this);
    m_view->setDeviceModel(m_rows);
    connect(m_view, &DeviceListView::revokeRequested, &m_model, &MacModel::revoke);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(TextLabel::sectionHeading(QStringLiteral("APPAREILS"), this));
    layout->addWidget(m_empty);
    layout->addWidget(m_view);
    layout->addStretch(1); // a taller frame leaves the room under the rows, not between the texts

    // Both signals have the same signature, so one loop can connect them.
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(m_rows, signal, this, &DevicesSection::showEmptyText);
    // Rows already there before the connections sent no signal here, so the first state is set by
    // hand.
    showEmptyText();
}

void DevicesSection::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_rows->sync();
}

bool DevicesSection::showsEmptyText() const
{
    // isHidden reads the label's own flag; isVisible would also be false while the section itself
    // is not on screen.
    return !m_empty->isHidden();
}

void DevicesSection::showEmptyText()
{
    m_empty->setVisible(m_rows->rowCount() == 0);
}

} // namespace ParvoxLead
