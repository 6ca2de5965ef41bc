#pragma once
// Publishes the local server port on the tailnet over HTTPS 8443 with the tailscale tool and
// derives the public address from the node's DNS name.

#include "ToolRunner.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>

namespace ParvoxLead {

class Tailnet {
public:
    struct Result {
        std::optional<QString> url;   // "https://<name>:8443" on success
        std::optional<QString> error; // the French message on failure
    };

    // The places the tool is looked for, in order.
    static QStringList defaultCandidates();

    static constexpr int statusTimeoutMs = 10000;
    static constexpr int serveTimeoutMs = 30000;

    Tailnet(ToolRunner& runner, QStringList candidates = defaultCandidates());

    // Runs nothing and returns neither url nor error when publicURL (from the configuration) is
    // non-empty.
    QCoro::Task<Result> expose(QString publicURL, int port);

    // Shorter limits for tests; a run past its limit counts as a failed run.
    void setTimeouts(int statusMs, int serveMs);

private:
    ToolRunner& m_runner;
    QStringList m_candidates;
    int m_statusTimeoutMs = statusTimeoutMs;
    int m_serveTimeoutMs = serveTimeoutMs;
};

} // namespace ParvoxLead
