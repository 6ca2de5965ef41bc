#include "Say.h"

#include "ParvoxKit/Speaker.h"

#include <QCoro/QCoroSignal>
#include <chrono>

namespace ParvoxCli {

SayResult sayResultOf(std::optional<bool> spokenToTheEnd)
{
    if (!spokenToTheEnd)
        return SayResult::timedOut;
    return *spokenToTheEnd ? SayResult::spoken : SayResult::cutOff;
}

QCoro::Task<SayResult> say(QString text)
{
    ParvoxKit::Speaker speaker(true);
    SpeechDone completion;
    speaker.speakReporting(text, [&completion](bool spokenToTheEnd) { emit completion.done(spokenToTheEnd); });
    // The speaker always completes, but a speech service without a working audio output accepts
    // the text and never reports its end: give up after far longer than the text can take.
    const auto limit = std::chrono::seconds(10 + text.size() / 5);
    const auto finished = co_await qCoro(&completion, &SpeechDone::done, limit);
    if (!finished)
        speaker.stop();
    co_return sayResultOf(finished);
}

} // namespace ParvoxCli
