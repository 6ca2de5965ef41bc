#pragma once
// Reads a text/event-stream body as it arrives, in chunks cut anywhere, into whole events.

#include <QByteArray>
#include <QList>
#include <QString>

struct SseEvent {
    QString type; // "message" when the stream names none
    QByteArray data;

    bool operator==(const SseEvent&) const = default;
};

class SseParser {
public:
    // A line or an event past this size ends the stream: a server that never ends its line
    // must not grow the app's memory without bound.
    static constexpr qsizetype maxEventBytes = 1024 * 1024;

    // The events completed by this chunk. Sets overflowed() when an event grows too large.
    QList<SseEvent> feed(const QByteArray& chunk);
    bool overflowed() const { return m_overflowed; }

private:
    void takeLine(QByteArray line, QList<SseEvent>& out);

    QByteArray m_pending;   // an unfinished line
    bool m_skipLineFeed = false; // the last chunk ended on CR: a LF first in the next one ends nothing
    QString m_type;
    QByteArray m_data;
    bool m_hasData = false;
    bool m_overflowed = false;
};
