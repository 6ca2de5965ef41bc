// parvox-talk --push on a private session bus beside a Secret Service (with-keyring.sh): a
// payload sealed with the device's push key by the server's own sealer is opened and handed to
// org.freedesktop.Notifications, here a fake on the same bus that records each Notify; a payload
// that does not open gives the French error and no notification.

#include "../kit-secure/QtPrinters.h"
#include "PushNotifier.h"
#include "RunTask.h"
#include "TestEnvironment.h"

#include "ParvoxKit/Core/Brand.h"
#include "ParvoxKit/Core/ClientIdentity.h"
#include "ParvoxKit/Core/Keychain.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <gtest/gtest.h>

using namespace ParvoxKit;

namespace {

// The desktop's notification service, as far as parvox-talk uses it.
class FakeNotifications : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call {
        QString app;
        uint replaces;
        QString icon, summary, body;
        QStringList actions;
        QVariantMap hints;
        int timeout;
    };
    QList<Call> calls;
    bool refuse = false; // as a service that has gone or cannot show anything
    QStringList capabilities{QStringLiteral("body")};

public slots:
    QStringList GetCapabilities() { return capabilities; }

    uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap& hints, int timeout)
    {
        if (refuse) {
            sendErrorReply(QDBusError::ServiceUnknown, QStringLiteral("no notification service"));
            return 0;
        }
        calls.append({app, replaces, icon, summary, body, actions, hints, timeout});
        return uint(calls.size());
    }
};

QString randomKey()
{
    QByteArray key(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(key.data()), key.size() / 4);
    return QString::fromLatin1(key.toBase64());
}

// Sealed by server/src/push.ts itself, as the server seals what it sends through the relay.
QString seal(const QJsonObject& object, const QString& key)
{
    const char* script = R"(
        const { pathToFileURL } = await import('node:url');
        const { seal } = await import(pathToFileURL(process.argv[1]).href);
        process.stdout.write(seal(JSON.parse(process.argv[2]), process.argv[3]));
    )";
    QProcess node;
    node.start(QStringLiteral(PARVOX_NODE_EXECUTABLE),
               {QStringLiteral("--disable-warning=ExperimentalWarning"), QStringLiteral("--input-type=module"),
                QStringLiteral("-e"), QString::fromLatin1(script),
                qEnvironmentVariable("PARVOX_SOURCE_DIR") + QStringLiteral("/server/src/push.ts"),
                QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)), key});
    if (!node.waitForFinished(ParvoxTest::scaledMs(20000)) || node.exitCode() != 0)
        return {};
    return QString::fromLatin1(node.readAllStandardOutput());
}

struct PushRun {
    int exitCode = -1;
    QString error;
};

// parvox-talk --push payload, to its end, the event loop turning meanwhile so the fake answers.
PushRun push(const QString& payload)
{
    QProcess talk;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    talk.setProcessEnvironment(env);
    talk.start(qEnvironmentVariable("PARVOX_BUILD_DIR") + QStringLiteral("/bin/parvox-talk"),
               {QStringLiteral("--push"), payload});
    if (!talk.waitForStarted() || !ParvoxTest::waitUntil([&] { return talk.state() == QProcess::NotRunning; }, 30000)) {
        talk.kill();
        talk.waitForFinished();
        return {};
    }
    return {talk.exitStatus() == QProcess::NormalExit ? talk.exitCode() : -1,
            QString::fromUtf8(talk.readAllStandardError()).trimmed()};
}

} // namespace

