/*
 * Presents the bots of MacModel as a flat list with a check for each. Data flows one way: sync
 * copies bots and channel targets from the model whenever either changes, and views read those
 * copies. A check goes the other way, through setData to setChannel, without touching the copies.
 */
#include "ui/BotListModel.h"

#include "model/MacModel.h"
#include "ui/ListDiff.h"

namespace ParvoxLead {

BotListModel::BotListModel(MacModel& model, QObject* parent) : QAbstractListModel(parent), m_model(model)
{
    connect(&m_model, &MacModel::botsChanged, this, &BotListModel::sync);
    connect(&m_model, &MacModel::channelsChanged, this, &BotListModel::sync);
    // The signals only tell of later changes, so the first filling is done by hand.
    sync();
}

QString BotListModel::title(const Bot& bot)
{
    return bot.paused ? bot.name + QStringLiteral(" (en pause)") : bot.name;
}

int BotListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_bots.size());
}

QVariant BotListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_bots.size())
        return {};
    const Bot& bot = m_bots.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return title(bot);
    case SpecialtyRole:
    case Qt::AccessibleDescriptionRole:
        return bot.specialty;
    case NameRole:
        return bot.name;
    case Qt::CheckStateRole:
        return isChecked(index.row()) ? Qt::Checked : Qt::Unchecked;
    default:
        return {};
    }
}

Qt::ItemFlags BotListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid() || index.row() >= m_bots.size())
        return Qt::NoItemFlags;
    return m_bots.at(index.row()).paused ? Qt::ItemNeverHasChildren
                                         : Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemNeverHasChildren;
}

bool BotListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // flags() also rejects an invalid or outdated index, which keeps the at() below in range.
    if (role != Qt::CheckStateRole || !(flags(index) & Qt::ItemIsEnabled))
        return false;
    m_model.setChannel(m_bots.at(index.row()).name, value.toInt() == Qt::Checked);
    // False because no row has changed here; the copies change only in sync.
    return false;
}

void BotListModel::sync()
{
    const QList<Bot> next = m_model.bots();
    QSet<QString> targets;
    for (const Channel& channel : m_model.channels())
        targets.insert(channel.target);
    // Replaced before the rows, so a view reading during the update finds the new targets.
    m_targets = std::move(targets);
    ListDiff::apply(*this, m_bots, next, [](const Bot& b) -> const QString& { return b.name; });
}

} // namespace ParvoxLead
