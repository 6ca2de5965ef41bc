// Costs of the app's views on the GUI thread, drawn offscreen.

#include "FakeHttpServer.h"
#include "RunTask.h"
#include "model/MacModel.h"
#include "model/PortOwner.h"
#include "ui/ChannelsSection.h"
#include "ui/LastSeen.h"
#include "ui/MainWindow.h"
#include "ui/QRCodeView.h"

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <QPainter>
#include <QScrollArea>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>
#include <malloc.h>

using namespace ParvoxLead;
using ParvoxTest::FakeResponse;

namespace {

QByteArray listJson(const char* key, const QJsonArray& list)
{
    return QJsonDocument(QJsonObject{{QLatin1String(key), list}}).toJson(QJsonDocument::Compact);
}

QJsonArray jsonOf(const QList<Device>& devices)
{
    QJsonArray out;
    for (const Device& d : devices) {
        QJsonObject object{{"id", d.id}, {"name", d.name}, {"platform", d.platform}, {"created_at", d.created_at}};
        if (d.last_seen_at)
            object.insert("last_seen_at", *d.last_seen_at);
        out.append(object);
    }
    return out;
}

QJsonArray jsonOf(const QList<Channel>& channels)
{
    QJsonArray out;
    for (const Channel& c : channels)
        out.append(c.toJson());
    return out;
}

QJsonArray jsonOf(const QList<Bot>& bots)
{
    QJsonArray out;
    for (const Bot& b : bots)
        out.append(QJsonObject{{"name", b.name}, {"specialty", b.specialty}, {"paused", b.paused}});
    return out;
}

// A model fed as the app's is: a scripted local server answers its fetches and sends its
// changes as events. What the model does with them, decoding included, counts with the views'
// work; the server's bytes are made beforehand.
class ServedModel {
public:
    ServedModel()
    {
        server.listen();
        server.route("GET", "/health", FakeResponse::json(200, "{}"));
        FakeResponse stream{200, "event: ready\ndata: {\"seq\":0}\n\n", "text/event-stream"};
        stream.keepOpen = true;
        stream.announceLength = false;
        server.route("GET", "/internal/events", stream);
        server.route("POST", "/internal/pairing-code", FakeResponse::json(200, "null"));
        serveDevices({});
        serveChannels({});
        serveBots({});
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("PARVOX_PORT"), QString::number(server.port()));
        environment.insert(QStringLiteral("PARVOX_CONTROL_TOKEN"), QStringLiteral("bench-token"));
        MacModel::Options options;
        options.environment = environment;
        options.autoStart = false;
        options.portOwner = [](quint16) { return PortOwner::Verdict::own; };
        options.terminateApplication = [] {};
        model = std::make_unique<MacModel>(std::move(options));
        ParvoxTest::runTask(model->start()); // adopted as a running server; the stream opens first
        ParvoxTest::waitUntil([this] { return server.openStreams() == 1; });
    }

    void serveDevices(const QList<Device>& devices) { serve("/internal/devices", listJson("devices", jsonOf(devices))); }
    void serveChannels(const QList<Channel>& channels) { serve("/internal/channels", listJson("channels", jsonOf(channels))); }
    void serveBots(const QList<Bot>& bots) { serve("/internal/zeld-bots", listJson("bots", jsonOf(bots))); }
    void refresh() { ParvoxTest::runTask(model->refreshTask()); }

