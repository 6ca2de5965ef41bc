// 1,000 sequential device API calls on loopback against the real reference server.

#include "ParvoxKit/Core/ParvoxAPI.h"

#include <QCoreApplication>
#include <QCoro/QCoroNetworkReply>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>

using namespace ParvoxKit;

namespace {

// The server process for one run, with its own data directory. The directory is declared before
// the process, so it is removed after the process object is gone.
struct Server {
    QTemporaryDir data;
    QProcess process;
    quint16 port = 0;
    QString token = QStringLiteral("bench-control-token");

    Server()
    {
        QTcpServer probe;
        // Port 0 lets the system choose a free port. Its number is read before close(), since a
        // closed QTcpServer reports 0, and the probe must let go of it before the server can bind
        // it.
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
        probe.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PARVOX_PORT", QString::number(port));
        env.insert("PARVOX_DATA_DIR", data.path());
        env.insert("PARVOX_CONTROL_TOKEN", token);
        env.insert("PARVOX_PUBLIC_URL", QString("http://127.0.0.1:%1").arg(port));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(PARVOX_SERVER_DIR);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(PARVOX_NODE, {"--disable-warning=ExperimentalWarning", "src/main.ts"});
        // This waits for the process to exist, not for its port to listen; the /health loop in the
        // benchmark waits for that.
        process.waitForStarted();
    }
    ~Server()
    {
        process.terminate();
        process.waitForFinished(3000);
    }
    QUrl url() const { return QUrl(QString("http://127.0.0.1:%1").arg(port)); }
};

// Makes the asynchronous request blocking by running the event loop itself, without which the
// reply would never finish. A refused connection gives an empty body, which the /health loop takes
// as "not up yet".
QByteArray control(QNetworkAccessManager& network, const Server& server, const QByteArray& method, const QString& path)
{
    QNetworkRequest request(QUrl(server.url().toString() + path));
    request.setRawHeader("Authorization", "Bearer " + server.token.toUtf8());
    std::unique_ptr<QNetworkReply> reply(network.sendCustomRequest(request, method));
    while (!reply->isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return reply->readAll();
}

} // namespace

static void ThousandSequentialCalls(benchmark::State& state)
{
    Server server;
    QNetworkAccessManager network;
    // Up to 200 tries with 25 ms between them, so about 5 s of sleep at most besides the requests.
    for (int i = 0; i < 200 && control(network, server, "GET", "/health").isEmpty(); ++i)
        QThread::msleep(25);
    // Pairing stays outside the timed loop: the control token gets a code, and the code gets the
    // device token that api uses.
    const QJsonObject code = QJsonDocument::fromJson(control(network, server, "POST", "/internal/pairing-code")).object();
    const ParvoxAPI anonymous(server.url(), std::nullopt);
    const auto paired = QCoro::waitFor(anonymous.pair(code.value("code").toString(), std::nullopt, "bench", "linux"));
    const ParvoxAPI api(server.url(), paired.token);
    for (auto _ : state) {
        // Each call is awaited before the next starts, so 450 ms for an iteration means 0.45 ms a
        // call. waitFor() blocks until the coroutine ends, which keeps the lambda and its
        // reference captures alive throughout.
        QCoro::waitFor([&]() -> QCoro::Task<> {
            for (int i = 0; i < 1000; ++i)
                co_await api.me();
        }());
    }
}
BENCHMARK(ThousandSequentialCalls)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
