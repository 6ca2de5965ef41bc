#include "FakeSynthesizer.h"
#include "ParvoxKit/Speaker.h"
#include "ParvoxKit/SpeechDispatcherSynthesizer.h"
#include "RunTask.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QSettings>
#include <QThread>
#include <QTimer>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <optional>

using KitControlsTest::FakeSynthesizer;
using ParvoxKit::SpeechDispatcherSynthesizer;
using ParvoxKit::Speaker;
using ParvoxKit::SpeechVoice;
using Quality = ParvoxKit::SpeechVoice::Quality;

namespace {

struct Rig {
    std::shared_ptr<FakeSynthesizer::Record> record = std::make_shared<FakeSynthesizer::Record>();
    Speaker speaker{true, std::make_unique<FakeSynthesizer>(record)};
    QStringList done;
    QList<QThread*> threads;

    std::function<void()> completion(const QString& name)
    {
        return [this, name] {
            done << name;
            threads << QThread::currentThread();
        };
    }
    void settle() { QCoreApplication::processEvents(); }
};

} // namespace

TEST(Speaker, SpeakingOverSpeakingCutsTheFirstOffAndRunsEachCompletionOnce)
{
    for (bool otherThread : {false, true}) {
        SCOPED_TRACE(otherThread ? "notified from another thread" : "notified on the GUI thread");
        Rig rig;
        rig.record->notifyFromOtherThread = otherThread;
        rig.speaker.speak(QStringLiteral("premier"), rig.completion("premier"));
        EXPECT_TRUE(rig.speaker.isSpeaking());
        rig.speaker.speak(QStringLiteral("second"), rig.completion("second"));
        EXPECT_TRUE(rig.done.isEmpty()) << "completions wait for the GUI thread's next turn";
        ASSERT_TRUE(ParvoxTest::waitUntil([&] { return !rig.done.isEmpty(); }, 2000));
        EXPECT_EQ(rig.done, QStringList({"premier"}));
        ASSERT_EQ(rig.record->spoken.size(), 2);
        EXPECT_EQ(rig.record->spoken[1].text, QStringLiteral("second"));
        EXPECT_EQ(rig.record->speaking, QList<quint64>({rig.record->spoken[1].utterance}));

        FakeSynthesizer::finish(rig.record, rig.record->spoken[1].utterance);
        ASSERT_TRUE(ParvoxTest::waitUntil([&] { return rig.done.size() == 2; }, 2000));
        EXPECT_EQ(rig.done, QStringList({"premier", "second"}));
        EXPECT_FALSE(rig.speaker.isSpeaking());
        for (QThread* thread : rig.threads)
            EXPECT_EQ(thread, QCoreApplication::instance()->thread());

        // A late or repeated notification runs nothing more.
        rig.record->observer->utteranceFinished(rig.record->spoken[0].utterance);
        rig.record->observer->utteranceCancelled(rig.record->spoken[1].utterance);
        rig.settle();
        EXPECT_EQ(rig.done.size(), 2);
        EXPECT_EQ(rig.speaker.pendingCompletions(), 0);
    }
}

TEST(Speaker, StopRunsThePendingCompletionOnceAndNothingWhenIdle)
{
    Rig rig;
    rig.speaker.stop();
    rig.settle();
    EXPECT_TRUE(rig.done.isEmpty());

    rig.speaker.speak(QStringLiteral("texte"), rig.completion("texte"));
    rig.speaker.stop();
    EXPECT_FALSE(rig.speaker.isSpeaking());
    rig.settle();
    EXPECT_EQ(rig.done, QStringList({"texte"}));
    rig.speaker.stop();
    rig.settle();
    EXPECT_EQ(rig.done, QStringList({"texte"}));
}

TEST(Speaker, ReportsWhetherEachTextWasSpokenToItsEnd)
{
    Rig rig;
    QList<std::pair<QString, bool>> ends;
    auto onEnd = [&ends](const QString& name) { return [&ends, name](bool whole) { ends.append({name, whole}); }; };
    rig.speaker.speakReporting(QStringLiteral("coupé"), onEnd("coupé"));
    rig.speaker.speakReporting(QStringLiteral("entier"), onEnd("entier"));
    FakeSynthesizer::finish(rig.record, rig.record->spoken[1].utterance);
    rig.speaker.speakReporting(QStringLiteral("arrêté"), onEnd("arrêté"));
    rig.speaker.stop();
    ASSERT_TRUE(ParvoxTest::waitUntil([&] { return ends.size() == 3; }, 2000));
    EXPECT_EQ(ends, (QList<std::pair<QString, bool>>{{"coupé", false}, {"entier", true}, {"arrêté", false}}));
}

