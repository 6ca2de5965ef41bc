#pragma once
// The bots the embedded server offers as checkable rows, in the model's order, keyed by name: a
// bot is checked when a channel targets it, and a paused bot cannot be changed. Setting the check
// asks the model to save the change; the row keeps showing the saved configuration until the
// model's channels say otherwise.

#include "model/Records.h"

#include <QAbstractListModel>
#include <QSet>

namespace ParvoxLead {

class MacModel;

class BotListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { SpecialtyRole = Qt::UserRole + 1, NameRole };

    explicit BotListModel(MacModel& model, QObject* parent = nullptr);

    // The name, with " (en pause)" when paused.
    static QString title(const Bot& bot);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Only the check, and only as a request to the model: returns false, nothing changes here.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    const Bot& bot(int row) const { return m_bots.at(row); }
    bool isChecked(int row) const { return m_targets.contains(m_bots.at(row).name); }

    // Takes the model's bots and channels again.
    void sync();

private:
    friend struct ListDiff;

    MacModel& m_model;
    QList<Bot> m_bots; // shares the model's list
    QSet<QString> m_targets;
};

} // namespace ParvoxLead
