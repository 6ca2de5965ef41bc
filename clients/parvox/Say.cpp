#include "Say.h"

#include "ParvoxKit/Speech/Speaker.h"

#include <QCoro/QCoroSignal>

namespace ParvoxCli {

QCoro::Task<bool> say(QString text)
{
    ParvoxKit::Speaker speaker(true);
    SpeechDone completion;
    std::optional<bool> result;
    speaker.speakReporting(text, [&completion, &result](bool spokenToTheEnd) {
        result = spokenToTheEnd;
        emit completion.done(spokenToTheEnd);
    });
    if (!result)
        result = co_await qCoro(&completion, &SpeechDone::done);
    co_return *result;
}

} // namespace ParvoxCli
