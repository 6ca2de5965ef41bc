#include "PulseMonitors.h"

#include "QtAudioInput.h"

#include <QMetaObject>
#include <QPointer>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/simple.h>

namespace PulseMonitors {

namespace {

struct Listing {
    QList<Source> sources;
    bool done = false;
};

void onSource(pa_context*, const pa_source_info* info, int eol, void* data)
{
    auto* listing = static_cast<Listing*>(data);
    if (eol != 0) {
        listing->done = true;
        return;
    }
    if (info && info->monitor_of_sink != PA_INVALID_INDEX)
        listing->sources.append({QByteArray(info->name), QString::fromUtf8(info->description)});
}

} // namespace

QList<Source> list()
{
    pa_mainloop* loop = pa_mainloop_new();
    if (!loop)
        return {};
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "parvox-talk");
    Listing listing;
    // Never autospawn a sound server just to list it.
    if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        pa_operation* operation = nullptr;
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(context);
            if (!PA_CONTEXT_IS_GOOD(state))
                break;
            if (state == PA_CONTEXT_READY && !operation)
                operation = pa_context_get_source_info_list(context, onSource, &listing);
            if (listing.done || pa_mainloop_iterate(loop, 1, nullptr) < 0)
                break;
        }
        if (operation)
            pa_operation_unref(operation);
        pa_context_disconnect(context);
    }
    if (context)
        pa_context_unref(context);
    pa_mainloop_free(loop);
    return listing.sources;
}

} // namespace PulseMonitors

PulseMonitorInput::PulseMonitorInput(QByteArray source, QObject* parent) : AudioInput(parent), m_source(std::move(source)) {}

PulseMonitorInput::~PulseMonitorInput()
{
    stop();
}

std::optional<QString> PulseMonitorInput::start()
{
    stop();
    const pa_sample_spec spec{PA_SAMPLE_S16LE, 16000, 1};
    // 100 ms fragments, like the microphone's buffers: a live level and a short stop.
    pa_buffer_attr buffer{};
    buffer.maxlength = uint32_t(-1);
    buffer.fragsize = 16000 * 2 / 10;
    int error = 0;
    pa_simple* stream = pa_simple_new(nullptr, "parvox-talk", PA_STREAM_RECORD, m_source.constData(), "note", &spec,
                                      nullptr, &buffer, &error);
    if (!stream)
        return QtAudioInput::unavailableText();
    auto running = std::make_shared<std::atomic<bool>>(true);
    m_running = running;
    QPointer<PulseMonitorInput> self(this);
    m_thread = std::thread([stream, running, self] {
        QByteArray chunk(16000 * 2 / 10, Qt::Uninitialized);
        bool lost = false;
        while (running->load()) {
            int readError = 0;
            if (pa_simple_read(stream, chunk.data(), size_t(chunk.size()), &readError) < 0) {
                lost = true;
                break;
            }
            QMetaObject::invokeMethod(self, [self, running, chunk] {
                if (self && running->load())
                    emit self->captured(chunk);
            }, Qt::QueuedConnection);
        }
        pa_simple_free(stream);
        if (lost && running->load()) {
            QMetaObject::invokeMethod(self, [self] {
                if (self)
                    emit self->failed(QtAudioInput::unavailableText());
            }, Qt::QueuedConnection);
        }
    });
    return std::nullopt;
}

void PulseMonitorInput::stop()
{
    if (m_running)
        m_running->store(false);
    // A read returns within one fragment.
    if (m_thread.joinable())
        m_thread.join();
    m_running.reset();
}