TEST(Speaker, SpeakingWithoutCompletionStoresNothing)
{
    Rig rig;
    rig.speaker.speak(QStringLiteral("sans suite"));
    EXPECT_EQ(rig.speaker.pendingCompletions(), 0);
    FakeSynthesizer::finish(rig.record, rig.record->spoken[0].utterance);
    rig.settle();
    EXPECT_TRUE(rig.done.isEmpty());
}

TEST(Speaker, RateComesFromTheSettings)
{
    struct Case {
        const char* name;
        std::optional<QVariant> stored;
        float expected;
    };
    const QList<Case> cases = {
        {"nothing stored", std::nullopt, 0.58f},
        {"a number", 0.9, 0.9f},
        {"a number as text", QStringLiteral("0.4"), 0.4f},
        {"a text that is not a number", QStringLiteral("rapide"), 0.58f},
        {"not clamped", 1.7, 1.7f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParvoxTest::TempHome home;
        if (c.stored)
            QSettings().setValue(Speaker::rateKey, *c.stored);
        EXPECT_FLOAT_EQ(float(Speaker::rate()), c.expected);
        Rig rig;
        rig.speaker.speak(QStringLiteral("vitesse"));
        ASSERT_EQ(rig.record->spoken.size(), 1);
        EXPECT_FLOAT_EQ(rig.record->spoken[0].rate, c.expected);
        EXPECT_EQ(rig.record->spoken[0].language, QStringLiteral("fr-FR"));
    }
}

TEST(Speaker, VoiceChoicePrefersPremiumThenEnhancedFrenchThenTheLanguageVoice)
{
    const SpeechVoice canadaPremium{"amelie", "fr-CA", Quality::premium};
    const SpeechVoice frStandard{"thomas", "fr-FR", Quality::standard};
    const SpeechVoice frEnhanced1{"audrey", "fr-FR", Quality::enhanced};
    const SpeechVoice frEnhanced2{"aurelie", "fr-FR", Quality::enhanced};
    const SpeechVoice frPremium{"marie", "fr-FR", Quality::premium};
    const SpeechVoice lowerCase{"jacques", "fr-fr", Quality::premium};
    const SpeechVoice languageVoice{"defaut", "fr-FR", Quality::unknown};

    EXPECT_EQ(Speaker::chooseVoice({frStandard, frEnhanced1, frPremium, frEnhanced2}, languageVoice), frPremium);
    EXPECT_EQ(Speaker::chooseVoice({canadaPremium, frStandard, frEnhanced1, frEnhanced2}, languageVoice), frEnhanced1);
    EXPECT_EQ(Speaker::chooseVoice({canadaPremium, frStandard, lowerCase}, languageVoice), languageVoice);
    EXPECT_EQ(Speaker::chooseVoice({}, std::nullopt), std::nullopt);
}

TEST(SpeechDispatcher, RateOnTheServiceScale)
{
    EXPECT_EQ(SpeechDispatcherSynthesizer::serviceRate(0.5), 0);
    EXPECT_EQ(SpeechDispatcherSynthesizer::serviceRate(0.58), 16);
    EXPECT_EQ(SpeechDispatcherSynthesizer::serviceRate(0.0), -100);
    EXPECT_EQ(SpeechDispatcherSynthesizer::serviceRate(1.0), 100);
    EXPECT_EQ(SpeechDispatcherSynthesizer::serviceRate(1.7), 100);
    EXPECT_EQ(SpeechDispatcherSynthesizer::serviceRate(-3), -100);
    EXPECT_EQ(SpeechDispatcherSynthesizer::serviceRate(std::numeric_limits<double>::quiet_NaN()), 0);
}

// The real libspeechd path with no service to reach: nothing blocks, and the completion still
// runs, as a cancellation.
TEST(SpeechDispatcher, UnreachableServiceCancelsWithoutBlocking)
{
    ParvoxTest::TempHome home;
    home.setEnv("SPEECHD_ADDRESS", "unix_socket:" + (home.path() + "/absent/speechd.sock").toUtf8());
    Speaker speaker(true);

    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);

    QStringList done;
    QElapsedTimer clock;
    clock.start();
    speaker.speak(QStringLiteral("Bonjour"), [&] { done << "bonjour"; });
    EXPECT_LT(clock.elapsed(), 100) << "speak returns at once";
    ASSERT_TRUE(ParvoxTest::waitUntil([&] { return !done.isEmpty(); }, SpeechDispatcherSynthesizer::serviceTimeoutMs + 3000));
    EXPECT_EQ(done, QStringList({"bonjour"}));
    EXPECT_FALSE(speaker.isSpeaking());
    EXPECT_GT(ticks, int(clock.elapsed() / 10 / 3)) << "the event loop kept turning";

    // Within the reconnection delay the next one is cancelled straight away, and not reported
    // as spoken.
    clock.restart();
    std::optional<bool> whole;
    speaker.speakReporting(QStringLiteral("Encore"), [&](bool spoken) { whole = spoken; });
    ASSERT_TRUE(ParvoxTest::waitUntil([&] { return whole.has_value(); }, 2000));
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_FALSE(*whole);
}

