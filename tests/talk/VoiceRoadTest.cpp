// The voice road end to end under Xvfb: PulseAudio with a null sink whose monitor is the
// default source (through a remap), a French sentence from espeak-ng played into it while xdotool holds the talk
// button, the app's bundled server with a command bot that measures the Ogg Opus it receives,
// and its reply read aloud by parvox-talk. Screenshots at phone and desktop sizes, light and dark,
// each once the app says its window has settled.

#include "HeadlessRoad.h"
#include "OggOpusEncoder.h"
#include "RunTask.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

QString build(const QString& relative)
{
    return qEnvironmentVariable("PARVOX_BUILD_DIR") + "/" + relative;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QPoint darkDiscCentre(const QImage& image);

class VoiceRoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"Xvfb", "pulseaudio", "pactl", "paplay", "espeak-ng", "xdotool", "import", "gdbus"}) {
            if (QStandardPaths::findExecutable(tool).isEmpty())
                GTEST_SKIP() << tool << " is missing (scripts/setup installs it)";
        }
        // parvox-lead's environment, shared by every program here.
        env = road.environment;
        for (const QString& key : env.keys()) {
            if (key.startsWith("PULSE"))
                env.remove(key);
        }
        env.insert("XDG_DATA_HOME", home.dataHome());
        env.insert("PULSE_RUNTIME_PATH", home.path() + "/pulse");
        env.remove("QT_QPA_PLATFORM");

        // The display.
        start(xvfb, "Xvfb", {"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
        ASSERT_TRUE(ParvoxTest::waitUntil([&] { return xvfb.canReadLine(); }, 10000));
        env.insert("DISPLAY", ":" + QString::fromLatin1(xvfb.readLine().trimmed()));

        // The sound server: what is played into the "voice" sink comes out of the "micro" source
        // (a remap of its monitor, since audio apps pass over monitors when they look for inputs).
        start(pulse, "pulseaudio", {"-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=true",
                                     "-L", "module-native-protocol-unix", "-L", "module-null-sink sink_name=speaker",
                                     "-L", "module-null-sink sink_name=voice",
                                     "-L", "module-remap-source source_name=micro master=voice.monitor"});
        ASSERT_TRUE(ParvoxTest::waitUntil([&] { return run("pactl", {"info"}) == 0; }, 10000));
        ASSERT_EQ(run("pactl", {"set-default-sink", "speaker"}), 0);
        ASSERT_EQ(run("pactl", {"set-default-source", "micro"}), 0);
        wav = home.path() + "/voix.wav";
        ASSERT_EQ(run("espeak-ng", {"-v", "fr", "-w", wav, "Bonjour, peux-tu vérifier le déploiement de ce matin ?"}), 0);

        // The server with one command bot, which answers with the length of the note it got.
        QDir().mkpath(dataDir());
        writeFile(home.path() + "/duree.mjs", R"(
import fs from 'node:fs';
let s = ''; for await (const c of process.stdin) s += c;
const { audioPath } = JSON.parse(s);
const b = fs.readFileSync(audioPath);
let at = 0, granule = 0n, preSkip = 0;
while (at + 27 <= b.length && b.toString('latin1', at, at + 4) === 'OggS') {
  const n = b[at + 26]; let len = 0;
  for (let i = 0; i < n; i++) len += b[at + 27 + i];
  const body = at + 27 + n;
  if (b.toString('latin1', body, body + 8) === 'OpusHead') preSkip = b.readUInt16LE(body + 10);
  granule = b.readBigInt64LE(at + 6);
  at = body + len;
}
console.log('Durée : ' + ((Number(granule) - preSkip) / 48000).toFixed(2) + ' s');
)");
        const QJsonArray bots{QJsonObject{{"name", "duree"}, {"kind", "command"}, {"specialty", "Mesure les notes"},
                                          {"command", QJsonArray{build("share/parvox-lead/node"), home.path() + "/duree.mjs"}},
                                          {"cwd", home.path()}, {"timeoutSeconds", 60}}};
        writeFile(dataDir() + "/bots.json", QJsonDocument(bots).toJson());
        for (auto it = serverSettings.cbegin(); it != serverSettings.cend(); ++it)
            env.insert(it.key(), it.value());
        road.environment = env;
        ASSERT_TRUE(road.start());
    }

    // parvox-lead quits with road, after these.
    void TearDown() override
    {
        for (QProcess* p : {&talk, &pulse, &xvfb}) {
            if (p->state() == QProcess::NotRunning)
                continue;
            p->terminate();
            if (!p->waitForFinished(5000))
                p->kill();
            p->waitForFinished(1000);
        }
    }

    QString dataDir() const { return home.path() + "/server-data"; }

    void start(QProcess& process, const QString& program, const QStringList& arguments)
    {
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(program, arguments);
        ASSERT_TRUE(process.waitForStarted()) << program.toStdString();
    }

    // A short tool run, the event loop turning meanwhile.
    int run(const QString& program, const QStringList& arguments)
    {
        return ParvoxTest::runClient(program, arguments, env).exitCode;
    }

    QJsonObject waitForModel(const std::function<bool(const QJsonObject&)>& pred)
    {
        return road.waitForModel(pred, 30000);
    }

    QStringList diag() const
    {
        QSettings settings(home.configHome() + "/parvox-lead/parvox-talk.conf", QSettings::IniFormat);
        return settings.value("diag").toStringList();
    }
    bool diagHas(const QString& text) const
    {
        for (const QString& line : diag()) {
            if (line.contains(text))
                return true;
        }
        return false;
    }

    QString windowId()
    {
        const QString out =
            ParvoxTest::runClient("xdotool", {"search", "--sync", "--onlyvisible", "--name", "Parvox Talk"}, env).out;
        return out.section(QLatin1Char('\n'), 0, 0).trimmed();
    }

    // Taken once the app says its window has settled: its calls to the server answered, the
    // pill's pulse and text roll and the buttons' springs at rest, the last frame on the display.
    QImage screenshot(const QString& window, const QString& name)
    {
        EXPECT_EQ(run("gdbus", {"call", "--session", "--timeout", "30", "--dest", "org.parvox.ParvoxTalk",
                                "--object-path", "/org/parvox/ParvoxTalk", "--method",
                                "org.parvox.ParvoxTalk.WaitUntilSettled"}),
                  0);
        const QString path = ParvoxTest::artifactPath(name);
        const ParvoxTest::ClientResult grab = ParvoxTest::runClient("import", {"-window", window, path}, env);
        EXPECT_EQ(grab.exitCode, 0) << grab.err.toStdString();
        return QImage(path);
    }

    // The app ready with the "duree" channel on, and parvox-talk paired to it: its window, or
    // nothing after a failure.
    QString pairedTalk()
    {
        const QJsonObject ready = waitForModel([](const QJsonObject& m) {
            return m["state"].toObject()["case"] == "embedded" && m["pairing"].isObject();
        });
        if (ready.isEmpty()) {
            ADD_FAILURE() << "the app never had its server up and a pairing code";
            return {};
        }
        road.app.write("channel duree on\n");
        if (waitForModel([](const QJsonObject& m) { return m["channels"].toArray().size() == 1; }).isEmpty()) {
            ADD_FAILURE() << "the duree channel never showed";
            return {};
        }
        return pairTalk(ready);
    }

    // Pairs parvox-talk with the app's code and waits for its live events.
    QString pairTalk(const QJsonObject& ready)
    {
        launchTalk({"--size", "360x720", "--light"});
        const QString window = windowId();
        EXPECT_FALSE(window.isEmpty());
        EXPECT_EQ(run("xdotool", {"windowfocus", "--sync", window}), 0);
        EXPECT_EQ(run("xdotool", {"type", "--delay", "1", ready["pairing"].toObject()["url"].toString()}), 0);
        EXPECT_EQ(run("xdotool", {"key", "Return"}), 0);
        EXPECT_TRUE(ParvoxTest::waitUntil([&] { return diagHas("Évènements en direct ouverts"); }, 20000))
            << diag().join('\n').toStdString();
        return window;
    }

    // Holds the talk button while the sentence plays into the microphone.
    void say(const QString& window, const QString& screenshotName)
    {
        const QImage before = screenshot(window, screenshotName);
        const QPoint button = darkDiscCentre(before);
        ASSERT_FALSE(button.isNull());
        ASSERT_EQ(run("xdotool", {"mousemove", "--window", window, QString::number(button.x()), QString::number(button.y())}), 0);
        ASSERT_EQ(run("xdotool", {"mousedown", "1"}), 0);
        // The sentence plays once the app records, however late a busy machine lets it start.
        ASSERT_TRUE(ParvoxTest::waitUntil([&] { return diagHas("Enregistrement commencé"); }, 20000))
            << diag().join('\n').toStdString();
        ASSERT_EQ(run("paplay", {"--device=voice", wav}), 0);
        ASSERT_EQ(run("xdotool", {"mouseup", "1"}), 0);
    }

    void launchTalk(QStringList arguments)
    {
        arguments << "--settle-service";
        start(talk, ParvoxTest::builtProgram("parvox-talk"), arguments);
    }

    // PARVOX_ settings of a test's own, set before SetUp starts the app. The bot answers the note
    // itself: Whisper's download and load would only stand between the note and the reply.
    QMap<QString, QString> serverSettings{{"PARVOX_TRANSCRIBER", R"({"kind":"none"})"}};
    ParvoxTest::TempHome home;
    ParvoxTest::HeadlessRoad road{home, dataDir()};
    QProcessEnvironment env;
    QProcess xvfb, pulse, talk;
    QString wav;
};

