#include "Commands.h"

#include "Console.h"
#include "PairedApi.h"
#include "SecretInput.h"
#include "TerminalText.h"

#include "ParvoxKit/Core/Keychain.h"
#include "ParvoxKit/Core/PushAlert.h"
#include "ParvoxKit/Core/ParvoxError.h"
#include "ParvoxKit/Core/PushRelay.h"

#include <QJsonObject>
#include <QSettings>

namespace ParvoxCli {

using namespace ParvoxKit;

namespace {

bool isAesKey(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    const auto key = QByteArray::fromBase64Encoding(bytes, QByteArray::AbortOnBase64DecodingErrors);
    const qsizetype length = key.decoded.size();
    return bytes.size() % 4 == 0 && key && (length == 16 || length == 24 || length == 32);
}

QString noSecretStoreForPushMessage()
{
    return QStringLiteral("Aucun trousseau utilisable pour garder la clé de push : rien n’a été enregistré. Installez un "
                          "Secret Service (paquet gnome-keyring, ou KeePassXC avec son intégration Secret Service), "
                          "ouvrez votre session avec lui et déverrouillez-le, puis relancez.");
}

} // namespace

QCoro::Task<> pushConfigure(Invocation invocation)
{
    const QString url = invocation.arguments[0];
    // "-" keeps the key off the command line, where other local users could read it.
    const QString key = secretArgument(invocation.arguments[1], QStringLiteral("la clé de push"));
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || (parsed.scheme() != QLatin1String("https") && parsed.scheme() != QLatin1String("http"))
        || parsed.host().isEmpty())
        throw ParvoxError(QStringLiteral("Adresse du relais invalide : « %1 ».").arg(shown(url)));
    if (!isAesKey(key))
        throw ParvoxError(QStringLiteral("Clé de push invalide : il faut le base64 standard d’une clé AES de 16, 24 ou 32 octets."));
    // Like pairing: a key nobody keeps would leave a relay no notification can be opened from.
    if (!Keychain::isUsable())
        throw ParvoxError(noSecretStoreForPushMessage());
    QSettings settings;
    PushRelay::configure(settings, url, key);
    if (Keychain::load(Keychain::pushKeyAccount) != key)
        throw ParvoxError(QStringLiteral("La clé de push n’a pas pu être enregistrée dans le trousseau (Secret Service "
                                         "verrouillé entre-temps ?) : déverrouillez-le puis relancez « parvox push configure »."));
    co_return Console::result(invocation.json, QJsonObject{{"pushUrl", url}},
                              QStringLiteral("Relais de push configuré : %1").arg(shown(url)));
}

QCoro::Task<> pushSync(Invocation invocation)
{
    if (!invocation.has(QStringLiteral("platform")))
        throw UsageError(QStringLiteral("« push sync » demande --platform <plateforme>."));
    // A token comes from its file ("-": standard input) or, visibly, from the command line.
    const auto token = [&](const QString& name, const QString& what) -> std::optional<QString> {
        const QString file = name + QStringLiteral("-file");
        if (invocation.has(name) && invocation.has(file))
            throw UsageError(QStringLiteral("Donnez --%1 ou --%2, pas les deux.").arg(name, file), invocation.command);
        if (invocation.has(file))
            return readSecret(invocation.option(file), what);
        return invocation.has(name) ? std::optional(invocation.option(name)) : std::nullopt;
    };
    if (invocation.option(QStringLiteral("ptt-file")) == u'-' && invocation.option(QStringLiteral("alert-file")) == u'-')
        throw UsageError(QStringLiteral("Un seul jeton peut venir de l’entrée standard."), invocation.command);
    const std::optional<QString> ptt = token(QStringLiteral("ptt"), QStringLiteral("le jeton push-to-talk"));
    const std::optional<QString> alert = token(QStringLiteral("alert"), QStringLiteral("le jeton d’alerte"));

    const QSettings settings;
    if (!PushRelay::url(settings))
        throw ParvoxError(QStringLiteral("Relais de push non configuré : lancez « parvox push configure » ou appairez "
                                     "avec un Mac qui en fournit un."));
    // Checked first: a registration the Mac never hears of is of no use.
    const ParvoxAPI api = pairedApi();
    const std::optional<PushRelay::Registration> created =
        co_await PushRelay::sync(SettingsFile::of(settings), invocation.option(QStringLiteral("platform")), ptt, alert);
    if (created) {
        try {
            co_await api.setPushRegistration(*created);
        } catch (const ParvoxError& error) {
            // Later syncs only update a stored registration and would never hand it over:
            // forget it so that the next one creates a registration the Mac does receive.
            Keychain::remove(Keychain::pushRegistrationAccount);
            throw ParvoxError(QStringLiteral("Inscription créée auprès du relais mais non transmise au Mac : %1 "
                                         "Relancez « parvox push sync ».").arg(error.message), error.status);
        }
    }
    if (invocation.json) {
        QJsonObject result{{"created", created.has_value()}};
        if (created)
            result.insert(QStringLiteral("id"), created->id);
        co_return Console::outJson(result);
    }
    Console::out(created ? QStringLiteral("Inscription au relais créée et transmise au Mac.")
                         : QStringLiteral("Jetons envoyés au relais."));
}

QCoro::Task<> pushOpen(Invocation invocation)
{
    const std::optional<QString> key = Keychain::load(Keychain::pushKeyAccount);
    if (!key)
        throw ParvoxError(QStringLiteral("Aucune clé de push enregistrée : appairez ou lancez « parvox push configure »."));
    const QString payload = secretArgument(invocation.arguments.first(), QStringLiteral("le contenu"));
    const std::optional<QJsonObject> opened = PushRelay::open(payload, key);
    if (!opened)
        throw ParvoxError(QStringLiteral("Notification illisible : contenu altéré, autre clé, ou contenu qui n’est pas un "
                                     "objet JSON."));
    // Sealed with the right key is not enough to be shown: its fields must be what they claim.
    if (const std::optional<QString> wrong = PushAlert::wrongField(*opened))
        throw ParvoxError(QStringLiteral("Notification refusée : son champ « %1 » n’est pas un texte.").arg(*wrong));
    co_return Console::outJson(*opened); // a sealed payload is JSON, with or without --json
}

} // namespace ParvoxCli
