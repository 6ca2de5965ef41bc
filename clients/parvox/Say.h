#pragma once
// `parvox say <text>`: speaks through the kit's Speaker and returns once its completion has run.

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <optional>

namespace ParvoxCli {

class SpeechDone : public QObject {
    Q_OBJECT
signals:
    void done(bool spokenToTheEnd);
};

enum class SayResult {
    spoken,   // to its end
    cutOff,   // the completion ran, but the text was not spoken through (no service, cut off)
    timedOut, // the service took the text and never told its end
};

SayResult sayResultOf(std::optional<bool> spokenToTheEnd);
QCoro::Task<SayResult> say(QString text);

} // namespace ParvoxCli