namespace {

// A private Speech Dispatcher whose only voice "speaks" by running a command and plays nothing
// (libao's null driver), so the real service's end events can be tested without sound.
class SilentSpeechService {
public:
    explicit SilentSpeechService(ParvoxTest::TempHome& home) : m_dir(home.path() + "/speechd")
    {
        QDir().mkpath(m_dir + "/conf/modules");
        write("conf/speechd.conf", "AddModule \"silent\" \"sd_generic\" \"silent.conf\"\n"
                                   "DefaultModule silent\nLanguageDefaultModule \"fr\" \"silent\"\n"
                                   "AudioOutputMethod \"libao\"\n");
        write("conf/modules/silent.conf", "GenericExecuteSynth \"true\"\nAddVoice \"fr\" \"MALE1\" \"silence\"\n"
                                          "GenericLanguage \"fr\" \"fr\" \"utf-8\"\n");
        write("../.libao", "default_driver=null\n");
        m_program = QStandardPaths::findExecutable(QStringLiteral("speech-dispatcher"));
        if (m_program.isEmpty())
            return;
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(m_program, {"-s", "-t", "0", "-C", m_dir + "/conf", "-c", "unix_socket", "-S", socket(), "-P",
                                    m_dir + "/speechd.pid", "-L", m_dir});
        ParvoxTest::waitUntil([&] { return QFileInfo::exists(socket()) || m_process.state() == QProcess::NotRunning; }, 10000);
        home.setEnv("SPEECHD_ADDRESS", ("unix_socket:" + socket()).toUtf8());
    }
    ~SilentSpeechService()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished(1000);
    }
    bool installed() const { return !m_program.isEmpty(); }
    bool running() const { return QFileInfo::exists(socket()) && m_process.state() == QProcess::Running; }
    QString log() { return QString::fromUtf8(m_process.readAll()); }

private:
    QString socket() const { return m_dir + "/speechd.sock"; }
    void write(const QString& name, const QByteArray& text)
    {
        QFile file(m_dir + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    QString m_dir;
    QString m_program;
    QProcess m_process;
};

} // namespace

TEST(SpeechDispatcher, RealServiceRunsEachCompletionOnce)
{
    ParvoxTest::TempHome home;
    SilentSpeechService service(home);
    if (!service.installed())
        GTEST_SKIP() << "speech-dispatcher is not installed";
    ASSERT_TRUE(service.running()) << service.log().toStdString();

    Speaker speaker(true);
    QStringList done;
    speaker.speakReporting(QStringLiteral("Bonjour"), [&](bool whole) { done << (whole ? "bonjour" : "bonjour coupé"); });
    EXPECT_TRUE(speaker.isSpeaking());
    ASSERT_TRUE(ParvoxTest::waitUntil([&] { return !done.isEmpty(); }, 8000));
    EXPECT_EQ(done, QStringList({"bonjour"}));
    EXPECT_FALSE(speaker.isSpeaking());

    speaker.speak(QStringLiteral("Premier"), [&] { done << "premier"; });
    speaker.speak(QStringLiteral("Second"), [&] { done << "second"; });
    speaker.speak(QStringLiteral("Sans suite"));
    ASSERT_TRUE(ParvoxTest::waitUntil([&] { return done.size() == 3 && !speaker.isSpeaking(); }, 8000));
    QTest::qWait(300); // a late event must not run anything again
    EXPECT_EQ(done, QStringList({"bonjour", "premier", "second"}));
}
