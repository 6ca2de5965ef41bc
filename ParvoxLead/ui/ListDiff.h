#pragma once
// Where a list changed between two refreshes, found in one pass: the rows kept at the start and
// at the end (by identity), and the block between them that was replaced. A revocation or a new
// pairing is one such block, so the views keep every other row, its focus and its place.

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
};

} // namespace ParvoxLead
