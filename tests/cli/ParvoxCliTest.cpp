// Runs the built parvox as a user would, against a fake Mac server and push relay.
#include "../kit-secure/QtPrinters.h"
#include "FakeHttpServer.h"
#include "ParvoxKit/Keychain.h"
#include "RunTask.h"
#include "TestEnvironment.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSysInfo>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace ParvoxKit;
using ParvoxTest::FakeResponse;

namespace {

struct CliRun {
    int status = -1;
    QString out;
    QString err;
};

void PrintTo(const CliRun& run, std::ostream* os)
{
    *os << "status " << run.status << "\nstdout: " << run.out.toStdString() << "\nstderr: " << run.err.toStdString();
}

const QByteArray deviceToken = "tok-7f3a9c-secret";
// The AES-256 vector of the shared push fixtures, so a pushed payload can be opened afterwards.
const QByteArray pushKey = "9SUmH4vL4Dsj0UtriW0eKonIKLEUvCkDaGEaiTULNmg=";
const QString sealedPayload = QStringLiteral(
    "MIBNOaZlRAC2G1_FoENBWZX4DAgXDybxGdDbycjU32lsm2NqhN_fWrnR9u_cr8PVdojy31REsZ4IEYSAMmCCzf0oVBD5clPP");

class ParvoxCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mac.listen());
        for (QLatin1String account : {Keychain::tokenAccount, Keychain::pushKeyAccount, Keychain::pushRegistrationAccount})
            Keychain::remove(account);
    }

    // The event loop keeps turning while the client runs, so the fake server can answer it.
    CliRun parvox(const QStringList& arguments, const QByteArray& input = {})
    {
        QProcess process;
        process.setProgram(QStringLiteral(PARVOX_CLI_EXECUTABLE));
        process.setArguments(arguments);
        process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        process.start();
        if (!process.waitForStarted())
            return {};
        process.write(input);
        process.closeWriteChannel();
        if (!ParvoxTest::waitUntil([&] { return process.state() == QProcess::NotRunning; }, 20000)) {
            process.kill();
            process.waitForFinished();
            return {};
        }
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
    }

    QString link() const
    {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("u"), QString::fromLatin1(QUrl::toPercentEncoding(mac.url().toString())));
        query.addQueryItem(QStringLiteral("s"), QStringLiteral("pairing-secret"));
        query.addQueryItem(QStringLiteral("n"), QStringLiteral("Mac%20de%20L%C3%A9a"));
        return QStringLiteral("parvox://pair?") + query.toString(QUrl::FullyEncoded);
    }

    void pairWithLink()
    {
        mac.route("POST", "/v1/pair",
                  FakeResponse::json(200, R"({"deviceId":"dev-1","token":")" + deviceToken
                                              + R"(","agentName":"Lead Dev","push":{"url":")"
                                              + mac.url().toString().toUtf8() + R"(/relay","key":")" + pushKey + R"("}})"));
        const CliRun run = parvox({QStringLiteral("pair"), link()});
        ASSERT_EQ(run.status, 0) << testing::PrintToString(run);
    }

    void routeChannels()
    {
        mac.route("GET", "/v1/channels",
                  FakeResponse::json(200, R"({"channels":[{"id":"c1","name":"Lead Dev"},{"id":"c2","name":"Ops"}]})"));
    }

    ParvoxTest::TempHome home;
    ParvoxTest::FakeHttpServer mac;
};