    // The event that says the channels changed, as the server words it.
    QByteArray channelsEvent(const QList<Channel>& channels)
    {
        const QJsonObject data{{"seq", double(++m_seq)}, {"channels", jsonOf(channels)}};
        return "event: channels\ndata: " + QJsonDocument(data).toJson(QJsonDocument::Compact) + "\n\n";
    }
    // Sends it and returns once the model has taken it in.
    void push(const QByteArray& event)
    {
        QEventLoop loop;
        const auto done = QObject::connect(model.get(), &MacModel::channelsChanged, &loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        server.push(event);
        loop.exec();
        QObject::disconnect(done);
    }

    ParvoxTest::FakeHttpServer server;
    std::unique_ptr<MacModel> model;

private:
    void serve(const QByteArray& path, const QByteArray& body) { server.route("GET", path, FakeResponse::json(200, body)); }

    qint64 m_seq = 0;
};

QList<Bot> manyBots(int count)
{
    QList<Bot> bots;
    bots.reserve(count);
    for (int i = 0; i < count; ++i)
        bots.append({QStringLiteral("bot-%1").arg(i), QStringLiteral("Spécialité du bot numéro %1, sur une ligne").arg(i), i % 9 == 4});
    return bots;
}

QList<Channel> everyOther(const QList<Bot>& bots, int parity)
{
    QList<Channel> channels;
    for (int i = parity; i < bots.size(); i += 2)
        channels.append({QStringLiteral("c%1").arg(i), bots[i].name, bots[i].name});
    return channels;
}

void BM_MainWindowBuildAndFirstPaint(benchmark::State& state)
{
    ServedModel served;
    served.server.route("POST", "/internal/pairing-code", FakeResponse::json(200,
        R"({"code":"K7Q2M9","url":"parvox://pair?u=https%3A%2F%2Fmac.tail1234.ts.net%3A8443&s=Zx81kPq0aLm&n=Mac","expires":"2025-06-18T12:05:00.000Z"})"));
    ParvoxTest::runTask(served.model->newPairingTask());
    served.serveDevices({{QStringLiteral("p"), QStringLiteral("iPhone de Léa"), QStringLiteral("ios"),
                          QStringLiteral("2025-05-01T09:00:00.000Z"), QStringLiteral("2025-06-18T11:55:00.000Z"), std::nullopt},
                         {QStringLiteral("w"), QStringLiteral("Apple Watch"), QStringLiteral("watchos"),
                          QStringLiteral("2025-05-01T09:00:00.000Z"), std::nullopt, std::nullopt}});
    const QList<Bot> bots = manyBots(12);
    served.serveBots(bots);
    served.serveChannels(everyOther(bots, 0));
    served.refresh();
    MacModel* model = served.model.get();
    QImage canvas(749, 520, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        MainWindow window(*model);
        window.render(&canvas);
        benchmark::DoNotOptimize(canvas.constBits());
    }
}
BENCHMARK(BM_MainWindowBuildAndFirstPaint)->Unit(benchmark::kMillisecond);

void BM_QRImageOf200ByteLink(benchmark::State& state)
{
    QString link = QStringLiteral("parvox://pair?u=https%3A%2F%2Fmac-de-lea.tail1234.ts.net%3A8443&n=Mac%20de%20L%C3%A9a&s=");
    while (link.toUtf8().size() < 200)
        link.append(QLatin1Char('a' + link.size() % 26));
    for (auto _ : state) {
        QImage image = QRCodeView::image(link);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["bytes"] = double(link.toUtf8().size());
}
BENCHMARK(BM_QRImageOf200ByteLink)->Unit(benchmark::kMicrosecond);

void BM_LastSeenText(benchmark::State& state)
{
    const QDateTime now = QDateTime(QDate(2025, 6, 18), QTime(12, 0), Qt::UTC);
    const QList<Device> devices = {
        {QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("ios"), {}, QStringLiteral("2025-06-18T11:55:00.000Z"), {}},
        {QStringLiteral("b"), QStringLiteral("B"), QStringLiteral("ios"), {}, QStringLiteral("2025-06-17T12:00:00.000Z"), {}},
        {QStringLiteral("c"), QStringLiteral("C"), QStringLiteral("ios"), {}, QStringLiteral("2024-01-03T08:00:00.250+01:00"), {}},
        {QStringLiteral("d"), QStringLiteral("D"), QStringLiteral("ios"), {}, QStringLiteral("pas une date"), {}},
    };
    lastSeenText(devices[0], now); // the formatter is built once, at first use
    qsizetype i = 0;
    for (auto _ : state) {
        QString text = lastSeenText(devices[i++ % devices.size()], now);
        benchmark::DoNotOptimize(text.constData());
    }
}
BENCHMARK(BM_LastSeenText)->Unit(benchmark::kMicrosecond);

// A channel change with 1,000 bots, as the server's event brings it: the model takes in the
// 500 channels, every row re-reads its checked state, then the lists column repaints what it
// shows.
void BM_ChannelsSectionRedraw1000Bots(benchmark::State& state)
{
    ServedModel served;
    const QList<Bot> bots = manyBots(1000);
    served.serveBots(bots);
    served.refresh();
    QScrollArea column;
    column.setWidgetResizable(true);
    column.setFixedSize(400, 520);
    column.setWidget(new ChannelsSection(*served.model));
    QImage canvas(400, 520, QImage::Format_ARGB32_Premultiplied);
    column.render(&canvas);
    int parity = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QByteArray event = served.channelsEvent(everyOther(bots, parity ^= 1));
        state.ResumeTiming();
        served.push(event);
        column.render(&canvas);
        benchmark::DoNotOptimize(canvas.constBits());
    }
}
BENCHMARK(BM_ChannelsSectionRedraw1000Bots)->Unit(benchmark::kMillisecond);

// The floor under it: the model alone takes in the same events.
void BM_ChannelsEventFloor1000Bots(benchmark::State& state)
{
    ServedModel served;
    const QList<Bot> bots = manyBots(1000);
    served.serveBots(bots);
    served.refresh();
    int parity = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QByteArray event = served.channelsEvent(everyOther(bots, parity ^= 1));
        state.ResumeTiming();
        served.push(event);
    }
}
BENCHMARK(BM_ChannelsEventFloor1000Bots)->Unit(benchmark::kMillisecond);

// The first arrival of 1,000 bots: every row made, laid out and the visible part painted.
void BM_ChannelsSectionFirstBuild1000Bots(benchmark::State& state)
{
    ServedModel served;
    const QList<Bot> bots = manyBots(1000);
    QImage canvas(400, 520, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        state.PauseTiming();
        served.serveBots({});
        served.refresh();
        state.ResumeTiming();
        QScrollArea column;
        column.setWidgetResizable(true);
        column.setFixedSize(400, 520);
        column.setWidget(new ChannelsSection(*served.model));
        state.PauseTiming();
        served.serveBots(bots);
        state.ResumeTiming();
        served.refresh(); // the fetch that brings them, decoding included
        column.render(&canvas);
        benchmark::DoNotOptimize(canvas.constBits());
    }
}
BENCHMARK(BM_ChannelsSectionFirstBuild1000Bots)->Unit(benchmark::kMillisecond);

// The floor under it: the fetch that brings the 1,000 bots to the model alone.
void BM_BotsFetchFloor1000Bots(benchmark::State& state)
{
    ServedModel served;
    const QList<Bot> bots = manyBots(1000);
    for (auto _ : state) {
        state.PauseTiming();
        served.serveBots({});
        served.refresh();
        served.serveBots(bots);
        state.ResumeTiming();
        served.refresh();
    }
}
BENCHMARK(BM_BotsFetchFloor1000Bots)->Unit(benchmark::kMillisecond);

QList<Device> manyDevices(int count)
{
    QList<Device> devices;
    devices.reserve(count);
    for (int i = 0; i < count; ++i) {
        std::optional<QString> seen;
        if (i % 3 != 2)
            seen = QStringLiteral("2025-06-%1T11:%2:00.000Z").arg(10 + i % 9).arg(10 + i % 50);
        devices.append({QStringLiteral("d4f1c2a0-%1").arg(i, 8, 10, QLatin1Char('0')), QStringLiteral("iPhone de Léa n° %1").arg(i),
                        i % 4 == 1 ? QStringLiteral("watchos") : QStringLiteral("ios"), QStringLiteral("2025-05-01T09:00:00.000Z"),
                        seen, std::nullopt});
    }
    return devices;
}

// The heap in use, to the byte: RSS moves by pages and keeps what was freed.
qint64 heapBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
}

// The main window on screen, as at start: the devices arrive with a refresh, the window lays
// them out and paints.
struct ShownWindow {
    ServedModel served;
    std::unique_ptr<MainWindow> window;
    QImage canvas{749, 520, QImage::Format_ARGB32_Premultiplied};

