// parvox against what it must not take in whole or pass on raw: endless or huge audio files,
// a machine without a secret store, sealed payloads with controls or fields of the wrong type.
#include "../kit-secure/QtPrinters.h"
#include "FakeHttpServer.h"
#include "ParvoxKit/Core/Keychain.h"
#include "RunTask.h"
#include "TestEnvironment.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace ParvoxKit;

namespace {

// The status is the exit code, or -1 when parvox did not start or crashed, or -2 when it was
// killed for running too long.
struct Outcome {
    int status = -1;
    QString out;
    QString err;
};

void PrintTo(const Outcome& run, std::ostream* os)
{
    *os << "status " << run.status << "\nstdout: " << run.out.toStdString() << "\nstderr: " << run.err.toStdString();
}

// Runs parvox to its end with input on its standard input. Waiting goes through waitUntil rather
// than a blocking wait, so a FakeHttpServer living in this process can answer meanwhile. The child
// inherits this process's environment, so a test must call home.setEnv before the run it is meant
// for.
Outcome parvox(const QStringList& arguments, const QByteArray& input = {}, int timeoutMs = 20000)
{
    QProcess process;
    process.start(QStringLiteral(PARVOX_CLI_EXECUTABLE), arguments);
    if (!process.waitForStarted())
        return {};
    process.write(input);
    // Gives the child an end of file, without which a command reading "-" would wait for more.
    process.closeWriteChannel();
    if (!ParvoxTest::waitUntil([&] { return process.state() == QProcess::NotRunning; }, timeoutMs)) {
        process.kill();
        process.waitForFinished();
        // -2 is kept apart from -1 so that a run that hangs on endless input can be told from a
        // crash.
        return {-2, {}, QStringLiteral("still running after %1 ms").arg(timeoutMs)};
    }
    // The exit code means nothing after a crash, hence -1 in that case.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

const QString pushKey = QStringLiteral("9SUmH4vL4Dsj0UtriW0eKonIKLEUvCkDaGEaiTULNmg=");

// Sealed as the server seals an alert: AES-256-GCM, base64url of nonce, ciphertext and tag.
// dashFirst: a nonce whose first six bits make the payload start with "-", as one in 64 do.
QString seal(const QJsonObject& object, bool dashFirst = false)
{
    // With "node -e", process.argv[1] is the first argument after the script: here the JSON, then
    // the key, then "dash" or an empty string. In base64url "-" is value 62, binary 111110. 0xf8
    // is 11111000, so it sets those six bits, and "nonce[0] & 3" keeps the two low bits random.
    const char* script = R"(
        const crypto = require('node:crypto');
        const key = Buffer.from(process.argv[2], 'base64'), nonce = crypto.randomBytes(12);
        if (process.argv[3] === 'dash') nonce[0] = 0xf8 | (nonce[0] & 3);
        const cipher = crypto.createCipheriv('aes-256-gcm', key, nonce);
        const sealed = Buffer.concat([cipher.update(process.argv[1], 'utf8'), cipher.final()]);
        process.stdout.write(Buffer.concat([nonce, sealed, cipher.getAuthTag()]).toString('base64url'));
    )";
    QProcess node;
    node.start(QStringLiteral(PARVOX_NODE_EXECUTABLE), {QStringLiteral("-e"), QString::fromLatin1(script),
                                                      QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)), pushKey,
                                                      dashFirst ? QStringLiteral("dash") : QString()});
    // A failed run of node gives an empty payload, which the tests then see as an unexpected
    // result from parvox or a failed assertion.
    if (!node.waitForFinished(ParvoxTest::scaledMs(20000)) || node.exitCode() != 0)
        return {};
    return QString::fromLatin1(node.readAllStandardOutput());
}

// The push key is removed on both sides of each test: before, so that a key left by an interrupted
// run is not picked up, and after, so that the next test starts without one. Tests that open
// payloads save the key themselves.
class HostileInput : public ::testing::Test {
protected:
    void SetUp() override { Keychain::remove(Keychain::pushKeyAccount); }
    void TearDown() override { Keychain::remove(Keychain::pushKeyAccount); }
    ParvoxTest::TempHome home;
};

} // namespace

