// parvox-talk's voice road without the microphone: a scripted AudioInput feeds 16 kHz audio to
// the real Recorder and Conversation, which send it to the real server on loopback. Times the
// release of the talk button (stopTalking) to the POST's answer, beside the POST of the same
// file alone, and the Opus encode of a whole note at once (the recorder spreads it over the
// recording, on its own thread); CPU while recording, the GUI thread's share apart.

#include "Conversation.h"
#include "EventStream.h"
#include "OggOpusEncoder.h"
#include "PulseInput.h"
#include "Recorder.h"
#include "TalkFakes.h"

#include "ParvoxKit/Core/HttpExchange.h"
#include "ParvoxKit/Core/ParvoxAPI.h"
#include "ParvoxKit/Speech/Speaker.h"

#include <QSettings>
#include <QCoro/QCoroNetworkReply>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtEndian>
#include <benchmark/benchmark.h>
#include <cmath>
#include <ctime>
#include <random>
#include <sys/resource.h>
#include <thread>

using namespace ParvoxKit;

namespace {

// Speech-like enough for the encoder: a gliding voiced tone with harmonics, syllable-shaped
// loudness and a little noise (a pure tone encodes cheaper than a voice).
QList<qint16> voice(double seconds)
{
    const qsizetype n = qsizetype(std::lround(seconds * Recorder::sampleRate));
    QList<qint16> out(n);
    std::mt19937 noise(7);
    std::normal_distribution<double> hiss(0, 300);
    double phase = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const double t = double(i) / Recorder::sampleRate;
        const double pitch = 140 + 40 * std::sin(2 * M_PI * 0.7 * t);
        phase += 2 * M_PI * pitch / Recorder::sampleRate;
        double s = 0;
        for (int h = 1; h <= 8; ++h)
            s += std::sin(h * phase) / h;
        const double envelope = 0.5 + 0.5 * std::sin(2 * M_PI * 4 * t);
        out[i] = qint16(std::clamp(6000 * envelope * s + hiss(noise), -32767.0, 32767.0));
    }
    return out;
}

QByteArray pcmBytes(const QList<qint16>& samples, qsizetype from, qsizetype count)
{
    QByteArray bytes(count * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < count; ++i)
        qToLittleEndian<qint16>(samples[from + i], bytes.data() + 2 * i);
    return bytes;
}

// A microphone that hands over given samples on the GUI thread, 80 ms at a time: the recorder's
// path for inputs without a thread of their own (the sound server's input encodes on its thread).
class FedInput : public AudioInput {
public:
    bool running = false;
    std::optional<QString> start() override
    {
        running = true;
        return std::nullopt;
    }
    void stop() override { running = false; }
    void chunk(const QByteArray& pcm) { emit captured(pcm); }
};

constexpr qsizetype chunkSamples = Recorder::batchSamples;

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Waits in the event loop (no polling, so the CPU figures are the app's) until done() or ms.
bool spin(const std::function<bool()>& done, int ms)
{
    bool late = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] { late = true; });
    guard.start(ms);
    while (!done() && !late)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

// The reference server in a throw-away data directory, paired once for the whole run.
struct Server {
    QTemporaryDir data;
    QProcess process;
    quint16 port = 0;
    QString token = QStringLiteral("bench-control-token");
    std::optional<ParvoxAPI> api;

    Server()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
        probe.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PARVOX_PORT", QString::number(port));
        env.insert("PARVOX_DATA_DIR", data.path());
        env.insert("PARVOX_CONTROL_TOKEN", token);
        env.insert("PARVOX_PUBLIC_URL", url().toString());
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(PARVOX_SERVER_DIR);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(PARVOX_NODE, {"--disable-warning=ExperimentalWarning", "src/main.ts"});
        process.waitForStarted();

