#include "SupervisorReadyPipe.h"

#include <QSocketNotifier>
#include <fcntl.h>
#include <unistd.h>

namespace ParvoxLead {

SupervisorReadyPipe::SupervisorReadyPipe(QObject* parent) : QObject(parent)
{
    int ends[2];
    // Close-on-exec in the app: no other child (tailscale) inherits either end.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_readEnd = ends[0];
    m_writeEnd = ends[1];
    m_notifier = new QSocketNotifier(qintptr(m_readEnd), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SupervisorReadyPipe::readable);
}

SupervisorReadyPipe::~SupervisorReadyPipe()
{
    closeChildEnd();
    closeReadEnd();
}

void SupervisorReadyPipe::keepInChild(int descriptor)
{
    if (descriptor >= 0)
        ::fcntl(descriptor, F_SETFD, 0);
}

void SupervisorReadyPipe::closeChildEnd()
{
    if (m_writeEnd >= 0)
        ::close(m_writeEnd);
    m_writeEnd = -1;
}

void SupervisorReadyPipe::closeReadEnd()
{
    if (m_notifier) {
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    if (m_readEnd >= 0)
        ::close(m_readEnd);
    m_readEnd = -1;
}

void SupervisorReadyPipe::readable()
{
    char buffer[64];
    for (;;) {
        const ssize_t n = ::read(m_readEnd, buffer, sizeof buffer);
        if (n > 0) {
            // A few bytes are all a server has to say; more is not ours to keep.
            if (m_seen.size() < 64)
                m_seen.append(buffer, qsizetype(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            break;
        closeReadEnd(); // the end of the pipe: the server closed it or is gone
        break;
    }
    if (!m_ready && m_seen.startsWith("ready\n")) {
        m_ready = true;
        closeReadEnd(); // nothing more to hear; the server closes its end in turn
        emit ready();
    }
}

} // namespace ParvoxLead