    ShownWindow()
    {
        window = std::make_unique<MainWindow>(*served.model);
        const int before = served.server.requestCount();
        window->show();
        // The refresh its appearance starts: the three lists fetched, then taken in.
        ParvoxTest::waitUntil([&] { return served.server.requestCount() >= before + 3; });
        QApplication::processEvents();
    }
    void paint()
    {
        QApplication::processEvents(); // the layouts the change left behind, posted or on a timer
        window->render(&canvas);
        benchmark::DoNotOptimize(canvas.constBits());
    }
};

// The floor under the two below: the same window painted again with nothing changed.
void BM_MainWindowPaintFloor(benchmark::State& state)
{
    ShownWindow shown;
    for (auto _ : state)
        shown.paint();
}
BENCHMARK(BM_MainWindowPaintFloor)->Unit(benchmark::kMillisecond);

// A refresh that brings N devices to a window that showed none, then its paint. The records are
// fetched and decoded afresh each time, as from the server, so the memory counted is all a
// device costs: its record, its row and its share of the layout.
void BM_DeviceListRefreshAndPaint(benchmark::State& state)
{
    const int count = int(state.range(0));
    ShownWindow shown;
    qint64 grown = 0;
    for (auto _ : state) {
        state.PauseTiming();
        shown.served.serveDevices({});
        shown.served.refresh();
        shown.paint();
        shown.served.serveDevices(manyDevices(count));
        const qint64 before = heapBytes();
        state.ResumeTiming();
        shown.served.refresh();
        shown.paint();
        state.PauseTiming();
        grown = qMax(grown, heapBytes() - before);
        state.ResumeTiming();
    }
    state.counters["bytes_per_device"] = double(grown) / double(count);
}
BENCHMARK(BM_DeviceListRefreshAndPaint)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The floor under it: the same refresh to a model that no window shows.
void BM_DeviceListRefreshFloor(benchmark::State& state)
{
    const int count = int(state.range(0));
    ServedModel served;
    for (auto _ : state) {
        state.PauseTiming();
        served.serveDevices({});
        served.refresh();
        served.serveDevices(manyDevices(count));
        state.ResumeTiming();
        served.refresh();
    }
}
BENCHMARK(BM_DeviceListRefreshFloor)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The refresh that follows a revocation: one device fewer in the middle, then the paint.
void BM_DeviceListRevokeOne(benchmark::State& state)
{
    const QList<Device> devices = manyDevices(int(state.range(0)));
    QList<Device> fewer = devices;
    fewer.removeAt(fewer.size() / 2);
    ShownWindow shown;
    for (auto _ : state) {
        state.PauseTiming();
        shown.served.serveDevices(devices);
        shown.served.refresh();
        shown.paint();
        shown.served.serveDevices(fewer);
        state.ResumeTiming();
        shown.served.refresh();
        shown.paint();
    }
}
BENCHMARK(BM_DeviceListRevokeOne)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A HOME of its own: the model reads the login item and the env file from it.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
