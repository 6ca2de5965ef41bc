#pragma once
// The pipe on which a launched server says it listens: the app gives the server the write end
// (its number in PARVOX_READY_FD) and hears "ready" on the read end as soon as the server can
// serve, rather than at its next health probe. A hint only: the probes stay the bound and the
// fallback, for a server that never writes the line.

#include <QObject>

class QSocketNotifier;

namespace ParvoxLead {

class SupervisorReadyPipe : public QObject {
    Q_OBJECT
public:
    static constexpr const char* variable = "PARVOX_READY_FD";

    explicit SupervisorReadyPipe(QObject* parent = nullptr);
    ~SupervisorReadyPipe() override;

    bool isOpen() const { return m_writeEnd >= 0 || m_readEnd >= 0; }
    // The descriptor the child keeps; -1 when the pipe could not be made.
    int childDescriptor() const { return m_writeEnd; }
    // In the child between fork and exec: keep the write end across exec.
    static void keepInChild(int descriptor);
    // In the app once the child runs (or failed to start): only the child holds the write end.
    void closeChildEnd();

    bool isReady() const { return m_ready; }

signals:
    void ready();

private:
    void readable();
    void closeReadEnd();

    int m_readEnd = -1;
    int m_writeEnd = -1;
    QSocketNotifier* m_notifier = nullptr;
    QByteArray m_seen;
    bool m_ready = false;
};

} // namespace ParvoxLead
