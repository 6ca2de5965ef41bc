// The home base at 10, 1,000 and 10,000 paired devices, against the real bundled server: what one
// change (a pairing, then its revocation) costs the app from the request to the model, the D-Bus
// property and the window's row, beside what a full refresh of the same lists costs (the way
// every change was followed before deltas), and the refresh's own CPU at each size.
//
// Run under a session bus for the D-Bus figure: dbus-run-session -- build/bench/bench_scale

#include "desktop/DBusService.h"
#include "desktop/LeadAdaptor.h"
#include "model/MacModel.h"
#include "model/PortOwner.h"
#include "ui/DevicesSection.h"
#include "ui/MainWindow.h"
#include "ui/DeviceListModel.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace ParvoxLead;

namespace {

const QByteArray kToken = "bench-control-token";

double cpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Runs the event loop until done; it sleeps between events, so the CPU counted is the app's work.
bool runUntil(const std::function<bool()>& done, int timeoutMs = 60000)
{
    QElapsedTimer clock;
    clock.start();
    QTimer tick; // wakes the wait now and then to look at the clock
    tick.start(100);
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// One blocking HTTP/1.1 exchange on its own thread, so that the app's process spends nothing on
// the request beyond a thread's start: the server sees an ordinary client.
QByteArray blockingHttp(quint16 port, const QByteArray& method, const QByteArray& path, const QByteArray& body,
                        const QByteArray& authorization)
{
    QByteArray answer;
    std::thread worker([&] {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return;
        }
        QByteArray request = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
            + "\r\nConnection: close\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
            + "\r\n";
        if (!authorization.isEmpty())
            request += "Authorization: Bearer " + authorization + "\r\n";
        request += "\r\n" + body;
        (void)!::write(fd, request.constData(), size_t(request.size()));
        char buffer[65536];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
            answer.append(buffer, n);
        ::close(fd);
    });
    worker.join();
    const qsizetype bodyAt = answer.indexOf("\r\n\r\n");
    return bodyAt < 0 ? QByteArray() : answer.mid(bodyAt + 4);
}

} // namespace

// Counts the PropertiesChanged that tell of Devices, as a D-Bus client hears them.
class Heard : public QObject {
    Q_OBJECT
public:
    int devicesChanged = 0;
public slots:
    void propertiesChanged(const QString&, const QVariantMap& changed, const QStringList& invalidated)
    {
        if (changed.contains("Devices") || invalidated.contains("Devices"))
            ++devicesChanged;
    }
};

namespace {

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// A server holding `devices` paired devices (imported from an earlier version's state file),
// followed by a model, its D-Bus object and a shown device list. A model that does not follow
// the server's events only fetches its lists, the way every change was followed before deltas.
struct Rig {
    Rig(int devices, bool followEvents)
    {
        QJsonArray list;
        for (int i = 0; i < devices; ++i) {
            list.append(QJsonObject{{"id", QStringLiteral("dev-%1").arg(i)},
                                    {"name", QStringLiteral("iPhone de Camille %1").arg(i)},
                                    {"platform", i % 3 ? "ios" : "watchos"},
                                    {"created_at", "2025-03-01T14:05:09.123Z"},
                                    {"last_seen_at", QJsonValue(QJsonValue::Null)},
                                    {"revoked_at", QJsonValue(QJsonValue::Null)},
                                    {"token_hash", QString::fromLatin1(QCryptographicHash::hash(QByteArray::number(i), QCryptographicHash::Sha256).toHex())},
                                    {"muted", false}});
        }
        const QJsonObject state{{"version", 1},
                                {"devices", list},
                                {"channels", QJsonArray{QJsonObject{{"id", "ch-echo"}, {"name", "Echo"}, {"target", "echo"}}}},
                                {"pairing", QJsonObject{{"codes", QJsonArray{}}, {"failed_attempts", 0}}},
                                {"messages", QJsonArray{}}};
        QFile file(data.path() + "/state.json");
        file.open(QIODevice::WriteOnly);
        file.write(QJsonDocument(state).toJson(QJsonDocument::Compact));
        file.close();

        port = freePort();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& key : env.keys()) {
            if (key.startsWith("PARVOX_"))
                env.remove(key);
        }
        env.insert("PARVOX_PORT", QString::number(port));
        env.insert("PARVOX_DATA_DIR", data.path());
        env.insert("PARVOX_CONTROL_TOKEN", QString::fromLatin1(kToken));
        server.setProcessEnvironment(env);
        server.setWorkingDirectory(PARVOX_SERVER_DIR);
        server.setProcessChannelMode(QProcess::MergedChannels);
        server.start(PARVOX_NODE_EXECUTABLE, {"--disable-warning=ExperimentalWarning", "src/main.ts"});
        QByteArray output;
        runUntil([&] {
            output += server.readAll();
            return output.contains("À l’écoute sur") || server.state() == QProcess::NotRunning;
        });