TEST_F(HostileInput, AudioPastTheServersLimitOrNotARegularFileIsRefusedUnread)
{
    const QString huge = home.path() + "/huge.ogg";
    const QString over = home.path() + "/over.ogg";
    // One file far over the limit, 2 << 30 = 2147483648 bytes, and one over it by a single byte,
    // 3000001, which pins the boundary.
    for (const auto& [path, size] : {std::pair{huge, qint64(2) << 30}, std::pair{over, qint64(3'000'001)}}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(size)); // sparse: nothing on disk, all of it in memory if read
    }
    // /dev/zero has no length to compare with the limit and never ends, so it has to be refused
    // for its kind, with a message of its own.
    const struct {
        QString path;
        QString reason;
    } cases[] = {
        {huge, QStringLiteral("Le fichier audio « %1 » dépasse 3 Mo (3 000 000 octets), ce que le serveur accepte au plus "
                              "par message.\n").arg(huge)},
        {over, QStringLiteral("Le fichier audio « %1 » dépasse 3 Mo (3 000 000 octets), ce que le serveur accepte au plus "
                              "par message.\n").arg(over)},
        {QStringLiteral("/dev/zero"), QStringLiteral("« /dev/zero » n’est pas un fichier ordinaire : donnez un "
                                                     "enregistrement audio.\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // Half the default time: a client that tried to read /dev/zero to its end would be killed
        // and reported with status -2.
        const Outcome run = parvox({QStringLiteral("send"), QStringLiteral("--audio"), c.path}, {}, 10000);
        EXPECT_EQ(run.status, 1) << testing::PrintToString(run);
        EXPECT_EQ(run.err, c.reason);
    }
}

TEST_F(HostileInput, PushConfigureWithoutASecretStoreRefusesAndSaysWhy)
{
    // No session bus, so no Secret Service.
    home.setEnv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home.path() + "/no-bus").toUtf8());
    // The key goes in through "-", standard input, and not as an argument.
    const Outcome run = parvox({QStringLiteral("push"), QStringLiteral("configure"), QStringLiteral("https://relay.example"),
                            QStringLiteral("-")},
                           pushKey.toLatin1());
    EXPECT_EQ(run.status, 1) << testing::PrintToString(run);
    EXPECT_TRUE(run.err.startsWith(QStringLiteral("Aucun trousseau utilisable pour garder la clé de push : rien n’a été "
                                                  "enregistré.")))
        << run.err.toStdString();
    EXPECT_EQ(run.out, QString());
    // The relay address is not a secret and could have been stored alone; a refusal must leave it
    // out as well.
    EXPECT_FALSE(parvox({QStringLiteral("settings")}).out.contains(QStringLiteral("relay.example")))
        << "nothing half-stored";

    // Paired with the token in a file, the push key the Mac hands over has nowhere to stay either.
    ParvoxTest::FakeHttpServer mac;
    ASSERT_TRUE(mac.listen());
    mac.route("POST", "/v1/pair",
              ParvoxTest::FakeResponse::json(200, R"({"deviceId":"dev-1","token":"tok","push":{"url":"https://relay.example","key":")"
                                                      + pushKey.toLatin1() + R"("}})"));
    QUrlQuery query;
    // Encoded before it is added: QUrlQuery keeps existing percent sequences, so the "://" of the
    // address travels as %3A%2F%2F inside the value.
    query.addQueryItem(QStringLiteral("u"), QString::fromLatin1(QUrl::toPercentEncoding(mac.url().toString())));
    query.addQueryItem(QStringLiteral("s"), QStringLiteral("pairing-secret"));
    const Outcome paired = parvox({QStringLiteral("pair"), QStringLiteral("--insecure-storage"),
                                   QStringLiteral("parvox://pair?") + query.toString(QUrl::FullyEncoded)});
    // Losing the push key does not fail the pairing: the token has its file, so the run ends with
    // 0 and reports the key as not kept.
    EXPECT_EQ(paired.status, 0) << testing::PrintToString(paired);
    EXPECT_FALSE(paired.out.contains(QStringLiteral("relais configuré"))) << paired.out.toStdString();
    EXPECT_TRUE(paired.out.contains(QStringLiteral("la clé de push n’a pas pu être gardée"))) << paired.out.toStdString();
}

TEST_F(HostileInput, APayloadThatStartsWithADashIsOpenedNotTakenForAnOption)
{
    Keychain::save(pushKey, Keychain::pushKeyAccount);
    const QString payload = seal({{"title", "Lead"}, {"body", "Bonjour"}}, true);
    // Checks the premise: without a leading dash, the run below would prove nothing about option
    // parsing.
    ASSERT_TRUE(payload.startsWith(u'-')) << payload.toStdString();
    const Outcome opened = parvox({QStringLiteral("push"), QStringLiteral("open"), payload});
    EXPECT_EQ(opened.status, 0) << testing::PrintToString(opened);
    EXPECT_EQ(QJsonDocument::fromJson(opened.out.toUtf8()).object().value("body").toString(), QStringLiteral("Bonjour"));
}

TEST_F(HostileInput, PushOpenEscapesBidirectionalControlsAndRefusesFieldsOfTheWrongType)
{
    Keychain::save(pushKey, Keychain::pushKeyAccount);
    // Makes sure the key is in the store, so that the refusals below come from the payloads and
    // not from a missing key.
    ASSERT_EQ(Keychain::load(Keychain::pushKeyAccount), pushKey);

    // The body holds U+202E, which reverses the display order of what follows, and an escape
    // sequence that clears a terminal.
    const Outcome opened = parvox({QStringLiteral("push"), QStringLiteral("open"),
                               seal({{"title", "Lead"}, {"body", QStringLiteral("facture\u202Egnp.exe \x1b[2J")}})});
    EXPECT_EQ(opened.status, 0) << testing::PrintToString(opened);
    EXPECT_FALSE(opened.out.contains(QChar(0x202e))) << opened.out.toStdString();
    EXPECT_FALSE(opened.out.contains(QChar(0x1b)));
    // Still the JSON of what was sealed.
    EXPECT_EQ(QJsonDocument::fromJson(opened.out.toUtf8()).object().value("body").toString(),
              QStringLiteral("facture\u202Egnp.exe \x1b[2J"));

    // Each of these is sealed with the right key, so it decrypts and fails on one field's type: a
    // number as body, an object as title, a boolean as channelId. Nothing may reach standard
    // output, not even the fields that are well formed.
    for (const QJsonObject& wrong : {QJsonObject{{"title", "Lead"}, {"body", 3}},
                                     QJsonObject{{"title", QJsonObject{}}, {"body", "ok"}},
                                     QJsonObject{{"body", "ok"}, {"channelId", true}}}) {
        SCOPED_TRACE(QJsonDocument(wrong).toJson(QJsonDocument::Compact).toStdString());
        const Outcome refused = parvox({QStringLiteral("push"), QStringLiteral("open"), seal(wrong)});
        EXPECT_EQ(refused.status, 1) << testing::PrintToString(refused);
        EXPECT_TRUE(refused.err.startsWith(QStringLiteral("Notification refusée : son champ « "))) << refused.err.toStdString();
        EXPECT_EQ(refused.out, QString());
    }
}
