#include "ParvoxKit/Core/EventStreamReader.h"

#include <utility>

namespace ParvoxKit {

EventStreamReader::EventStreamReader(qsizetype maxEventBytes)
    : m_maxEventBytes(maxEventBytes)
{
}

QList<StreamEvent> EventStreamReader::feed(const QByteArray& chunk)
{
    QList<StreamEvent> out;
    if (m_overflowed)
        return out;
    qsizetype start = 0;
    for (qsizetype i = 0; i < chunk.size(); ++i) {
        const char c = chunk[i];
        if (c == '\n' && m_skipLineFeed && i == start && m_pending.isEmpty()) {
            m_skipLineFeed = false;
            start = i + 1;
            continue;
        }
        m_skipLineFeed = false;
        if (c != '\n' && c != '\r')
            continue;
        m_pending += chunk.mid(start, i - start);
        takeLine(std::exchange(m_pending, {}), out);
        if (m_overflowed)
            return out;
        if (c == '\r') {
            if (i + 1 < chunk.size() && chunk[i + 1] == '\n')
                ++i;
            else if (i + 1 == chunk.size())
                m_skipLineFeed = true;
        }
        start = i + 1;
    }
    m_pending += chunk.mid(start);
    if (m_pending.size() + m_data.size() > m_maxEventBytes) {
        m_overflowed = true;
        m_pending.clear();
        m_data.clear();
    }
    return out;
}

void EventStreamReader::takeLine(QByteArray line, QList<StreamEvent>& out)
{
    if (line.isEmpty()) {
        if (m_hasData)
            out.append({m_type.isEmpty() ? QStringLiteral("message") : m_type, m_data});
        m_type.clear();
        m_data.clear();
        m_hasData = false;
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
        m_type = QString::fromUtf8(value);
    } else if (field == "data") {
        if (m_hasData)
            m_data += '\n';
        m_data += value;
        m_hasData = true;
        if (m_data.size() > m_maxEventBytes) {
            m_overflowed = true;
            m_data.clear();
        }
    }
    // "id" and "retry" mean nothing here: the clients reconnect on their own terms.
}

} // namespace ParvoxKit
