// Costs of the app's views on the GUI thread, drawn offscreen.

#include "MacModelTestAccess.h"
#include "model/MacModel.h"
#include "ui/ChannelsSection.h"
#include "ui/LastSeen.h"
#include "ui/MainWindow.h"
#include "ui/QRCodeView.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>
#include <malloc.h>

using namespace ParvoxLead;
using Access = MacModelTestAccess;

namespace {

// A model with no server behind it: nothing in these benchmarks shows a window, so nothing
// refreshes.
std::unique_ptr<MacModel> makeModel()
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PARVOX_PORT"), QStringLiteral("9"));
    MacModel::Options options;
    options.environment = environment;
    options.autoStart = false;
    return std::make_unique<MacModel>(std::move(options));
}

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
    auto model = makeModel();
    Access::setState(*model, ServerState::embedded());
    Access::setPairing(*model, Pairing{QStringLiteral("K7Q2M9"),
                                       QStringLiteral("parvox://pair?u=https%3A%2F%2Fmac.tail1234.ts.net%3A8443&s=Zx81kPq0aLm&n=Mac"),
                                       QStringLiteral("2025-06-18T12:05:00.000Z")});
    Access::setDevices(*model, {{QStringLiteral("p"), QStringLiteral("iPhone de Léa"), QStringLiteral("ios"),
                                 QStringLiteral("2025-05-01T09:00:00.000Z"), QStringLiteral("2025-06-18T11:55:00.000Z"), std::nullopt},
                                {QStringLiteral("w"), QStringLiteral("Apple Watch"), QStringLiteral("watchos"),
                                 QStringLiteral("2025-05-01T09:00:00.000Z"), std::nullopt, std::nullopt}});
    const QList<Bot> bots = manyBots(12);
    Access::setBots(*model, bots);
    Access::setChannels(*model, everyOther(bots, 0));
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

// A channel change with 1,000 bots: every row re-reads its checked state, then the lists column
// repaints what it shows.
void BM_ChannelsSectionRedraw1000Bots(benchmark::State& state)
{
    auto model = makeModel();
    const QList<Bot> bots = manyBots(1000);
    Access::setBots(*model, bots);
    QScrollArea column;
    column.setWidgetResizable(true);
    column.setFixedSize(400, 520);
    column.setWidget(new ChannelsSection(*model));
    QImage canvas(400, 520, QImage::Format_ARGB32_Premultiplied);
    column.render(&canvas);
    int parity = 0;
    for (auto _ : state) {
        Access::setChannels(*model, everyOther(bots, parity ^= 1));
        column.render(&canvas);
        benchmark::DoNotOptimize(canvas.constBits());
    }
}
BENCHMARK(BM_ChannelsSectionRedraw1000Bots)->Unit(benchmark::kMillisecond);

// The first arrival of 1,000 bots: every row made, laid out and the visible part painted.
void BM_ChannelsSectionFirstBuild1000Bots(benchmark::State& state)
{
    auto model = makeModel();
    const QList<Bot> bots = manyBots(1000);
    QImage canvas(400, 520, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        Access::setBots(*model, {});
        QScrollArea column;
        column.setWidgetResizable(true);
        column.setFixedSize(400, 520);
        column.setWidget(new ChannelsSection(*model));
        Access::setBots(*model, bots);
        column.render(&canvas);
        benchmark::DoNotOptimize(canvas.constBits());
    }
}
BENCHMARK(BM_ChannelsSectionFirstBuild1000Bots)->Unit(benchmark::kMillisecond);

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
    std::unique_ptr<MacModel> model = makeModel();
    std::unique_ptr<MainWindow> window;
    QImage canvas{749, 520, QImage::Format_ARGB32_Premultiplied};

    ShownWindow()
    {
        Access::setState(*model, ServerState::embedded());
        window = std::make_unique<MainWindow>(*model);
        window->show();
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
// decoded afresh each time, as from the server, so the memory counted is all a device costs:
// its record, its row and its share of the layout.
void BM_DeviceListRefreshAndPaint(benchmark::State& state)
{
    const int count = int(state.range(0));
    ShownWindow shown;
    qint64 grown = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Access::setDevices(*shown.model, {});
        shown.paint();
        const qint64 before = heapBytes();
        QList<Device> devices = manyDevices(count);
        state.ResumeTiming();
        Access::setDevices(*shown.model, std::move(devices));
        shown.paint();
        state.PauseTiming();
        grown = qMax(grown, heapBytes() - before);
        state.ResumeTiming();
    }
    state.counters["bytes_per_device"] = double(grown) / double(count);
}
BENCHMARK(BM_DeviceListRefreshAndPaint)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The refresh that follows a revocation: one device fewer in the middle, then the paint.
void BM_DeviceListRevokeOne(benchmark::State& state)
{
    const QList<Device> devices = manyDevices(int(state.range(0)));
    QList<Device> fewer = devices;
    fewer.removeAt(fewer.size() / 2);
    ShownWindow shown;
    for (auto _ : state) {
        state.PauseTiming();
        Access::setDevices(*shown.model, devices);
        shown.paint();
        state.ResumeTiming();
        Access::setDevices(*shown.model, fewer);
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
