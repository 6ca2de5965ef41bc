#include "ui/DevicesSection.h"

#include "ParvoxKit/Theme.h"
#include "ParvoxKit/Typography.h"
#include "model/MacModel.h"
#include "ui/DeviceRow.h"
#include "ui/LastSeen.h"
#include "ui/TextLabel.h"

#include <QVBoxLayout>

namespace ParvoxLead {

DevicesSection::DevicesSection(MacModel& model, Clock clock, QWidget* parent)
    : QWidget(parent), m_model(model), m_clock(std::move(clock))
{
    m_empty = new TextLabel(QStringLiteral("Aucun appareil appairé."), ParvoxKit::Typography::font(ParvoxKit::TextStyle::body),
                            ParvoxKit::Theme::muted(), TextLabel::Lines::wrapped, Qt::AlignLeft, this);
    m_rowsLayout = new QVBoxLayout;
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(10);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(TextLabel::sectionHeading(QStringLiteral("APPAREILS"), this));
    layout->addWidget(m_empty);
    layout->addLayout(m_rowsLayout);
    layout->addStretch(1); // a taller frame leaves the room under the rows, not between the texts

    // Any change of the model redraws the rows, so the seen texts move on with each refresh even
    // when the list itself comes back the same.
    connect(&m_model, &MacModel::changed, this, &DevicesSection::sync);
    sync();
}

void DevicesSection::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    sync();
}

bool DevicesSection::showsEmptyText() const
{
    return !m_empty->isHidden();
}

void DevicesSection::sync()
{
    const QList<Device> devices = m_model.devices();
    const QDateTime now = m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
    m_empty->setVisible(devices.isEmpty());

    // Rows are kept by device id, so a row that stays keeps its focus across a refresh.
    QHash<QString, QList<DeviceRow*>> spare;
    for (DeviceRow* row : std::as_const(m_order))
        spare[row->deviceId()].append(row);
    QList<DeviceRow*> order;
    order.reserve(devices.size());
    for (const Device& device : devices) {
        auto it = spare.find(device.id);
        DeviceRow* row = nullptr;
        if (it != spare.end() && !it->isEmpty()) {
            row = it->takeFirst();
        } else {
            row = new DeviceRow(this);
            connect(row, &DeviceRow::revokeRequested, &m_model, &MacModel::revoke);
        }
        row->setDevice(device, lastSeenText(device, now));
        order.append(row);
    }
    for (const QList<DeviceRow*>& rows : std::as_const(spare))
        for (DeviceRow* row : rows) {
            row->hide();
            row->deleteLater(); // it may be the sender of the click that led here
        }
    if (order != m_order) {
        while (m_rowsLayout->count() > 0)
            delete m_rowsLayout->takeAt(0);
        for (DeviceRow* row : std::as_const(order)) {
            m_rowsLayout->addWidget(row);
            row->show();
        }
        m_order = order;
    }
}

} // namespace ParvoxLead