        QNetworkAccessManager network;
        for (int i = 0; i < 200 && control(network, "GET", "/health").isEmpty(); ++i)
            QThread::msleep(25);
        const QJsonObject code = QJsonDocument::fromJson(control(network, "POST", "/internal/pairing-code")).object();
        const ParvoxAPI anonymous(url(), std::nullopt);
        const auto paired = QCoro::waitFor(anonymous.pair(code.value("code").toString(), std::nullopt, "bench", "linux"));
        api = ParvoxAPI(url(), paired.token);
    }
    ~Server()
    {
        process.terminate();
        if (!process.waitForFinished(3000))
            process.kill();
        process.waitForFinished(1000);
    }
    QUrl url() const { return QUrl(QString("http://127.0.0.1:%1").arg(port)); }

    QByteArray control(QNetworkAccessManager& network, const QByteArray& method, const QString& path)
    {
        QNetworkRequest request(QUrl(url().toString() + path));
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        std::unique_ptr<QNetworkReply> reply(network.sendCustomRequest(request, method));
        spin([&] { return reply->isFinished(); }, 5000);
        return reply->readAll();
    }
};

std::unique_ptr<Server> g_server; // ended in main, while the application still stands

Server& server()
{
    if (!g_server)
        g_server = std::make_unique<Server>();
    return *g_server;
}

// The app's model as main.cpp wires it, the microphone and the speech service faked.
struct Model {
    FedInput* input = nullptr;
    QSettings settings;
    Speaker speaker{true, settings, std::make_unique<FakeSynthesizer>()};
    std::unique_ptr<Recorder> recorder;
    EventStream events{threadNetwork()};
    std::unique_ptr<Conversation> conversation;

    Model()
    {
        auto mic = std::make_unique<FedInput>();
        input = mic.get();
        recorder = std::make_unique<Recorder>(std::move(mic));
        conversation = std::make_unique<Conversation>(speaker, *recorder, events);
        conversation->open(*server().api);
        spin([&] { return conversation->live(); }, 10000);
    }
};

} // namespace

// The Opus encode of a whole note at once on this thread: what the recorder's thread spends
// over a recording, and what release cost before the encode kept up with the microphone.
static void EncodeFloor(benchmark::State& state)
{
    const double seconds = double(state.range(0));
    const QList<qint16> samples = voice(seconds);
    double cpu = 0;
    qsizetype bytes = 0;
    for (auto _ : state) {
        const double before = threadCpuSeconds();
        const std::optional<QByteArray> file = OggOpus::encode(samples);
        cpu += threadCpuSeconds() - before;
        bytes = file ? file->size() : -1;
        benchmark::DoNotOptimize(file);
    }
    state.counters["cpu_ms_per_audio_s"] = 1000 * cpu / double(state.iterations()) / seconds;
    state.counters["file_bytes"] = double(bytes);
}
BENCHMARK(EncodeFloor)->Arg(1)->Arg(5)->Arg(10)->Arg(30)->Arg(119)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the POST of the same file alone (JSON with base64, the server writing it down).
static void PostFloor(benchmark::State& state)
{
    const std::optional<QByteArray> file = OggOpus::encode(voice(double(state.range(0))));
    const ParvoxAPI api = *server().api;
    for (auto _ : state)
        benchmark::DoNotOptimize(QCoro::waitFor(api.sendMessage(std::nullopt, file, std::nullopt)));
}
BENCHMARK(PostFloor)->Arg(1)->Arg(3)->Arg(5)->Arg(10)->Arg(30)->Arg(119)->Unit(benchmark::kMillisecond)->UseRealTime();

