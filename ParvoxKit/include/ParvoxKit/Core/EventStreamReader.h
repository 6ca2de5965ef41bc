#pragma once
// Reads a text/event-stream body as it arrives, in chunks cut anywhere, into whole events: the
// home base's control events and a device's live events alike.

#include "ParvoxKit/Core/parvoxkitcore_export.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>

namespace ParvoxKit {

class EventStreamReaderPrivate;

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
    ~EventStreamReader();
    // Moved from, a reader may only be assigned to or destroyed.
    EventStreamReader(EventStreamReader&&) noexcept;
    EventStreamReader& operator=(EventStreamReader&&) noexcept;

    // The events completed by this chunk. Sets overflowed() when an event grows too large;
    // nothing is read after that.
    QList<StreamEvent> feed(const QByteArray& chunk);
    bool overflowed() const;
    qsizetype maxEventBytes() const;

private:
    std::unique_ptr<EventStreamReaderPrivate> d;
};

} // namespace ParvoxKit
