#pragma once
// `parvox say <text>`: speaks through the kit's Speaker and returns once its completion has run.

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

namespace ParvoxCli {

class SpeechDone : public QObject {
    Q_OBJECT
signals:
    void done();
};

// True when the completion ran (the text was spoken or cut off), false after the time limit.
QCoro::Task<bool> say(QString text);

} // namespace ParvoxCli
