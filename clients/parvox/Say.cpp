/*
 * Bridges the Speaker's completion callback to a coroutine, through a signal that can be awaited.
 */
#include "Say.h"

#include "ParvoxKit/Speech/Speaker.h"

#include <QSettings>
#include <QCoro/QCoroSignal>

namespace ParvoxCli {

QCoro::Task<bool> say(QString text)
{
    QSettings settings; // parvox's own: the speech rate among them
    ParvoxKit::Speaker speaker(true, settings);
    SpeechDone completion;
    std::optional<bool> result;
    speaker.speakReporting(text, [&completion, &result](bool spokenToTheEnd) {
        result = spokenToTheEnd;
        emit completion.done(spokenToTheEnd);
    });
    // A completion that ran inside speakReporting has already emitted done; awaiting the signal
    // now would miss it.
    if (!result)
        result = co_await qCoro(&completion, &SpeechDone::done);
    co_return *result;
}

} // namespace ParvoxCli