TEST(PushNotifier, ShowsWhatOpensWithThePushKeyAndNothingElse)
{
    ParvoxTest::TempHome home;
    ClientIdentity::name(ClientIdentity::parvoxTalk); // the key where parvox-talk keeps its own
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected());
    FakeNotifications notifications;
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &notifications,
                                   QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.Notifications")));

    const QString key = randomKey();
    Keychain::save(key, Keychain::pushKeyAccount);
    ASSERT_EQ(Keychain::load(Keychain::pushKeyAccount), key);

    // A payload that does not open: the French error, and no Notify (the app quits only once
    // the service has answered one, so it would be in by its exit).
    const QString sealed = seal({{"title", "Lead Dev"}, {"body", "Réponse prête"}}, key);
    ASSERT_FALSE(sealed.isEmpty());
    QByteArray box = QByteArray::fromBase64(sealed.toLatin1(), QByteArray::Base64UrlEncoding);
    box[14] = char(box[14] ^ 0x01);
    const QString altered = QString::fromLatin1(box.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    for (const QString& bad : {seal({{"title", "Lead Dev"}, {"body", "Autre clé"}}, randomKey()), altered,
                               QStringLiteral("pas un contenu scellé")}) {
        SCOPED_TRACE(bad.toStdString());
        const PushRun run = push(bad);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.error, PushNotifier::unreadableText());
    }
    EXPECT_TRUE(notifications.calls.isEmpty());

    struct Case {
        QJsonObject payload;
        QString summary, body;
    };
    const QList<Case> cases = {
        {{{"title", "Lead Dev"}, {"body", "C’est déployé « en prod » …"}, {"n", 3}}, "Lead Dev",
         "C’est déployé « en prod » …"},
        {{{"text", "Les tests passent."}}, Brand::defaultName(), "Les tests passent."}, // no title: the brand's name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        const qsizetype before = notifications.calls.size();
        const PushRun run = push(seal(c.payload, key));
        EXPECT_EQ(run.exitCode, 0) << run.error.toStdString();
        EXPECT_TRUE(run.error.isEmpty());
        // It quits once the service has answered, so the call is in by now.
        ASSERT_EQ(notifications.calls.size(), before + 1);
        const FakeNotifications::Call& call = notifications.calls.last();
        EXPECT_EQ(call.app, "parvox-talk");
        EXPECT_EQ(call.replaces, 0u);
        EXPECT_EQ(call.summary, c.summary);
        EXPECT_EQ(call.body, c.body);
        EXPECT_TRUE(call.actions.isEmpty());
        EXPECT_EQ(call.hints.value("desktop-entry").toString(), "org.parvox.ParvoxTalk");
        EXPECT_EQ(call.timeout, -1);
    }

    // Muted, as the app last heard from the Mac: no alert, and no error either; a mute whose end
    // has passed lets them through again.
    QSettings talkSettings(QStringLiteral("parvox-lead"), QStringLiteral("parvox-talk"));
    talkSettings.setValue(QStringLiteral("muted"), true);
    talkSettings.sync();
    const qsizetype shown = notifications.calls.size();
    const PushRun muted = push(seal(QJsonObject{{"body", "Chut"}}, key));
    EXPECT_EQ(muted.exitCode, 0) << muted.error.toStdString();
    EXPECT_TRUE(muted.error.isEmpty());
    EXPECT_EQ(notifications.calls.size(), shown);
    talkSettings.setValue(QStringLiteral("mutedUntil"), QStringLiteral("2020-01-01T00:00:00.000Z"));
    talkSettings.sync();
    EXPECT_EQ(push(seal(QJsonObject{{"body", "Sourdine finie"}}, key)).exitCode, 0);
    ASSERT_EQ(notifications.calls.size(), shown + 1);
    EXPECT_EQ(notifications.calls.last().body, "Sourdine finie");

    // A service that refuses: the user is told it was not shown.
    notifications.refuse = true;
    const PushRun unserved = push(seal(QJsonObject{{"body", "Personne pour l’afficher"}}, key));
    EXPECT_EQ(unserved.exitCode, 1);
    EXPECT_EQ(unserved.error, PushNotifier::noServiceText());
    Keychain::remove(Keychain::pushKeyAccount);
}

// A body sealed with the right key is still text from elsewhere: links, an image, an escape and a
// bidirectional override reach the desktop as plain text, escaped where the service reads markup;
// a payload whose fields have the wrong type is refused.
TEST(PushNotifier, SendsTheBodyAsPlainTextAndRefusesFieldsOfTheWrongType)
{
    ParvoxTest::TempHome home;
    ClientIdentity::name(ClientIdentity::parvoxTalk);
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected());
    FakeNotifications notifications;
    notifications.capabilities = {QStringLiteral("body"), QStringLiteral("body-markup"), QStringLiteral("body-hyperlinks")};
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &notifications,
                                   QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.Notifications")));
    const QString key = randomKey();
    Keychain::save(key, Keychain::pushKeyAccount);

    const QString hostile = QStringLiteral("<a href=\"https://x.invalid\">ici</a> <img src=\"file:///etc/passwd\"/> "
                                           "\x1b[31mrouge & \u202Etxt.exe\nfin");
    const PushRun run = push(seal({{"title", QStringLiteral("Lead\u202EDev")}, {"body", hostile}}, key));
    EXPECT_EQ(run.exitCode, 0) << run.error.toStdString();
    ASSERT_EQ(notifications.calls.size(), 1);
    EXPECT_EQ(notifications.calls[0].body,
              QStringLiteral("&lt;a href=&quot;https://x.invalid&quot;&gt;ici&lt;/a&gt; &lt;img src=&quot;file:///etc/passwd&quot;/&gt; "
                             "\uFFFD[31mrouge &amp; \uFFFDtxt.exe\nfin"));
    EXPECT_EQ(notifications.calls[0].summary, QStringLiteral("Lead\uFFFDDev"));

    for (const QJsonObject& wrong : {QJsonObject{{"title", "Lead Dev"}, {"body", 42}},
                                     QJsonObject{{"title", QJsonArray{"Lead"}}, {"body", "ok"}},
                                     QJsonObject{{"body", "ok"}, {"messageId", QJsonObject{}}}}) {
        SCOPED_TRACE(QJsonDocument(wrong).toJson(QJsonDocument::Compact).toStdString());
        const PushRun refused = push(seal(wrong, key));
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_EQ(refused.error, PushNotifier::refusedText());
    }
    EXPECT_EQ(notifications.calls.size(), 1);
    Keychain::remove(Keychain::pushKeyAccount);
}

#include "PushNotifierTest.moc"
