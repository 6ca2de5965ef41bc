/*
 * Works out the public address of the local server by driving the tailscale tool through the
 * ToolRunner. Control runs through expose in a fixed order: find the tool, ask it for the node's
 * DNS name, check that port 8443 is free or already leads to our port, then publish. The first
 * step that fails ends the run with its French message in error, and nothing is published before
 * the last step. The Tailnet and its runner must outlive the returned task, which uses both after
 * it suspends.
 */
#include "Tailnet.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace ParvoxLead {

namespace {

const QString notInstalled = QStringLiteral(
    "Tailscale n\u2019est pas install\u00e9 sur ce Mac : installez-le pour joindre l\u2019iPhone hors de chez vous.");
const QString notConnected = QStringLiteral("Tailscale n\u2019est pas connect\u00e9 sur ce Mac.");
const QString portTaken = QStringLiteral(
    "Le port 8443 de Tailscale sert d\u00e9j\u00e0 autre chose : renseignez PARVOX_PUBLIC_URL.");
const QString serveFailed = QStringLiteral(
    "tailscale serve a \u00e9chou\u00e9 : activez HTTPS dans la console Tailscale.");

// Self.DNSName of `status --json`; nullopt when a key is missing or not text.
std::optional<QString> dnsName(const QByteArray& statusJson)
{
    const QJsonDocument document = QJsonDocument::fromJson(statusJson);
    if (!document.isObject())
        return std::nullopt;
    const QJsonValue self = document.object().value(QLatin1String("Self"));
    if (!self.isObject())
        return std::nullopt;
    const QJsonValue name = self.toObject().value(QLatin1String("DNSName"));
    if (!name.isString())
        return std::nullopt;
    return name.toString();
}

// A fully qualified DNS name can end in a dot, which would otherwise land before the port:
// "mac.example.ts.net." becomes "mac.example.ts.net".
QString trimDots(QString name)
{
    qsizetype begin = 0;
    qsizetype end = name.size();
    while (begin < end && name.at(begin) == QLatin1Char('.'))
        ++begin;
    while (end > begin && name.at(end - 1) == QLatin1Char('.'))
        --end;
    return name.mid(begin, end - begin);
}

Tailnet::Result failure(const QString& message)
{
    return Tailnet::Result{std::nullopt, message};
}

} // namespace

QStringList Tailnet::defaultCandidates()
{
    return {
        QStringLiteral("/opt/homebrew/bin/tailscale"),
        QStringLiteral("/usr/local/bin/tailscale"),
        QStringLiteral("/Applications/Tailscale.app/Contents/MacOS/Tailscale"),
        QStringLiteral("/usr/bin/tailscale"),
        QStringLiteral("/snap/bin/tailscale"),
    };
}

Tailnet::Tailnet(ToolRunner& runner, QStringList candidates)
    : m_runner(runner)
    , m_candidates(std::move(candidates))
{
}

void Tailnet::setTimeouts(int statusMs, int serveMs)
{
    m_statusTimeoutMs = statusMs;
    m_serveTimeoutMs = serveMs;
}

// The address is taken by value because a coroutine can outlive its caller's string. With the
// default limits the three runs are allowed 10 + 10 + 30 = 50 seconds together.
QCoro::Task<Tailnet::Result> Tailnet::expose(QString publicURL, int port)
{
    if (!publicURL.isEmpty())
        co_return Result{};

    QString tool;
    // The first candidate that is an executable file wins, so the order of the list is the order
    // of preference.
    for (const QString& candidate : std::as_const(m_candidates)) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable()) {
            tool = candidate;
            break;
        }
    }
    if (tool.isEmpty())
        co_return failure(notInstalled);

    // Argument lists are built outside the co_await expressions, where g++ 12 rejects them.
    const QStringList statusArguments{QStringLiteral("status"), QStringLiteral("--json")};
    const std::optional<QByteArray> status = co_await m_runner.run(tool, statusArguments, m_statusTimeoutMs);
    const std::optional<QString> name = status ? dnsName(*status) : std::nullopt;
    // A failed or timed-out run, unreadable JSON, a missing name and an empty one all end in the
    // same message.
    if (!name || name->isEmpty())
        co_return failure(notConnected);

    // A failing serve status only means nothing is known to be published yet.
    const QStringList serveStatusArguments{QStringLiteral("serve"), QStringLiteral("status"), QStringLiteral("--json")};
    const std::optional<QByteArray> served = co_await m_runner.run(tool, serveStatusArguments, m_statusTimeoutMs);
    const QString servedText = QString::fromUtf8(served.value_or(QByteArray()));
    const QString local = QStringLiteral("http://127.0.0.1:%1").arg(port);
    if (servedText.contains(QLatin1String(":8443"))
        && !servedText.contains(QStringLiteral("127.0.0.1:%1\"").arg(port)))
        co_return failure(portTaken);

    const QStringList serveArguments{QStringLiteral("serve"), QStringLiteral("--bg"), QStringLiteral("--https=8443"), local};
    const std::optional<QByteArray> serve = co_await m_runner.run(tool, serveArguments, m_serveTimeoutMs);
    if (!serve)
        co_return failure(serveFailed);

    co_return Result{QStringLiteral("https://") + trimDots(*name) + QStringLiteral(":8443"), std::nullopt};
}

} // namespace ParvoxLead
