/*
 * Runs a libpulse recording stream on a threaded main loop and passes its bytes on as captured
 * signals. start() blocks its caller until the context and then the stream are ready, woken by the
 * state callbacks; from then on the read callback drains and emits on the loop's thread. stop()
 * takes the last bytes under the lock, ends the thread, and emits them on the caller's. A failure
 * after the start is posted to the owner's thread, which drops the stream and emits failed.
 */
#include "PulseInput.h"

#include "QtAudioInput.h"

#include <QMetaObject>
#include <pulse/context.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

// What the sound server's thread and the GUI thread share; everything but owner under the loop's
// lock. The loop stops before the owner goes, so nothing is posted to a dead object.
struct PulseInput::Stream {
    PulseInput* owner = nullptr;
    quint64 generation = 0; // which start() made it, for the failures posted from its thread
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    QByteArray pending; // captured, not yet handed over
    // Decides who reports a failure: before it is set, start() does by its return value;
    // afterwards, the failed signal does.
    bool ready = false;
    // Set under the lock; from then on the callbacks emit no audio and post no failure.
    bool stopping = false;

    // The thread stops first, so no callback can run on what is released next; the loop goes last
    // because context and stream use it. The lock must not be held here, or the stop would wait
    // for ever. Members may be null when start() gave up early.
    ~Stream()
    {
        if (loop)
            pa_threaded_mainloop_stop(loop);
        if (stream)
            pa_stream_unref(stream);
        if (context) {
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        if (loop)
            pa_threaded_mainloop_free(loop);
    }

    // Takes whatever the server has sent; a hole in the stream is silence, so the note keeps time.
    void drain()
    {
        while (pa_stream_readable_size(stream) > 0) {
            const void* data = nullptr;
            size_t bytes = 0;
            // On a broken stream the readable size is an error value that also passes the test
            // above; the peek then fails and ends the loop.
            if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
                return;
            if (data)
                pending.append(static_cast<const char*>(data), qsizetype(bytes));
            else
                pending.append(QByteArray(qsizetype(bytes), '\0'));
            pa_stream_drop(stream);
        }
    }

    static void onContextState(pa_context*, void* self)
    {
        pa_threaded_mainloop_signal(static_cast<Stream*>(self)->loop, 0);
    }

    static void onStreamState(pa_stream* stream, void* data)
    {
        auto* self = static_cast<Stream*>(data);
        const pa_stream_state_t state = pa_stream_get_state(stream);
        // stop() disconnects the stream too, which lands here as a terminated state; stopping
        // keeps that from passing for a failure.
        if (self->ready && !self->stopping && !PA_STREAM_IS_GOOD(state)) {
            self->stopping = true;
            PulseInput* owner = self->owner;
            // Queued because dropping the stream joins this very thread. The generation guards
            // against a late delivery: if stream 3 fails and start() has since made stream 4, the
            // call finds 4 and leaves it alone.
            QMetaObject::invokeMethod(owner, [owner, generation = self->generation] {
                if (!owner->m_stream || owner->m_stream->generation != generation)
                    return;
                owner->m_stream.reset();
                emit owner->failed(QtAudioInput::unavailableText());
            }, Qt::QueuedConnection);
        }
        pa_threaded_mainloop_signal(self->loop, 0);
    }

    static void onReadable(pa_stream*, size_t, void* data)
    {
        auto* self = static_cast<Stream*>(data);
        self->drain();
        // Runs under the loop's lock, so a slow direct receiver holds up the loop and stop() with
        // it. The exchange leaves pending empty, and no byte is handed over twice.
        if (!self->pending.isEmpty() && !self->stopping)
            emit self->owner->captured(std::exchange(self->pending, {}));
    }
};

PulseInput::PulseInput(std::optional<QByteArray> source, QObject* parent) : AudioInput(parent), m_source(std::move(source))
{
}

// Defined here, where Stream is complete. Unlike stop(), it discards audio not yet handed over.
PulseInput::~PulseInput() = default;

std::optional<QString> PulseInput::start()
{
    stop();
    auto s = std::make_unique<Stream>();
    s->owner = this;
    s->generation = ++m_generation;
    s->loop = pa_threaded_mainloop_new();
    if (!s->loop)
        return QtAudioInput::unavailableText();
    s->context = pa_context_new(pa_threaded_mainloop_get_api(s->loop), "parvox-talk");
    if (!s->context)
        return QtAudioInput::unavailableText();
    pa_context_set_state_callback(s->context, &Stream::onContextState, s.get());
    // Never autospawn a sound server just to record.
    if (pa_context_connect(s->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0
        || pa_threaded_mainloop_start(s->loop) < 0)
        return QtAudioInput::unavailableText();

    pa_threaded_mainloop_lock(s->loop);
    // Unlocks before s is destroyed on return, as ~Stream needs.
    const auto failed = [&] {
        pa_threaded_mainloop_unlock(s->loop);
        return QtAudioInput::unavailableText();
    };
    // The state is read and waited for under one lock, which the wait releases while it sleeps, so
    // a change cannot slip in between.
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(s->context);
        if (state == PA_CONTEXT_READY)
            break;
        if (!PA_CONTEXT_IS_GOOD(state))
            return failed();
        pa_threaded_mainloop_wait(s->loop);
    }
    const pa_sample_spec spec{PA_SAMPLE_S16LE, 16000, 1};
    s->stream = pa_stream_new(s->context, "note", &spec, nullptr);
    if (!s->stream)
        return failed();
    pa_stream_set_state_callback(s->stream, &Stream::onStreamState, s.get());
    pa_stream_set_read_callback(s->stream, &Stream::onReadable, s.get());
    pa_buffer_attr buffer;
    buffer.maxlength = uint32_t(-1);
    buffer.tlength = buffer.prebuf = buffer.minreq = uint32_t(-1);
    // 1920 bytes, or 960 samples of two bytes. The fields set to -1 are left to the server.
    buffer.fragsize = fragmentBytes;
    if (pa_stream_connect_record(s->stream, m_source ? m_source->constData() : nullptr, &buffer,
                                 PA_STREAM_ADJUST_LATENCY) < 0)
        return failed();
    for (;;) {
        const pa_stream_state_t state = pa_stream_get_state(s->stream);
        if (state == PA_STREAM_READY)
            break;
        if (!PA_STREAM_IS_GOOD(state))
            return failed();
        pa_threaded_mainloop_wait(s->loop);
    }
    s->ready = true;
    pa_threaded_mainloop_unlock(s->loop);
    m_stream = std::move(s);
    return std::nullopt;
}

void PulseInput::stop()
{
    if (!m_stream)
        return;
    // What the server has sent belongs to the recording, after what was handed over before.
    pa_threaded_mainloop_lock(m_stream->loop);
    m_stream->drain();
    const QByteArray rest = std::exchange(m_stream->pending, {});
    m_stream->stopping = true;
    pa_stream_disconnect(m_stream->stream);
    pa_threaded_mainloop_unlock(m_stream->loop);
    // With the thread ended, the rest emitted below cannot overlap or overtake an earlier piece.
    m_stream.reset();
    if (!rest.isEmpty())
        emit captured(rest);
}
