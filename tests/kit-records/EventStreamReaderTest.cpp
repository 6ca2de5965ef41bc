// The event-stream reader on every way a stream can be cut: each case is read whole, cut in two
// at every byte, and fed one byte at a time, and must give the same events each way.

#include "ParvoxKit/Core/EventStreamReader.h"

#include <gtest/gtest.h>

using ParvoxKit::EventStreamReader;
using ParvoxKit::StreamEvent;

namespace ParvoxKit {
// Lives in ParvoxKit because gtest finds PrintTo through argument-dependent lookup in the
// namespace of StreamEvent. A failed comparison then shows "message: {}" instead of raw bytes.
void PrintTo(const StreamEvent& event, std::ostream* out)
{
    *out << event.type.toStdString() << ": " << event.data.toStdString();
}
} // namespace ParvoxKit

namespace {

// Far above the length of every stream in the table, so the overflow rule plays no part in those
// cases.
constexpr qsizetype bound = 1024 * 1024;

// One reader takes all the chunks, since it must carry half-read lines from one feed to the next.
// The chunk must be at least 1, or the loop would not advance. mid() shortens the last piece: 8
// bytes in chunks of 3 are fed as 3, 3 and 2.
QList<StreamEvent> readInChunks(const QByteArray& stream, qsizetype chunk)
{
    EventStreamReader reader(bound);
    QList<StreamEvent> events;
    for (qsizetype at = 0; at < stream.size(); at += chunk)
        events += reader.feed(stream.mid(at, chunk));
    return events;
}

// With a cut at 0 or at the stream's size one half is empty, so this also checks that feeding no
// bytes changes nothing.
QList<StreamEvent> readCutAt(const QByteArray& stream, qsizetype cut)
{
    EventStreamReader reader(bound);
    QList<StreamEvent> events = reader.feed(stream.left(cut));
    events += reader.feed(stream.mid(cut));
    return events;
}

struct Case {
    const char* name;
    QByteArray stream;
    QList<StreamEvent> expected;
};

} // namespace

// The CRLF row shows why the cut matters. Cut after "event: channels\r", the "\n" that opens the
// second half still belongs to the same line end. Taken as a blank line it would close an event
// without data, the name would be lost, and "{}" would come out as a "message".
TEST(EventStreamReader, ReadsTheSameEventsHoweverTheStreamIsCut)
{
    const QList<Case> cases{
        {"named event", "event: devices\ndata: {\"seq\":1}\n\n", {{"devices", R"({"seq":1})"}}},
        {"no name is a message", "data: {}\n\n", {{"message", "{}"}}},
        {"CRLF lines", "event: channels\r\ndata: {}\r\n\r\n", {{"channels", "{}"}}},
        {"CR lines", "event: message\rdata: {\"id\":\"m2\"}\r\r", {{"message", R"({"id":"m2"})"}}},
        {"data lines joined with a newline", "data: one\ndata: two\ndata:\n\n", {{"message", "one\ntwo\n"}}},
        {"no space after the colon", "event:x\ndata:a b\n\n", {{"x", "a b"}}},
        {"comments skipped", ": hello\nevent: a\n: keep-alive\ndata: 1\n\n:\n", {{"a", "1"}}},
        {"unknown fields and id ignored", "id: 7\nretry: 10\nfoo: bar\ndata: x\n\n", {{"message", "x"}}},
        {"an event without data is not dispatched", "event: empty\n\ndata: y\n\n", {{"message", "y"}}},
        {"the name does not carry over", "event: a\ndata: 1\n\ndata: 2\n\n", {{"a", "1"}, {"message", "2"}}},
        {"an unfinished event waits", "data: done\n\ndata: not yet\n", {{"message", "done"}}},
        {"several events back to back",
         "event: devices\ndata: {}\n\nevent: channels\r\ndata: []\r\n\r\ndata: z\n\n",
         {{"devices", "{}"}, {"channels", "[]"}, {"message", "z"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (qsizetype chunk : {qsizetype(1), qsizetype(2), qsizetype(3), c.stream.size()}) {
            SCOPED_TRACE(chunk);
            EXPECT_EQ(readInChunks(c.stream, chunk), c.expected);
        }
        for (qsizetype cut = 0; cut <= c.stream.size(); ++cut) {
            SCOPED_TRACE(cut);
            EXPECT_EQ(readCutAt(c.stream, cut), c.expected);
        }
    }
}

TEST(EventStreamReader, AnEventThatNeverEndsStopsTheStream)
{
    // 6 + 1024 = 1030 bytes without a line end, so eight of them make 8240 and pass the 8192 bound
    // used below.
    const QByteArray line = "data: " + QByteArray(1024, 'x');

    // No newline is fed, so everything piles up in one unfinished line. The limit of 20 turns
    // keeps the loop finite if the flag is not raised.
    EventStreamReader endlessLine(8 * 1024);
    for (int i = 0; i < 20 && !endlessLine.overflowed(); ++i)
        endlessLine.feed(line);
    EXPECT_TRUE(endlessLine.overflowed());

    // Here each line is complete but no blank line closes the event, so it is the collected data
    // that has to count against the bound.
    EventStreamReader endlessEvent(8 * 1024);
    for (int i = 0; i < 20 && !endlessEvent.overflowed(); ++i)
        endlessEvent.feed(line + "\n");
    EXPECT_TRUE(endlessEvent.overflowed());
    EXPECT_TRUE(endlessEvent.feed("\n\ndata: later\n\n").isEmpty()) << "nothing is read after the bound";

    // The oversized event is not dispatched even when its end comes in the same chunk.
    EventStreamReader oneChunk(8 * 1024);
    QByteArray huge;
    for (int i = 0; i < 10; ++i)
        huge += line + "\n";
    EXPECT_TRUE(oneChunk.feed(huge + "\n").isEmpty());
    EXPECT_TRUE(oneChunk.overflowed());
}