// Where the idle talk button's dark core is in a light screenshot of the phone layout: the
// centre of the largest run of near-black pixels in the lower half.
QPoint darkDiscCentre(const QImage& image)
{
    int top = image.height(), bottom = -1, left = image.width(), right = -1;
    for (int y = image.height() / 2; y < image.height(); ++y) {
        int run = 0;
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            run = c.red() < 40 && c.green() < 40 && c.blue() < 40 ? run + 1 : 0;
            if (run >= 40) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                left = std::min(left, x - run + 1);
                right = std::max(right, x);
            }
        }
    }
    return bottom < 0 ? QPoint() : QPoint((left + right) / 2, (top + bottom) / 2);
}

// In a light screenshot of the phone layout, a point on the "Réessayer" button of the message
// list's first failed message: under the first block of red caption lines (the agent's own
// failure row follows it, with no button).
QPoint underFirstFailure(const QImage& image, int listBottom)
{
    int left = image.width(), top = -1, bottom = -1;
    for (int y = 0; y < listBottom; ++y) {
        bool red = false;
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 200 && c.green() < 110 && c.blue() < 110) {
                red = true;
                left = std::min(left, x);
            }
        }
        if (!red)
            continue;
        if (top >= 0 && y - bottom > 8)
            break; // the next block
        if (top < 0)
            top = y;
        bottom = y;
    }
    return bottom < 0 ? QPoint() : QPoint(left + 40, bottom + 16);
}

} // namespace