TEST_F(ParvoxCli, PairsWithALinkAndKeepsTheSecretsOutOfSight)
{
    pairWithLink();

    const auto request = mac.lastRequest();
    EXPECT_EQ(request.path, "/v1/pair");
    EXPECT_EQ(QJsonDocument::fromJson(request.body).object(),
              (QJsonObject{{"secret", "pairing-secret"}, {"name", QSysInfo::machineHostName()}, {"platform", "linux"}}));
    EXPECT_EQ(Keychain::load(Keychain::tokenAccount), QString::fromLatin1(deviceToken));
    EXPECT_EQ(Keychain::load(Keychain::pushKeyAccount), QString::fromLatin1(pushKey));

    const CliRun settings = parvox({QStringLiteral("settings")});
    EXPECT_EQ(settings.status, 0);
    EXPECT_TRUE(settings.out.contains(QStringLiteral("Serveur : ") + mac.url().toString())) << settings.out.toStdString();
    EXPECT_TRUE(settings.out.contains(QStringLiteral("Mac : Mac de Léa")));
    EXPECT_TRUE(settings.out.contains(QStringLiteral("Agent : Lead Dev")));
    EXPECT_TRUE(settings.out.contains(QStringLiteral("Jeton de l’appareil : enregistré")));
    const CliRun json = parvox({QStringLiteral("--json"), QStringLiteral("settings")});
    EXPECT_EQ(QJsonDocument::fromJson(json.out.toUtf8()).object().value(u"pushUrl").toString(),
              mac.url().toString() + QStringLiteral("/relay"));

    // The token and the key live in the Secret Service only: not in any output, not in any file.
    for (const QString& text : {settings.out, settings.err, json.out}) {
        EXPECT_FALSE(text.contains(QString::fromLatin1(deviceToken)));
        EXPECT_FALSE(text.contains(QString::fromLatin1(pushKey)));
    }
    QDirIterator files(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    int settingsFiles = 0;
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        settingsFiles += file.fileName().endsWith(QStringLiteral("parvox/parvox-cli.conf"));
        EXPECT_FALSE(content.contains(deviceToken)) << file.fileName().toStdString();
        EXPECT_FALSE(content.contains(pushKey)) << file.fileName().toStdString();
    }
    EXPECT_EQ(settingsFiles, 1);

    // The pushed key opens what the relay's sender sealed with it.
    const CliRun opened = parvox({QStringLiteral("push"), QStringLiteral("open"), sealedPayload});
    EXPECT_EQ(opened.status, 0) << testing::PrintToString(opened);
    EXPECT_EQ(QJsonDocument::fromJson(opened.out.toUtf8()).object().value(u"body").toString(), QStringLiteral("clé ✓ 32"));
}

TEST_F(ParvoxCli, ListsAndSelectsChannelsThenSendsToTheCurrentOne)
{
    pairWithLink();
    routeChannels();

    const CliRun channels = parvox({QStringLiteral("channels")});
    EXPECT_EQ(channels.status, 0) << testing::PrintToString(channels);
    EXPECT_EQ(channels.out, QStringLiteral("* c1 · Lead Dev\n  c2 · Ops\n"));
    EXPECT_EQ(mac.lastRequest().header("authorization"), "Bearer " + deviceToken);

    const CliRun next = parvox({QStringLiteral("channel"), QStringLiteral("select"), QStringLiteral("next")});
    EXPECT_EQ(next.out, QStringLiteral("Canal courant : Ops (c2)\n"));

    mac.route("POST", "/v1/messages",
              FakeResponse::json(201, R"({"id":"m1","direction":"to_lead","text":"Bonjour\nça va ?",)"
                                      R"("status":"queued","created_at":"2025-03-01T14:05:09.123Z","channel_id":"c2"})"));
    const CliRun sent = parvox({QStringLiteral("send"), QStringLiteral("Bonjour\nça va ?")});
    EXPECT_EQ(sent.status, 0) << testing::PrintToString(sent);
    EXPECT_EQ(QJsonDocument::fromJson(mac.lastRequest().body).object(),
              (QJsonObject{{"text", "Bonjour\nça va ?"}, {"channelId", "c2"}}));
    const QString time = QDateTime(QDate(2025, 3, 1), QTime(14, 5, 9), Qt::UTC).toLocalTime().toString(u"HH:mm");
    EXPECT_EQ(sent.out, QStringLiteral("Moi · %1\n  Bonjour\n  ça va ?\n  En attente : Ops injoignable\n").arg(time));

    QFile audio(home.path() + QStringLiteral("/note.m4a"));
    ASSERT_TRUE(audio.open(QIODevice::WriteOnly));
    audio.write(QByteArray("\x00\x01voice", 7));
    audio.close();
    parvox({QStringLiteral("send"), QStringLiteral("--audio"), audio.fileName(), QStringLiteral("--channel"), QStringLiteral("c1")});
    EXPECT_EQ(QJsonDocument::fromJson(mac.lastRequest().body).object(),
              (QJsonObject{{"audioBase64", "AAF2b2ljZQ=="}, {"channelId", "c1"}}));
}

TEST_F(ParvoxCli, ShowsTheAgentMessagesUnderTheirChannelName)
{
    pairWithLink();
    routeChannels();
    ASSERT_EQ(parvox({QStringLiteral("channels")}).status, 0);
    mac.route("GET", "/v1/messages",
              FakeResponse::json(200, R"({"messages":[)"
                                      R"({"id":"a","direction":"to_ulmarin","text":"Prêt.","status":"sent","created_at":"bad","channel_id":"c2"},)"
                                      R"({"id":"b","direction":"to_ulmarin","text":"Salut","status":"sent","created_at":"bad","channel_id":"gone"}]})"));

    const CliRun run = parvox({QStringLiteral("messages")});
    EXPECT_EQ(run.status, 0) << testing::PrintToString(run);
    EXPECT_EQ(run.out, QStringLiteral("Ops\n  Prêt.\nLead Dev\n  Salut\n"));

    const CliRun json = parvox({QStringLiteral("messages"), QStringLiteral("--json")});
    EXPECT_EQ(QJsonDocument::fromJson(json.out.toUtf8()).array().size(), 2);
}

