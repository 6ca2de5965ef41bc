#pragma once
// Turns SIGINT and SIGTERM into a call on the event loop (a signal handler may do almost nothing).

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace ParvoxLead {

class UnixSignals : public QObject {
    Q_OBJECT
public:
    explicit UnixSignals(std::function<void()> onTerminate, QObject* parent = nullptr);
    ~UnixSignals() override;

private:
    std::function<void()> m_onTerminate;
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace ParvoxLead
