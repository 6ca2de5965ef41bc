#pragma once
// Starts the embedded server's process from what the supervisor prepared. The seam lets tests
// see each launch and hold the process; the real one is ProcessServerLauncher.

#include <QCoro/QCoroTask>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

class QObject;
class QProcess;

namespace ParvoxLead {

struct ServerLaunch {
    QString program;
    QStringList arguments;
    QString workingDirectory;
    QProcessEnvironment environment;
    QString logFile;         // standard output and error appended there; empty: the app's own
    int keptDescriptor = -1; // left open in the server across exec (the ready pipe's end)
};

class ServerLauncher {
public:
    struct Started {
        QProcess* process = nullptr; // running, a child of the parent given; null on failure
        QString failure;             // the system's description of why it did not start
    };

    virtual ~ServerLauncher() = default;
    virtual QCoro::Task<Started> start(ServerLaunch launch, QObject* parent) = 0;
};

} // namespace ParvoxLead