TEST_F(VoiceRoadTest, AHeldButtonSendsOggOpusAndTheReplyIsRead)
{
    // First run: the pairing page, the link typed in; then the held button.
    const QString window = pairedTalk();
    ASSERT_FALSE(window.isEmpty());
    say(window, "talk-e2e-phone-light-paired.png");
    if (HasFatalFailure())
        return;

    // The server holds Ogg Opus of about the sentence's length.
    QString audioFile;
    ASSERT_TRUE(ParvoxTest::waitUntil([&] {
        const QStringList files = QDir(dataDir() + "/audio").entryList({"*.bin"}, QDir::Files);
        if (!files.isEmpty())
            audioFile = dataDir() + "/audio/" + files.first();
        return !files.isEmpty();
    }, 20000)) << diag().join('\n').toStdString();
    QFile file(audioFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::optional<OggOpus::Info> info = OggOpus::inspect(file.readAll());
    ASSERT_TRUE(info);
    QFile wave(wav);
    ASSERT_TRUE(wave.open(QIODevice::ReadOnly));
    const QByteArray header = wave.read(44);
    const double spoken = double(wave.size() - 44) / qFromLittleEndian<quint32>(header.constData() + 28);
    EXPECT_GE(info->seconds(), spoken - 0.3); // the audio device's own start
    EXPECT_LE(info->seconds(), spoken + 2.0); // the press and release around the playback

    // The bot's reply comes live and goes to the speaker.
    ASSERT_TRUE(ParvoxTest::waitUntil([&] { return diagHas("Réponse lue"); }, 30000)) << diag().join('\n').toStdString();
    screenshot(window, "talk-e2e-phone-light.png");

    // The other sizes and schemes, on the same pairing.
    struct Look {
        QStringList arguments;
        const char* name;
    };
    for (const Look& look : {Look{{"--size", "360x720", "--dark"}, "talk-e2e-phone-dark.png"},
                             Look{{"--size", "1100x720", "--light"}, "talk-e2e-desktop-light.png"},
                             Look{{"--size", "1100x720", "--dark"}, "talk-e2e-desktop-dark.png"}}) {
        talk.terminate();
        ASSERT_TRUE(talk.waitForFinished(5000));
        // The X server may list the ended program's window a moment longer, and the next
        // program's window can take its id: wait until it is gone before looking for the next.
        ASSERT_TRUE(ParvoxTest::waitUntil([&] {
            return ParvoxTest::runClient("xdotool", {"search", "--onlyvisible", "--name", "Parvox Talk"}, env)
                .out.trimmed()
                .isEmpty();
        }, 20000));
        const qsizetype opened = diag().filter("Évènements en direct ouverts").size();
        launchTalk(look.arguments);
        const QString id = windowId();
        ASSERT_TRUE(ParvoxTest::waitUntil([&] { return diag().filter("Évènements en direct ouverts").size() > opened; },
                                          20000));
        screenshot(id, look.name);
    }
}

// A transcriber that fails until its model is there, as one whose model is still missing.
class VoiceRoadFailureTest : public VoiceRoadTest {
protected:
    void SetUp() override
    {
        writeFile(home.path() + "/transcrire.mjs", QStringLiteral(R"(
import fs from 'node:fs';
if (!fs.existsSync(%1)) { console.error('modèle introuvable : ggml-base.bin'); process.exit(1); }
console.log('Bonjour, peux-tu vérifier le déploiement de ce matin ?');
)").arg(QString::fromUtf8(QJsonDocument(QJsonArray{modelPath()}).toJson(QJsonDocument::Compact)).mid(1).chopped(1)).toUtf8());
        serverSettings.insert("PARVOX_TRANSCRIBER",
                              QString::fromUtf8(QJsonDocument(QJsonArray{build("share/parvox-lead/node"), home.path() + "/transcrire.mjs"})
                                                    .toJson(QJsonDocument::Compact)));
        VoiceRoadTest::SetUp();
    }

    QString modelPath() const { return home.path() + "/ggml-base.bin"; }
};

TEST_F(VoiceRoadFailureTest, ANoteWhoseTranscriptionFailsShowsWhyAndRéessayerGetsTheAnswerOnceFixed)
{
    const QString window = pairedTalk();
    ASSERT_FALSE(window.isEmpty());
    say(window, "talk-e2e-failure-paired.png");
    if (HasFatalFailure())
        return;

    // The note fails with the transcriber's own words.
    const QString reason = "Le transcripteur a échoué (code de sortie 1). Sortie d’erreur : modèle introuvable : ggml-base.bin";
    ASSERT_TRUE(ParvoxTest::waitUntil([&] { return diagHas("Message en échec") && diagHas(reason); }, 30000))
        << diag().join('\n').toStdString();
    const QImage failed = screenshot(window, "talk-e2e-note-failed.png");

    // Fixed (the model is there now): Réessayer, and the bot gets the note and answers.
    writeFile(modelPath(), "modèle");
    const qsizetype readBefore = diag().filter("Réponse lue").size();
    const QPoint retry = underFirstFailure(failed, 400);
    ASSERT_FALSE(retry.isNull()) << "no failure caption on screen";
    ASSERT_EQ(run("xdotool", {"mousemove", "--window", window, QString::number(retry.x()), QString::number(retry.y())}), 0);
    ASSERT_EQ(run("xdotool", {"click", "1"}), 0);
    ASSERT_TRUE(ParvoxTest::waitUntil([&] { return diagHas("Tour relancé"); }, 20000)) << diag().join('\n').toStdString();
    // The failure was read aloud too; the answer is the next reading.
    ASSERT_TRUE(ParvoxTest::waitUntil([&] { return diag().filter("Réponse lue").size() >= readBefore + 1; }, 30000))
        << diag().join('\n').toStdString();
    screenshot(window, "talk-e2e-note-retried.png");
}
