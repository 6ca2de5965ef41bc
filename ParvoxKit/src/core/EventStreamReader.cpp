/*
 * Cuts a byte stream that arrives in arbitrary chunks into server-sent events. feed() splits each
 * chunk into lines and hands them to takeLine(), which gathers fields until a blank line ends the
 * event and adds it to the returned list. Partial lines and half-built events survive between
 * calls, so chunks must be fed in order. Going past maxEventBytes is final: later calls return
 * empty lists.
 */
#include "ParvoxKit/Core/EventStreamReader.h"

#include <utility>

namespace ParvoxKit {

class EventStreamReaderPrivate {
public:
    explicit EventStreamReaderPrivate(qsizetype maxEventBytes) : maxEventBytes(maxEventBytes) {}

    void takeLine(QByteArray line, QList<StreamEvent>& out);

    qsizetype maxEventBytes;
    QByteArray pending;        // an unfinished line
    bool skipLineFeed = false; // the last chunk ended on CR: a LF first in the next one ends nothing
    QString type;
    QByteArray data;
    // Kept apart from data, since a bare "data:" line makes an event whose data is empty.
    bool hasData = false;
    bool overflowed = false;
};

EventStreamReader::EventStreamReader(qsizetype maxEventBytes)
    : d(std::make_unique<EventStreamReaderPrivate>(maxEventBytes))
{
}

// Defaulted here, where the private class is complete. A moved-from reader has no d left, so it
// may only be destroyed or assigned to.
EventStreamReader::~EventStreamReader() = default;
EventStreamReader::EventStreamReader(EventStreamReader&&) noexcept = default;
EventStreamReader& EventStreamReader::operator=(EventStreamReader&&) noexcept = default;

bool EventStreamReader::overflowed() const
{
    return d->overflowed;
}

qsizetype EventStreamReader::maxEventBytes() const
{
    return d->maxEventBytes;
}

QList<StreamEvent> EventStreamReader::feed(const QByteArray& chunk)
{
    QList<StreamEvent> out;
    if (d->overflowed)
        return out;
    qsizetype start = 0;
    for (qsizetype i = 0; i < chunk.size(); ++i) {
        const char c = chunk[i];
        // With "a\r" then "\nb", the leading LF would otherwise read as a blank line and end the
        // event early.
        if (c == '\n' && d->skipLineFeed && i == start && d->pending.isEmpty()) {
            d->skipLineFeed = false;
            start = i + 1;
            continue;
        }
        d->skipLineFeed = false;
        if (c != '\n' && c != '\r')
            continue;
        d->pending += chunk.mid(start, i - start);
        d->takeLine(std::exchange(d->pending, {}), out);
        if (d->overflowed)
            return out;
        if (c == '\r') {
            if (i + 1 < chunk.size() && chunk[i + 1] == '\n')
                ++i;
            else if (i + 1 == chunk.size())
                d->skipLineFeed = true;
        }
        start = i + 1;
    }
    d->pending += chunk.mid(start);
    // The unfinished line counts too, so a sender that never ends its line cannot grow the buffer
    // call after call.
    if (d->pending.size() + d->data.size() > d->maxEventBytes) {
        d->overflowed = true;
        d->pending.clear();
        d->data.clear();
    }
    return out;
}

void EventStreamReaderPrivate::takeLine(QByteArray line, QList<StreamEvent>& out)
{
    if (line.isEmpty()) {
        // Without a data line nothing is emitted, and the type gathered so far is dropped.
        if (hasData)
            out.append({type.isEmpty() ? QStringLiteral("message") : type, data});
        type.clear();
        data.clear();
        hasData = false;
        return;
    }
    if (line.startsWith(':'))
        return; // a comment
    const qsizetype colon = line.indexOf(':');
    const QByteArray field = colon < 0 ? line : line.left(colon);
    QByteArray value = colon < 0 ? QByteArray() : line.mid(colon + 1);
    if (value.startsWith(' '))
        value.remove(0, 1);
    if (field == "event") {
        type = QString::fromUtf8(value);
    } else if (field == "data") {
        // "data: a" then "data: b" gives "a\nb".
        if (hasData)
            data += '\n';
        data += value;
        hasData = true;
        if (data.size() > maxEventBytes) {
            overflowed = true;
            data.clear();
        }
    }
    // "id" and "retry" mean nothing here: the clients reconnect on their own terms.
}

} // namespace ParvoxKit
