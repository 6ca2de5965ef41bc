#pragma once
// A speech-dispatcher this process started because none answered, and stops again. libspeechd's
// own autospawn leaves a daemon behind that outlives the program and, when its audio output is
// broken, hangs on its way out even on SIGTERM; this one runs in the foreground as a child of
// the thread that started it, is killed if that thread dies, and is stopped on request.

#include <QByteArray>
#include <sys/types.h>

namespace ParvoxKit {

class SpawnedSpeechService {
public:
    SpawnedSpeechService() = default;
    SpawnedSpeechService(const SpawnedSpeechService&) = delete;
    SpawnedSpeechService& operator=(const SpawnedSpeechService&) = delete;
    ~SpawnedSpeechService() { stop(); }

    // Starts speech-dispatcher (found on PATH) listening on the unix socket path; false when it
    // could not be started. Call from the thread that will stop it.
    bool start(const QByteArray& socketPath);
    bool isRunning();
    // Asks it to end, and kills it when it has not after a short grace.
    void stop();

    pid_t pid() const { return m_pid; }

    static constexpr int stopGraceMs = 500;

private:
    pid_t m_pid = 0;
};

} // namespace ParvoxKit
