#pragma once
// Reads a text/event-stream body as it arrives, in chunks cut anywhere, into whole events: the
// home base's control events and a device's live events alike.

#include "ParvoxKit/Core/parvoxkitcore_export.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace ParvoxKit {

struct PARVOXKITCORE_EXPORT StreamEvent {
    QString type; // "message" when the stream names none
    QByteArray data; // the data lines joined with "\n"

    bool operator==(const StreamEvent&) const = default;
};

class PARVOXKITCORE_EXPORT EventStreamReader {
public:
    // A line or an event past maxEventBytes ends the stream: a server that never ends its line
    // must not grow the app's memory without bound.
    explicit EventStreamReader(qsizetype maxEventBytes);

    // The events completed by this chunk. Sets overflowed() when an event grows too large;
    // nothing is read after that.
    QList<StreamEvent> feed(const QByteArray& chunk);
    bool overflowed() const { return m_overflowed; }
    qsizetype maxEventBytes() const { return m_maxEventBytes; }

private:
    void takeLine(QByteArray line, QList<StreamEvent>& out);

    qsizetype m_maxEventBytes;
    QByteArray m_pending;        // an unfinished line
    bool m_skipLineFeed = false; // the last chunk ended on CR: a LF first in the next one ends nothing
    QString m_type;
    QByteArray m_data;
    bool m_hasData = false;
    bool m_overflowed = false;
};

} // namespace ParvoxKit
