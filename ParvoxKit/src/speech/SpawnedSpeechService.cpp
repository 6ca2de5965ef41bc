/*
 * Runs speech-dispatcher as a forked child whose standard streams go to /dev/null. m_pid is the
 * whole state: positive while a child has not been reaped, 0 otherwise. Each successful waitpid
 * resets it, because a reaped pid can be given to another process and must not be signalled.
 */
#include "SpawnedSpeechService.h"

#include <QByteArrayList>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace ParvoxKit {

namespace {

QByteArray findProgram()
{
    const QByteArrayList directories = qgetenv("PATH").split(':');
    for (const QByteArray& directory : directories) {
        // An empty PATH entry means the current directory.
        const QByteArray candidate = (directory.isEmpty() ? QByteArray(".") : directory) + "/speech-dispatcher";
        if (::access(candidate.constData(), X_OK) == 0)
            return candidate;
    }
    return "/usr/bin/speech-dispatcher";
}

} // namespace

bool SpawnedSpeechService::start(const QByteArray& socketPath)
{
    stop();
    // Everything the child needs is made before fork: after it, only async-signal-safe calls.
    const QByteArray program = findProgram();
    const char* argv[] = {program.constData(), "--run-single", "--communication-method", "unix_socket",
                          "--socket-path", socketPath.constData(), nullptr};
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died between fork and prctl, the death signal would never come; a changed
        // parent pid reveals that.
        if (::getppid() != parent)
            ::_exit(127);
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            // Not our standard output: a caller reading it to its end would wait on the service.
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        ::closefrom(3);
        ::execv(argv[0], const_cast<char* const*>(argv));
        ::_exit(127);
    }
    m_pid = pid;
    // True means that fork worked. A failed execv shows later, as isRunning turning false.
    return true;
}

bool SpawnedSpeechService::isRunning()
{
    if (m_pid <= 0)
        return false;
    // WNOHANG makes waitpid return 0 while the child runs and its pid once it has ended.
    if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
        m_pid = 0;
        return false;
    }
    return true;
}

void SpawnedSpeechService::stop()
{
    // Also reaps a child that has already ended, so no signal is sent to it.
    if (!isRunning())
        return;
    ::kill(m_pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(stopGraceMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            m_pid = 0;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = 0;
}

} // namespace ParvoxKit