        MacModel::Options options;
        QProcessEnvironment app = env;
        app.insert("HOME", home.path());
        app.insert("XDG_CONFIG_HOME", home.path() + "/.config");
        app.insert("XDG_STATE_HOME", home.path() + "/.local/state");
        app.insert("XDG_RUNTIME_DIR", home.path() + "/run");
        app.insert("PARVOX_ENV_FILE", home.path() + "/none.env");
        options.environment = app;
        options.tailscaleCandidates = QStringList{};
        options.autoStart = false;
        options.terminateApplication = [] {};
        model = std::make_unique<MacModel>(options);
        dbus = std::make_unique<DBusService>(*model, [] {});
        if (QDBusConnection::sessionBus().isConnected()) {
            published = dbus->publish(QDBusConnection::sessionBus());
            listener = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "bench-listener"));
            listener->connect(QDBusConnection::sessionBus().baseService(), "/org/parvox/ParvoxLead", "org.freedesktop.DBus.Properties",
                              "PropertiesChanged", &heard, SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
        }
        // Built but closed, as the tray app runs once a device is paired; one benchmark opens it.
        window = std::make_unique<MainWindow>(*model);
        DevicesSection* section = window->devicesSection();
        QObject::connect(section->rows(), &QAbstractItemModel::rowsInserted, [this] { ++rowEvents; });
        QObject::connect(section->rows(), &QAbstractItemModel::rowsRemoved, [this] { ++rowEvents; });
        QObject::connect(section->rows(), &QAbstractItemModel::dataChanged, [this] { ++rowEvents; });
        QObject::connect(model.get(), &MacModel::devicesChanged, [this] { ++modelEvents; });

        // The start's first fetch waits for the events stream to open.
        auto start = followEvents ? model->start() : model->refreshTask();
        ready = runUntil([&] { return start.isReady(); }) && model->devices().size() == devices;
    }

    ~Rig()
    {
        window.reset();
        dbus.reset();
        model.reset();
        server.closeWriteChannel(); // the server stops when its stdin closes
        if (!server.waitForFinished(5000))
            server.kill();
    }

    // A device paired as a phone does it; returns its id.
    QString pair()
    {
        const QJsonObject code = QJsonDocument::fromJson(blockingHttp(port, "POST", "/internal/pairing-code", {}, kToken)).object();
        const QByteArray body = QJsonDocument(QJsonObject{{"name", "Téléphone du banc"}, {"platform", "ios"}, {"code", code.value("code")}})
                                    .toJson(QJsonDocument::Compact);
        changeSent.start();
        return QJsonDocument::fromJson(blockingHttp(port, "POST", "/v1/pair", body, {})).object().value("deviceId").toString();
    }

    void revoke(const QString& id)
    {
        changeSent.start();
        blockingHttp(port, "POST", "/internal/devices/" + id.toUtf8() + "/revoke", {}, kToken);
    }

    QTemporaryDir data;
    QTemporaryDir home;
    QProcess server;
    quint16 port = 0;
    std::unique_ptr<MacModel> model;
    std::unique_ptr<DBusService> dbus;
    std::unique_ptr<QDBusConnection> listener;
    std::unique_ptr<MainWindow> window;
    Heard heard;
    bool published = false;
    bool ready = false;
    int rowEvents = 0;
    int modelEvents = 0;
    QElapsedTimer changeSent;
};

std::map<int, std::unique_ptr<Rig>>& rigs()
{
    static std::map<int, std::unique_ptr<Rig>> all;
    return all;
}

Rig& rig(benchmark::State& state, bool followEvents = true)
{
    const int key = followEvents ? int(state.range(0)) : -int(state.range(0));
    auto& slot = rigs()[key];
    if (!slot) {
        // One rig at a time: each publishes the app's object on the bus.
        for (auto& [other, each] : rigs()) {
            if (each && other != key)
                each.reset();
        }
        slot = std::make_unique<Rig>(int(state.range(0)), followEvents);
    }
    if (!slot->ready)
        state.SkipWithError("the server or the model did not come up");
    return *slot;
}