TEST_F(ParvoxCli, SyncsPushAndHandsTheNewRegistrationToTheMac)
{
    pairWithLink();
    mac.route("POST", "/relay/v1/register", FakeResponse::json(201, R"({"id":"reg-1","secret":"relay-secret"})"));
    mac.route("POST", "/v1/push-registration", FakeResponse::json(204, ""));

    const CliRun run = parvox({QStringLiteral("push"), QStringLiteral("sync"), QStringLiteral("--platform"),
                            QStringLiteral("linux"), QStringLiteral("--ptt"), QStringLiteral("ptt-1")});
    EXPECT_EQ(run.status, 0) << testing::PrintToString(run);
    EXPECT_EQ(mac.lastRequest().path, "/v1/push-registration");
    EXPECT_EQ(QJsonDocument::fromJson(mac.lastRequest().body).object(),
              (QJsonObject{{"id", "reg-1"}, {"secret", "relay-secret"}}));
    EXPECT_FALSE(run.out.contains(QStringLiteral("relay-secret")));
}

TEST_F(ParvoxCli, FailuresGoToStandardErrorWithStatus1)
{
    const CliRun unpaired = parvox({QStringLiteral("messages")});
    EXPECT_EQ(unpaired.status, 1);
    EXPECT_EQ(unpaired.err, QStringLiteral("Aucun Mac appairé : lancez d’abord « parvox pair ».\n"));

    pairWithLink();
    mac.route("GET", "/v1/messages", FakeResponse::json(401, R"({"error":{"message":"Appareil révoqué."}})"));
    const CliRun revoked = parvox({QStringLiteral("messages")});
    EXPECT_EQ(revoked.status, 1);
    EXPECT_EQ(revoked.out, QString());
    EXPECT_EQ(revoked.err, QStringLiteral("Appareil révoqué.\n"));

    const CliRun badLink = parvox({QStringLiteral("pair"), QStringLiteral("PARVOX://pair?u=https%3A%2F%2Fmac&s=x")});
    EXPECT_EQ(badLink.status, 1);
    EXPECT_EQ(badLink.err, QStringLiteral("Lien d’appairage invalide.\n"));

    // No speech service to say it: the text was not spoken, and the run says so.
    home.setEnv("SPEECHD_ADDRESS", "unix_socket:" + (home.path() + "/absent/speechd.sock").toUtf8());
    const CliRun unspoken = parvox({QStringLiteral("say"), QStringLiteral("Bonjour")});
    EXPECT_EQ(unspoken.status, 1);
    EXPECT_EQ(unspoken.err, QStringLiteral("Le texte n’a pas été dit : la synthèse vocale (Speech Dispatcher) est "
                                           "injoignable ou l’a interrompu.\n"));
}

TEST_F(ParvoxCli, WrongUsageExitsWith2AndTheUsage)
{
    const QList<QStringList> cases = {
        {},
        {QStringLiteral("frobnicate")},
        {QStringLiteral("channel")},
        {QStringLiteral("send")},
        {QStringLiteral("mute"), QStringLiteral("--minutes"), QStringLiteral("dix")},
        {QStringLiteral("pair"), QStringLiteral("--code"), QStringLiteral("123456")},
        {QStringLiteral("push"), QStringLiteral("sync")},
        {QStringLiteral("me"), QStringLiteral("--verbose"), QStringLiteral("x")},
    };
    for (const QStringList& arguments : cases) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        const CliRun run = parvox(arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.err.contains(QStringLiteral("Utilisation : parvox"))) << run.err.toStdString();
        EXPECT_EQ(mac.requestCount(), 0);
    }
}

TEST_F(ParvoxCli, DiagnosticLinesOutliveEachRun)
{
    // Each run is its own process: a line is on disk by the time the process has ended.
    ASSERT_EQ(parvox({QStringLiteral("diag"), QStringLiteral("première")}).status, 0);
    ASSERT_EQ(parvox({QStringLiteral("diag"), QStringLiteral("deuxième")}).status, 0);
    const CliRun shown = parvox({QStringLiteral("diag")});
    ASSERT_EQ(shown.status, 0);
    const QStringList lines = shown.out.trimmed().split(u'\n');
    ASSERT_EQ(lines.size(), 2) << shown.out.toStdString();
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" deuxième")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" première")));
}

} // namespace
