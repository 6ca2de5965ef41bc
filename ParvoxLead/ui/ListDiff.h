#pragma once
// Where a list changed between two refreshes, found in one pass: the rows kept at the start and
// at the end (by identity), and the block between them that was replaced. A revocation or a new
// pairing is one such block, so the views keep every other row, its focus and its place.

#include <QAbstractItemModel>
#include <QList>
#include <QtGlobal>

namespace ParvoxLead {

struct ListDiff {
    qsizetype head = 0;    // rows kept at the start
    qsizetype removed = 0; // old rows from head on that go
    qsizetype added = 0;   // new rows from head on that come

    template <typename T, typename Key>
    static ListDiff between(const QList<T>& old, const QList<T>& next, Key key)
    {
        ListDiff diff;
        const qsizetype common = qMin(old.size(), next.size());
        while (diff.head < common && key(old[diff.head]) == key(next[diff.head]))
            ++diff.head;
        qsizetype tail = 0;
        while (tail < common - diff.head && key(old[old.size() - 1 - tail]) == key(next[next.size() - 1 - tail]))
            ++tail;
        diff.removed = old.size() - diff.head - tail;
        diff.added = next.size() - diff.head - tail;
        return diff;
    }

    // Brings a list model's rows to next, its views told of the replaced block only; every row is
    // then redrawn, as a kept one may carry new data. The model befriends ListDiff.
    template <typename Model, typename T, typename Key>
    static void apply(Model& model, QList<T>& rows, const QList<T>& next, Key key)
    {
        const ListDiff diff = between(rows, next, key);
        if (diff.removed > 0) {
            model.beginRemoveRows({}, int(diff.head), int(diff.head + diff.removed - 1));
            rows.remove(diff.head, diff.removed);
            model.endRemoveRows();
        }
        if (diff.added > 0) {
            model.beginInsertRows({}, int(diff.head), int(diff.head + diff.added - 1));
            rows = next;
            model.endInsertRows();
        }
        rows = next;
        if (!rows.isEmpty())
            emit model.dataChanged(model.index(0), model.index(int(rows.size() - 1)));
    }
};

} // namespace ParvoxLead
