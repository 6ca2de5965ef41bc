/*
 * Tests speech in three settings: a Speaker over a fake synthesizer, over libspeechd with nothing
 * to connect to, and over real speech-dispatcher processes. In the first, the test ends utterances
 * by hand through a shared record, so it decides the order of events; in the others it waits for
 * the service or for a deadline. The main rule checked is that a completion runs once, on a later
 * turn of the event loop, whether its text was finished, cut off, stopped or left unanswered.
 * Environment and configuration files have to be in place before a text is spoken.
 */
#include "FakeSynthesizer.h"
#include "ParvoxKit/Speech/Speaker.h"
#include "RunTask.h"
#include "speech/SpeechDispatcherSynthesizer.h"

#include <QTemporaryDir>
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
#include <sys/types.h>

using KitControlsTest::FakeSynthesizer;
using ParvoxKit::SpeechDispatcherSynthesizer;
using ParvoxKit::Speaker;
using ParvoxKit::SpeechVoice;
using Quality = ParvoxKit::SpeechVoice::Quality;

namespace {

// The speaker's settings: a file of their own, so that no test reads another's.
struct Settings {
    // Declared before settings, which takes its path from it. Destruction runs the other way, so
    // QSettings writes its file before the directory is removed.
    QTemporaryDir dir;
    QSettings settings{dir.filePath(QStringLiteral("speech.ini")), QSettings::IniFormat};
};

// The order of the members matters: the speaker is built from the stored settings and from the
// record it shares with the fake, so both come first. The test keeps its own pointer to the record
// to end utterances and look at what was asked.
struct Rig {
    Settings stored;
    std::shared_ptr<FakeSynthesizer::Record> record = std::make_shared<FakeSynthesizer::Record>();
    Speaker speaker{true, stored.settings, std::make_unique<FakeSynthesizer>(record)};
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
        // Each utterance now gets the ending it did not have: the one that was cut off is reported
        // as finished, and the finished one as cancelled.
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
    // No event runs between speak() and stop(), so isSpeaking() has to change within stop()
    // itself, while the completion waits for settle().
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
    // The inner closure copies name, since the parameter is gone by the time the text ends, and
    // refers to ends, which lives as long as the test.
    auto onEnd = [&ends](const QString& name) { return [&ends, name](bool whole) { ends.append({name, whole}); }; };
    rig.speaker.speakReporting(QStringLiteral("coupé"), onEnd("coupé"));
    rig.speaker.speakReporting(QStringLiteral("entier"), onEnd("entier"));
    // Index 1 is the second text; the first was cut off by it. Because it ends here, before the
    // third speakReporting(), that call has nothing to cut off and the report stays true.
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

TEST(Speaker, CompletionDeadlineGrowsWithTheText)
{
    // The values fit 2000 ms plus 150 ms per character: 7 characters give 2000 + 1050 = 3050, and
    // 100 give 2000 + 15000 = 17000.
    EXPECT_EQ(Speaker::completionDeadlineMs(QString()), 2000);
    EXPECT_EQ(Speaker::completionDeadlineMs(QStringLiteral("Bonjour")), 3050);
    EXPECT_EQ(Speaker::completionDeadlineMs(QString(100, u'a')), 17000);
}

// A service that takes the text and never reports its end (a broken audio output): the
// completion runs anyway, once, at the text's deadline, saying it was not spoken to the end.
TEST(Speaker, ASynthesizerThatNeverReportsAnEndStillCompletesOnce)
{
    for (bool hung : {false, true}) {
        SCOPED_TRACE(hung ? "stop reports nothing either" : "stop reports the cut-off");
        Rig silent;
        silent.record->hung = hung;
        Rig heard; // the same text, ended by its service: its completion must not run again
        QList<bool> silentEnds;
        QList<bool> heardEnds;
        // Three characters, so the deadline is 2000 + 3 * 150 = 2450 ms and the wait below lasts
        // at most 7450 ms. The heard text is spoken first, so its deadline passes before the
        // silent one's, and a second run of its completion would show in heardEnds.
        const QString text = QStringLiteral("Oui");
        heard.speaker.speakReporting(text, [&](bool whole) { heardEnds << whole; });
        silent.speaker.speakReporting(text, [&](bool whole) { silentEnds << whole; });
        FakeSynthesizer::finish(heard.record, heard.record->spoken[0].utterance);

        // Both deadlines have passed once the silent one's completion has run.
        ASSERT_TRUE(ParvoxTest::waitUntil([&] { return !silentEnds.isEmpty(); }, Speaker::completionDeadlineMs(text) + 5000));
        EXPECT_EQ(silentEnds, QList<bool>({false}));
        EXPECT_EQ(silent.record->stops, 2) << "cut off at the deadline, after the stop that starts each text";
        EXPECT_EQ(silent.speaker.pendingCompletions(), 0);
        if (!hung)
            EXPECT_FALSE(silent.speaker.isSpeaking());

        // The service's late word runs nothing more.
        silent.record->hung = false;
        FakeSynthesizer::finish(silent.record, silent.record->spoken[0].utterance);
        silent.record->observer->utteranceCancelled(silent.record->spoken[0].utterance);
        heard.settle();
        EXPECT_EQ(silentEnds, QList<bool>({false}));
        EXPECT_EQ(heardEnds, QList<bool>({true}));
    }
}

TEST(Speaker, RateComesFromTheSettings)
{
    // An empty stored means that the key is not written at all, which differs from writing a value
    // that cannot be read as a number. Both end at 0.58.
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
        Rig rig;
        // The speaker already exists when the value is stored, so the rate has to be read at the
        // time of speaking and not kept from construction.
        if (c.stored)
            rig.stored.settings.setValue(Speaker::rateKey, *c.stored);
        EXPECT_FLOAT_EQ(float(Speaker::rate(rig.stored.settings)), c.expected);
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
    // The Canadian premium voice does not count, as its language is not fr-FR. Of the two enhanced
    // voices the one listed first is taken.
    EXPECT_EQ(Speaker::chooseVoice({canadaPremium, frStandard, frEnhanced1, frEnhanced2}, languageVoice), frEnhanced1);
    // The language tag is compared with its case, so fr-fr is no match, and a standard voice is
    // not preferred to the language's own. Nothing qualifies, and the fallback is returned.
    EXPECT_EQ(Speaker::chooseVoice({canadaPremium, frStandard, lowerCase}, languageVoice), languageVoice);
    EXPECT_EQ(Speaker::chooseVoice({}, std::nullopt), std::nullopt);
}

TEST(SpeechDispatcher, RateOnTheServiceScale)
{
    // The scale runs linearly from 0..1 to -100..100 with 0.5 in the middle: (0.58 - 0.5) * 200 =
    // 16. Results beyond the ends are held there, so 1.7, which would give 240, becomes 100.
    // Speaker passes 1.7 on unclamped, so the limit has to be applied here. Not a number gives 0,
    // the middle of the scale.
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
    Settings stored;
    Speaker speaker(true, stored.settings);

    // The timer can fire only while the GUI thread's event loop runs, so the count of ticks shows
    // whether the wait for the service held that thread up.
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
    // A third of the ideal count is enough, which leaves room for a busy machine: after 3000 ms,
    // 300 ticks would be ideal and more than 100 are asked for.
    EXPECT_GT(ticks, int(clock.elapsed() / 10 / 3)) << "the event loop kept turning";

    // Within the reconnection delay the next one is cancelled straight away, and not reported
    // as spoken.
    clock.restart();
    std::optional<bool> whole;
    speaker.speakReporting(QStringLiteral("Encore"), [&](bool spoken) { whole = spoken; });
    ASSERT_TRUE(ParvoxTest::waitUntil([&] { return whole.has_value(); }, 2000));
    EXPECT_LT(clock.elapsed(), SpeechDispatcherSynthesizer::serviceTimeoutMs) << "not another wait for the service";
    EXPECT_FALSE(*whole);
}

namespace {

// A private Speech Dispatcher whose only voice "speaks" by running a command and plays nothing
// (libao's null driver), so the real service's end events can be tested without sound.
class SilentSpeechService {
public:
    // Writes the configuration, starts the program and waits for its socket, then points clients
    // at it through SPEECHD_ADDRESS. If the program is not installed it returns early, leaving
    // m_program empty and no process started. A failed start is not reported here: callers ask
    // installed(), then running().
    explicit SilentSpeechService(ParvoxTest::TempHome& home) : m_dir(home.path() + "/speechd")
    {
        QDir().mkpath(m_dir + "/conf/modules");
        write("conf/speechd.conf", "AddModule \"silent\" \"sd_generic\" \"silent.conf\"\n"
                                   "DefaultModule silent\nLanguageDefaultModule \"fr\" \"silent\"\n"
                                   "AudioOutputMethod \"libao\"\n");
        write("conf/modules/silent.conf", "GenericExecuteSynth \"true\"\nAddVoice \"fr\" \"MALE1\" \"silence\"\n"
                                          "GenericLanguage \"fr\" \"fr\" \"utf-8\"\n");
        // m_dir lies directly under the home directory, so this lands in ~/.libao, where libao
        // looks for a user's settings.
        write("../.libao", "default_driver=null\n");
        m_program = QStandardPaths::findExecutable(QStringLiteral("speech-dispatcher"));
        if (m_program.isEmpty())
            return;
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // -s keeps the service in the foreground, so m_process stands for the service itself and
        // not for a launcher that exits at once. -t 0 turns off the exit after a time without
        // clients.
        m_process.start(m_program, {"-s", "-t", "0", "-C", m_dir + "/conf", "-c", "unix_socket", "-S", socket(), "-P",
                                    m_dir + "/speechd.pid", "-L", m_dir});
        // A process that ends early also ends the wait, so a bad start does not cost the full 10
        // seconds.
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
    // Both conditions are needed: a socket file can outlast the process that made it, and a
    // process can run before it listens.
    bool running() const { return QFileInfo::exists(socket()) && m_process.state() == QProcess::Running; }
    QString log() { return QString::fromUtf8(m_process.readAll()); }

private:
    QString socket() const { return m_dir + "/speechd.sock"; }
    // Returns void because ASSERT_TRUE leaves the function with a plain return; for the same
    // reason the constructor calls this and asserts nothing itself.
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
    // Declared after home, so the service is stopped before the directory holding its socket and
    // configuration goes.
    SilentSpeechService service(home);
    if (!service.installed())
        GTEST_SKIP() << "speech-dispatcher is not installed";
    ASSERT_TRUE(service.running()) << service.log().toStdString();

    Settings stored;

    Speaker speaker(true, stored.settings);
    QStringList done;
    speaker.speakReporting(QStringLiteral("Bonjour"), [&](bool whole) { done << (whole ? "bonjour" : "bonjour coupé"); });
    EXPECT_TRUE(speaker.isSpeaking());
    ASSERT_TRUE(ParvoxTest::waitUntil([&] { return !done.isEmpty(); }, 8000));
    EXPECT_EQ(done, QStringList({"bonjour"}));
    EXPECT_FALSE(speaker.isSpeaking());

    speaker.speak(QStringLiteral("Premier"), [&] { done << "premier"; });
    speaker.speak(QStringLiteral("Second"), [&] { done << "second"; });
    // Cuts off the second text. It has no completion to wait for, hence isSpeaking() in the
    // condition below.
    speaker.speak(QStringLiteral("Sans suite"));
    ASSERT_TRUE(ParvoxTest::waitUntil([&] { return done.size() == 3 && !speaker.isSpeaking(); }, 8000));
    QTest::qWait(300); // a late event must not run anything again
    EXPECT_EQ(done, QStringList({"bonjour", "premier", "second"}));

    // A service the kit did not start is left running when a speaker goes.
    {
        Speaker another(true, stored.settings);
        std::optional<bool> whole;
        another.speakReporting(QStringLiteral("Au revoir"), [&](bool w) { whole = w; });
        ASSERT_TRUE(ParvoxTest::waitUntil([&] { return whole.has_value(); }, 8000));
    }
    EXPECT_TRUE(service.running());
}

namespace {

// The pid of a process whose command line names path; 0 when none does.
pid_t processNaming(const QString& path)
{
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        // Entries such as self do not convert to a number and are skipped. A process may also end
        // between the listing and the open, in which case the open fails and the search goes on.
        bool isPid = false;
        const pid_t pid = entry.toInt(&isPid);
        if (!isPid)
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(path.toUtf8()))
            return pid;
    }
    return 0;
}

// A user configuration for the speech-dispatcher the kit starts, in a runtime directory of the
// test's own, so that its socket names this test alone.
struct OwnRuntime {
    explicit OwnRuntime(ParvoxTest::TempHome& home) : dir(home.path() + QStringLiteral("/run"))
    {
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        home.setEnv("XDG_RUNTIME_DIR", dir.toUtf8());
        // With no address given, the client looks for the socket under XDG_RUNTIME_DIR, the path
        // that socket() builds.
        home.setEnv("SPEECHD_ADDRESS", std::nullopt);
        config = home.configHome() + QStringLiteral("/speech-dispatcher");
        QDir().mkpath(config + QStringLiteral("/modules"));
    }
    void write(const QString& name, const QByteArray& text) const
    {
        QFile file(config + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    QString socket() const { return dir + QStringLiteral("/speech-dispatcher/speechd.sock"); }

    QString dir;
    QString config;
};

} // namespace

// No service runs: the kit starts one, which works, and which goes when the speaker goes.
TEST(SpeechDispatcher, AServiceTheKitStartedGoesWithTheSpeaker)
{
    if (QStandardPaths::findExecutable(QStringLiteral("speech-dispatcher")).isEmpty())
        GTEST_SKIP() << "speech-dispatcher is not installed";
    ParvoxTest::TempHome home;
    OwnRuntime runtime(home);
    runtime.write("speechd.conf", "AddModule \"silent\" \"sd_generic\" \"silent.conf\"\n"
                                  "DefaultModule silent\nLanguageDefaultModule \"fr\" \"silent\"\n"
                                  "AudioOutputMethod \"libao\"\n");
    runtime.write("modules/silent.conf", "GenericExecuteSynth \"true\"\nAddVoice \"fr\" \"MALE1\" \"silence\"\n"
                                         "GenericLanguage \"fr\" \"fr\" \"utf-8\"\n");
    QFile libao(home.path() + QStringLiteral("/.libao"));
    ASSERT_TRUE(libao.open(QIODevice::WriteOnly));
    libao.write("default_driver=null\n");
    libao.close();

    pid_t service = 0;
    {
        Settings stored;
        Speaker speaker(true, stored.settings);
        std::optional<bool> whole;
        speaker.speakReporting(QStringLiteral("Bonjour"), [&](bool w) { whole = w; });
        ASSERT_TRUE(ParvoxTest::waitUntil([&] { return whole.has_value(); }, 10000));
        EXPECT_TRUE(*whole) << "the service the kit started speaks";
        // Looked up while the speaker is alive. Finding a process here gives the later check its
        // meaning, since a search that matched nothing would also return 0.
        service = processNaming(runtime.socket());
        ASSERT_NE(service, 0);
    }
    EXPECT_TRUE(ParvoxTest::waitUntil([&] { return processNaming(runtime.socket()) == 0; }, 5000))
        << "speech-dispatcher " << service << " is left running";
}

// Its audio output is broken (no sound server): the text is taken and never ends. The completion
// still runs, and the service, which then ignores SIGTERM, is still stopped.
TEST(SpeechDispatcher, AServiceWithABrokenAudioOutputIsStillStopped)
{
    const QString module = QStringLiteral("/usr/lib/speech-dispatcher-modules/sd_espeak-ng");
    if (QStandardPaths::findExecutable(QStringLiteral("speech-dispatcher")).isEmpty() || !QFileInfo::exists(module))
        GTEST_SKIP() << "speech-dispatcher or its espeak-ng module is not installed";
    ParvoxTest::TempHome home;
    OwnRuntime runtime(home);
    runtime.write("speechd.conf", "AddModule \"espeak-ng\" \"sd_espeak-ng\" \"espeak-ng.conf\"\n"
                                  "DefaultModule espeak-ng\nAudioOutputMethod \"pulse\"\n");
    QFile systemModule(QStringLiteral("/etc/speech-dispatcher/modules/espeak-ng.conf"));
    runtime.write("modules/espeak-ng.conf", systemModule.open(QIODevice::ReadOnly) ? systemModule.readAll() : QByteArray());
    // Points at a socket that does not exist, so the pulse output has no server to reach. The
    // service inherits the environment, so this comes before the speaker is made.
    home.setEnv("PULSE_SERVER", "unix:" + (home.path() + "/no-pulse").toUtf8());

    pid_t service = 0;
    {
        Settings stored;
        Speaker speaker(true, stored.settings);
        std::optional<bool> whole;
        const QString text = QStringLiteral("Bonjour");
        speaker.speakReporting(text, [&](bool w) { whole = w; });
        // For Bonjour the deadline is 3050 ms, so the wait lasts at most 11050 ms; the completion
        // is expected from the deadline, since the service sends no end.
        ASSERT_TRUE(ParvoxTest::waitUntil([&] { return whole.has_value(); }, Speaker::completionDeadlineMs(text) + 8000));
        EXPECT_FALSE(*whole);
        service = processNaming(runtime.socket());
    }
    EXPECT_TRUE(ParvoxTest::waitUntil([&] { return processNaming(runtime.socket()) == 0; }, 5000))
        << "speech-dispatcher " << service << " is left running";
}
