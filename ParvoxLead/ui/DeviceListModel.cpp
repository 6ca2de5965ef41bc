/*
 * Serves the paired devices as rows from a copy of the model's list and one stored "now". Each
 * change signal from MacModel leads to sync, which takes both again and tells the views what
 * moved: a single-row step when the model's last change fits the two lists, a comparison by id
 * otherwise.
 */
#include "ui/DeviceListModel.h"

#include "model/MacModel.h"
#include "ui/LastSeen.h"
#include "ui/ListDiff.h"

namespace ParvoxLead {

DeviceListModel::DeviceListModel(MacModel& model, Clock clock, QObject* parent)
    : QAbstractListModel(parent), m_model(model), m_clock(std::move(clock))
{
    // Any change of the model redraws the rows, so the seen texts move on with each refresh even
    // when the list itself comes back the same.
    connect(&m_model, &MacModel::changed, this, &DeviceListModel::sync);
    sync();
}

QString DeviceListModel::symbolName(const QString& platform)
{
    return platform == QLatin1String("watchos") ? QStringLiteral("applewatch") : QStringLiteral("iphone");
}

int DeviceListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_devices.size());
}

QString DeviceListModel::lastSeen(int row) const
{
    // Measured against the time of the last sync, not of the call, so the rows agree with each
    // other.
    return lastSeenText(m_devices.at(row), m_now);
}

QVariant DeviceListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_devices.size())
        return {};
    const Device& device = m_devices.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return device.name;
    case LastSeenRole:
    case Qt::AccessibleDescriptionRole:
        return lastSeen(index.row());
    case SymbolRole:
        return symbolName(device.platform);
    case IdRole:
        return device.id;
    default:
        return {};
    }
}

void DeviceListModel::sync()
{
    const QList<Device> next = m_model.devices();
    // Set before any signal below, since views may read the seen texts as soon as they are told of
    // a change.
    m_now = m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
    // One device changed: its row alone, whatever the length of the list.
    const DevicesChange change = m_model.lastDevicesChange();
    const int row = change.row;
    switch (change.kind) {
    case DevicesChange::Kind::inserted:
        // The described change is used only if it fits: going from 3 devices to 4 with row 0 to 3
        // qualifies, anything else falls through to the comparison.
        if (next.size() == m_devices.size() + 1 && row >= 0 && row < next.size()) {
            // The old list has to stay in place until the begin call has run, because views may
            // still read the old rows then.
            beginInsertRows({}, row, row);
            m_devices = next;
            endInsertRows();
            return;
        }
        break;
    case DevicesChange::Kind::updated:
        if (next.size() == m_devices.size() && row >= 0 && row < next.size()) {
            m_devices = next;
            emit dataChanged(index(row), index(row));
            return;
        }
        break;
    case DevicesChange::Kind::removed:
        // The row is a position in the old list: removing the last of 4 gives row 3, which the new
        // list of 3 no longer has.
        if (next.size() + 1 == m_devices.size() && row >= 0 && row < m_devices.size()) {
            beginRemoveRows({}, row, row);
            m_devices = next;
            endRemoveRows();
            return;
        }
        break;
    case DevicesChange::Kind::reset:
        break;
    }
    // Reached for a reset and for any described change that did not fit the sizes or the row
    // range.
    ListDiff::apply(*this, m_devices, next, [](const Device& d) -> const QString& { return d.id; });
}

} // namespace ParvoxLead
