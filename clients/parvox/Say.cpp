#include "Say.h"

#include "ParvoxKit/Speaker.h"

#include <QCoro/QCoroSignal>
#include <chrono>

namespace ParvoxCli {

QCoro::Task<bool> say(QString text)
{
    ParvoxKit::Speaker speaker(true);
    SpeechDone completion;
    speaker.speak(text, [&completion] { emit completion.done(); });
    // The speaker always completes, but a speech service without a working audio output accepts
    // the text and never reports its end: give up after far longer than the text can take.
    const auto limit = std::chrono::seconds(10 + text.size() / 5);
    const auto finished = co_await qCoro(&completion, &SpeechDone::done, limit);
    if (!finished)
        speaker.stop();
    co_return finished.has_value();
}

} // namespace ParvoxCli
