#pragma once
// `parvox say <text>`: speaks through the kit's Speaker and returns once its completion has run.

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

namespace ParvoxCli {

class SpeechDone : public QObject {
    Q_OBJECT
signals:
    void done(bool spokenToTheEnd);
};

// Whether the text was spoken to its end. The Speaker always completes, by its own deadline
// when the service takes the text and never reports its end.
QCoro::Task<bool> say(QString text);

} // namespace ParvoxCli