// One change at a time, a pairing then its revocation: from the request sent to the model's
// list, to the window's row (its item model) and to PropertiesChanged heard on the bus; the
// app's CPU for each change, the bench's own two requests included (see BM_RequestFloor).
void oneChange(benchmark::State& state, bool windowOpen)
{
    Rig& r = rig(state);
    if (windowOpen) {
        r.window->show();
        runUntil([&] { return r.window->isVisible(); });
        QCoreApplication::processEvents();
    }
    double cpu = 0, toModel = 0, toRow = 0, toBus = 0;
    int changes = 0;
    for (auto _ : state) {
        for (int step = 0; step < 2; ++step) {
            const int model = r.modelEvents, rows = r.rowEvents, bus = r.heard.devicesChanged;
            double modelAt = 0, rowAt = 0, busAt = 0;
            const double before = cpuMs();
            static QString paired;
            if (step == 0)
                paired = r.pair();
            else
                r.revoke(paired);
            runUntil([&] {
                if (!modelAt && r.modelEvents > model)
                    modelAt = r.changeSent.nsecsElapsed() / 1e6;
                if (!rowAt && r.rowEvents > rows)
                    rowAt = r.changeSent.nsecsElapsed() / 1e6;
                if (!busAt && r.heard.devicesChanged > bus)
                    busAt = r.changeSent.nsecsElapsed() / 1e6;
                return modelAt && rowAt && (busAt || !r.published);
            }, 10000);
            // The view's paint of the changed row happens in the same pass of the loop.
            QCoreApplication::processEvents();
            cpu += cpuMs() - before;
            toModel += modelAt;
            toRow += rowAt;
            toBus += busAt;
            ++changes;
        }
    }
    state.counters["app_cpu_ms_per_change"] = cpu / changes;
    state.counters["to_model_ms"] = toModel / changes;
    state.counters["to_row_ms"] = toRow / changes;
    state.counters["to_dbus_ms"] = r.published ? toBus / changes : -1;
    if (windowOpen)
        r.window->hide();
}

void BM_OneChange(benchmark::State& state) { oneChange(state, false); }
BENCHMARK(BM_OneChange)->Arg(10)->Arg(1000)->Arg(10000)->Iterations(20)->Unit(benchmark::kMillisecond);

// The same with the main window open: the changed row is drawn too.
void BM_OneChangeWindowOpen(benchmark::State& state) { oneChange(state, true); }
BENCHMARK(BM_OneChangeWindowOpen)->Arg(10)->Arg(1000)->Arg(10000)->Iterations(20)->Unit(benchmark::kMillisecond);

// The peer: what each change cost when it was followed by a full refresh: the three fetches,
// the device list taken again by the window, the whole Devices property built for the bus.
void BM_FullRefresh(benchmark::State& state)
{
    Rig& r = rig(state, false);
    double cpu = 0;
    int runs = 0;
    LeadAdaptor* adaptor = r.dbus->findChild<LeadAdaptor*>();
    QString paired;
    for (auto _ : state) {
        // One device differs, after a change the server made (a pairing, then its revocation)
        // that this model has not heard of: every consumer takes the list again.
        if (runs % 2 == 0)
            paired = r.pair();
        else
            r.revoke(paired);
        QCoreApplication::processEvents();
        const double before = cpuMs();
        auto refresh = r.model->refreshTask();
        runUntil([&] { return refresh.isReady(); });
        // The whole Devices value, built and sent as PropertiesChanged carried it.
        QDBusMessage signal = QDBusMessage::createSignal("/org/parvox/ParvoxLead", "org.freedesktop.DBus.Properties", "PropertiesChanged");
        signal << QStringLiteral("org.parvox.ParvoxLead") << QVariantMap{{"Devices", QVariant::fromValue(adaptor->devices())}} << QStringList();
        if (r.published)
            QDBusConnection::sessionBus().send(signal);
        QCoreApplication::processEvents();
        cpu += cpuMs() - before;
        ++runs;
    }
    state.counters["app_cpu_ms_per_refresh"] = cpu / runs;
}
BENCHMARK(BM_FullRefresh)->Arg(10)->Arg(1000)->Arg(10000)->Iterations(10)->Unit(benchmark::kMillisecond);

// The floor under BM_OneChange's CPU: the bench's own requests for one pairing (two exchanges on
// a thread of this process), sent here to the health route.
void BM_RequestFloor(benchmark::State& state)
{
    Rig& r = rig(state);
    double cpu = 0;
    int runs = 0;
    for (auto _ : state) {
        const double before = cpuMs();
        blockingHttp(r.port, "GET", "/health", {}, {});
        blockingHttp(r.port, "GET", "/health", {}, {});
        cpu += cpuMs() - before;
        ++runs;
    }
    state.counters["cpu_ms"] = cpu / runs;
}
BENCHMARK(BM_RequestFloor)->Arg(10)->Iterations(50)->Unit(benchmark::kMillisecond);

// What each control call paid before it when the port's owner was read every time.
void BM_PortOwnerRead(benchmark::State& state)
{
    Rig& r = rig(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(PortOwner::check(r.port));
}
BENCHMARK(BM_PortOwnerRead)->Arg(10)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    rigs().clear();
    return 0;
}

#include "ScaleBench.moc"
