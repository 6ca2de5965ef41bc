#pragma once
// The paired devices of the model as an item model, one row per device in the model's order,
// keyed by id: a refresh removes and inserts only the rows that changed, and every row's seen
// text is taken again against the refresh's "now".

#include "model/Records.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <functional>

namespace ParvoxLead {

class MacModel;

class DeviceListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { SymbolRole = Qt::UserRole + 1, LastSeenRole, IdRole };
    using Clock = std::function<QDateTime()>;

    // clock gives "now" for the seen texts; the system clock when empty.
    DeviceListModel(MacModel& model, Clock clock, QObject* parent = nullptr);

    // "applewatch" for the platform "watchos" exactly, "iphone" for any other.
    static QString symbolName(const QString& platform);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    const Device& device(int row) const { return m_devices.at(row); }
    QString lastSeen(int row) const;

    // Takes the model's devices again.
    void sync();

private:
    friend struct ListDiff;

    MacModel& m_model;
    Clock m_clock;
    QList<Device> m_devices; // shares the model's list
    QDateTime m_now;
};

} // namespace ParvoxLead