// Release → sent: the note recorded beforehand (fed at once, untimed, and left to the encoder
// until it has caught up, as it keeps up with a live microphone), then stopTalking until the
// Conversation is idle again with the server's answer in hand. stop_call_ms: how long the
// release itself holds the GUI thread; gui_cpu_ms: the GUI thread's CPU from release to sent.
// 119 s, not 120: at the two-minute limit the note leaves by itself, with no release.
// ReleaseToSentSoundThread feeds the note as the sound server's input does, 60 ms pieces on a
// thread of their own that encodes them; its release has just under 200 ms left to encode.
static void releaseToSent(benchmark::State& state, bool soundThread)
{
    const double seconds = double(state.range(0));
    const QList<qint16> samples = voice(seconds);
    Model model;
    if (!model.conversation->live())
        return state.SkipWithError("the live events did not open");
    int failures = 0;
    double stopCall = 0, guiCpu = 0;
    for (auto _ : state) {
        model.conversation->startTalking();
        const auto feed = [&](qsizetype piece) {
            for (qsizetype at = 0; at < samples.size(); at += piece)
                model.input->chunk(pcmBytes(samples, at, std::min(piece, samples.size() - at)));
        };
        if (soundThread) {
            std::thread sound(feed, qsizetype(PulseInput::fragmentBytes / 2));
            sound.join();
        } else {
            feed(chunkSamples);
        }
        while (model.recorder->backlog() > 0)
            QThread::msleep(1);
        const double cpuBefore = threadCpuSeconds();
        QElapsedTimer clock;
        clock.start();
        model.conversation->stopTalking();
        stopCall += clock.nsecsElapsed() / 1e6;
        const bool sent = spin([&] { return model.conversation->phase() == Conversation::Phase::idle; }, 20000);
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        guiCpu += 1000 * (threadCpuSeconds() - cpuBefore);
        if (!sent || model.conversation->hasPendingRecording())
            ++failures;
    }
    state.counters["stop_call_ms"] = stopCall / double(state.iterations());
    state.counters["gui_cpu_ms"] = guiCpu / double(state.iterations());
    if (failures)
        state.SkipWithError(QByteArray::number(failures).append(" sends failed").constData());
}
static void ReleaseToSent(benchmark::State& state)
{
    releaseToSent(state, false);
}
static void ReleaseToSentSoundThread(benchmark::State& state)
{
    releaseToSent(state, true);
}
BENCHMARK(ReleaseToSent)->Arg(1)->Arg(3)->Arg(5)->Arg(10)->Arg(30)->Arg(119)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(ReleaseToSentSoundThread)->Arg(1)->Arg(3)->Arg(10)->Arg(30)->Arg(119)->Unit(benchmark::kMillisecond)->UseManualTime();

// CPU while recording: the note fed in real time (80 ms chunks every 80 ms) with the live
// events open; the process's CPU over the recording (the encoder's thread included), and the
// GUI thread's alone, as shares of one core. backlog_ms_max: the most audio the encoder had yet
// to take when a chunk came in. The release and send are not in it.
static void RecordingCpu(benchmark::State& state)
{
    const double seconds = double(state.range(0));
    const QList<qint16> samples = voice(seconds);
    Model model;
    double cpu = 0, guiCpu = 0, wall = 0;
    qint64 backlog = 0;
    for (auto _ : state) {
        model.conversation->startTalking();
        QElapsedTimer clock;
        clock.start();
        const double before = processCpuSeconds();
        const double guiBefore = threadCpuSeconds();
        qsizetype at = 0;
        QTimer feed;
        feed.setTimerType(Qt::PreciseTimer);
        QObject::connect(&feed, &QTimer::timeout, [&] {
            backlog = std::max(backlog, model.recorder->backlog());
            model.input->chunk(pcmBytes(samples, at, std::min(chunkSamples, samples.size() - at)));
            at += chunkSamples;
        });
        feed.start(int(1000 * chunkSamples / Recorder::sampleRate));
        spin([&] { return at >= samples.size(); }, int(seconds * 1000) + 5000);
        feed.stop();
        cpu += processCpuSeconds() - before;
        guiCpu += threadCpuSeconds() - guiBefore;
        wall += clock.nsecsElapsed() / 1e9;
        model.conversation->cancelTalking();
    }
    state.counters["cpu_percent"] = 100 * cpu / wall;
    state.counters["gui_cpu_percent"] = 100 * guiCpu / wall;
    state.counters["backlog_ms_max"] = 1000.0 * double(backlog) / Recorder::sampleRate;
}
BENCHMARK(RecordingCpu)->Arg(10)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    // The model's settings and logs go to a throw-away home, never the user's.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_STATE_HOME", (home.path() + "/state").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("parvox-lead"));
    QCoreApplication::setApplicationName(QStringLiteral("parvox-talk"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    g_server.reset();
    benchmark::Shutdown();
    return 0;
}
