// The microphone choice against a private PulseAudio with a null sink: its monitor, which Qt
// Multimedia leaves out, is offered in Réglages, kept once chosen, and records what the sink
// plays.

#include "HeadlessRoad.h"
#include "InputChoice.h"
#include "PulseInput.h"
#include "QtAudioInput.h"
#include "RunTask.h"
#include "SettingsPage.h"
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QFile>
#include <QListWidget>
#include <QMediaDevices>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QtEndian>
#include <cmath>
#include <gtest/gtest.h>

namespace {

class InputChoiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"pulseaudio", "pactl", "paplay"}) {
            if (QStandardPaths::findExecutable(tool).isEmpty())
                GTEST_SKIP() << tool << " is missing (scripts/setup installs it)";
        }
        home.setEnv("PULSE_RUNTIME_PATH", (home.path() + "/pulse").toUtf8());
        home.setEnv("PULSE_SERVER", std::nullopt);
        pulse.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        pulse.start("pulseaudio", {"-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=true", "-L",
                                   "module-native-protocol-unix", "-L", "module-null-sink sink_name=haut_parleur"});
        ASSERT_TRUE(pulse.waitForStarted());
        ASSERT_TRUE(ParvoxTest::waitUntil([&] { return ParvoxTest::runClient("pactl", {"info"}, QProcessEnvironment::systemEnvironment()).exitCode == 0; }, 10000));
    }

    void TearDown() override
    {
        if (pulse.state() == QProcess::NotRunning)
            return;
        pulse.terminate();
        if (!pulse.waitForFinished(5000))
            pulse.kill();
    }

    ParvoxTest::TempHome home;
    QProcess pulse;
};

} // namespace

TEST_F(InputChoiceTest, AMonitorSourceIsOfferedKeptAndRecorded)
{
    const QByteArray monitor = QByteArray(InputChoice::monitorPrefix) + "haut_parleur.monitor";
    QList<InputChoice::Input> inputs;
    ASSERT_TRUE(ParvoxTest::waitUntil([&] {
        inputs = InputChoice::available();
        return std::any_of(inputs.begin(), inputs.end(), [&](const auto& i) { return i.id == monitor; });
    }));

    // Offered in Réglages after the system's default; a click keeps the choice.
    SettingsPage page;
    page.reload();
    QListWidget* list = page.inputList();
    ASSERT_EQ(list->count(), inputs.size() + 1);
    EXPECT_EQ(list->item(0)->text(), "Micro par défaut du système");
    EXPECT_EQ(list->currentRow(), 0);
    int row = -1;
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->data(Qt::UserRole).toByteArray() == monitor)
            row = i;
    }
    ASSERT_GE(row, 1);
    EXPECT_TRUE(list->item(row)->text().startsWith("Monitor of")) << list->item(row)->text().toStdString();
    list->setCurrentRow(row);
    EXPECT_EQ(InputChoice::chosen(), monitor);
    EXPECT_EQ(InputChoice::monitorSource(), "haut_parleur.monitor");
    SettingsPage again;
    again.reload();
    EXPECT_EQ(again.inputList()->currentRow(), row);
    again.resize(360, 720);
    EXPECT_TRUE(again.grab().save(ParvoxTest::artifactPath(QStringLiteral("talk-settings.png"))));

    // What the sink plays comes out of the chosen input.
    QtAudioInput input;
    qint64 loudest = 0;
    QObject::connect(&input, &AudioInput::captured, &input, [&](const QByteArray& pcm) {
        for (qsizetype i = 0; i + 1 < pcm.size(); i += 2)
            loudest = std::max<qint64>(loudest, std::abs(qFromLittleEndian<qint16>(pcm.constData() + i)));
    });
    ASSERT_EQ(input.start(), std::nullopt);
    const QString wav = home.path() + "/la.wav";
    {
        QFile file(wav);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const int samples = 16000;
        QByteArray data(samples * 2, Qt::Uninitialized);
        for (int i = 0; i < samples; ++i)
            qToLittleEndian<qint16>(qint16(12000 * std::sin(2 * M_PI * 440 * i / 16000.0)), data.data() + 2 * i);
        QByteArray header("RIFF");
        auto u32 = [&](quint32 v) { char b[4]; qToLittleEndian(v, b); header.append(b, 4); };
        auto u16 = [&](quint16 v) { char b[2]; qToLittleEndian(v, b); header.append(b, 2); };
        u32(36 + data.size());
        header.append("WAVEfmt ");
        u32(16); u16(1); u16(1); u32(16000); u32(32000); u16(2); u16(16);
        header.append("data");
        u32(data.size());
        file.write(header + data);
    }
    QProcess play;
    play.start("paplay", {"--device=haut_parleur", wav});
    ASSERT_TRUE(ParvoxTest::waitUntil([&] { return loudest > 3000; }, 10000)) << loudest;
    input.stop();
    play.waitForFinished(5000);

    // Gone from the sound server: the system's default again.
    InputChoice::choose(QByteArray(InputChoice::monitorPrefix) + "parti.monitor");
    EXPECT_EQ(InputChoice::device().id(), QMediaDevices::defaultAudioInput().id());
}

// The sound server's 60 ms pieces are emitted on its thread as they come, so a direct receiver
// takes them without the GUI thread; stop() hands over what is left on the caller's thread, and
// nothing comes after it. A source the server does not have is refused.
TEST_F(InputChoiceTest, ARecordingComesOnTheSoundThreadAndEndsAtStop)
{
    PulseInput input(QByteArray("haut_parleur.monitor"));
    struct Chunk {
        qsizetype bytes;
        bool onGuiThread;
    };
    QMutex lock;
    QList<Chunk> chunks;
    const auto count = [&] {
        QMutexLocker locked(&lock);
        return chunks.size();
    };
    QObject::connect(&input, &AudioInput::captured, &input, [&](const QByteArray& pcm) {
        QMutexLocker locked(&lock);
        chunks.append({pcm.size(), QThread::currentThread() == qApp->thread()});
    }, Qt::DirectConnection);
    ASSERT_EQ(input.start(), std::nullopt);
    ASSERT_TRUE(ParvoxTest::waitUntil([&] { return count() >= 3; }, 10000));
    const qsizetype before = count();
    input.stop();
    const qsizetype atStop = count();
    EXPECT_LE(atStop, before + 1); // at most the rest, handed over inside stop()
    for (qsizetype i = 0; i < before; ++i) {
        EXPECT_FALSE(chunks[i].onGuiThread) << i;
        EXPECT_LE(chunks[i].bytes, 4 * PulseInput::fragmentBytes) << i;
    }
    for (qsizetype i = before; i < atStop; ++i)
        EXPECT_TRUE(chunks[i].onGuiThread) << i;
    for (const Chunk& chunk : chunks)
        EXPECT_EQ(chunk.bytes % 2, 0);
    // The sound server's thread has ended inside stop(): nothing is still on its way.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(count(), atStop);

    PulseInput missing(QByteArray("parti.monitor"));
    EXPECT_EQ(missing.start(), QtAudioInput::unavailableText());
}
