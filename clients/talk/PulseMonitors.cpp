/*
 * Asks the sound server for its sources with a private main loop run on the caller's thread, and
 * keeps those that monitor an output. list() blocks until the callback marks the end or the
 * connection fails; everything it opens is released before it returns.
 */
#include "PulseMonitors.h"

#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>

namespace PulseMonitors {

namespace {

struct Listing {
    QList<Source> sources;
    bool done = false;
};

void onSource(pa_context*, const pa_source_info* info, int eol, void* data)
{
    auto* listing = static_cast<Listing*>(data);
    // Positive at the end of the list, negative on an error; both end the wait, and info holds no
    // source then.
    if (eol != 0) {
        listing->done = true;
        return;
    }
    // An ordinary input monitors no sink and is skipped. The strings are copied because info lives
    // only for this call.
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
            // The loop passes here after each event; the operation check keeps the request from
            // being sent again.
            if (state == PA_CONTEXT_READY && !operation)
                operation = pa_context_get_source_info_list(context, onSource, &listing);
            if (listing.done || pa_mainloop_iterate(loop, 1, nullptr) < 0)
                break;
        }
        if (operation)
            pa_operation_unref(operation);
        // Disconnected before listing leaves the stack, since the callback holds a pointer to it.
        pa_context_disconnect(context);
    }
    if (context)
        pa_context_unref(context);
    pa_mainloop_free(loop);
    return listing.sources;
}

} // namespace PulseMonitors
