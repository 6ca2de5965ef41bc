/*
 * Pairs this device with a Mac, forgets the pairing, and shows what is stored. Pairing checks the
 * input and the place for the token, spends the code or secret, keeps the token, and only then
 * writes the server and names to QSettings. The token goes to the keychain or to a file, the push
 * key to the keychain, the rest to QSettings; unpairing clears all three. The other two commands
 * work on local data alone and never call the Mac.
 */
#include "Commands.h"

#include "Console.h"
#include "DeviceToken.h"
#include "SecretInput.h"
#include "TerminalText.h"

#include "ParvoxKit/Core/Channels.h"
#include "ParvoxKit/Core/Keychain.h"
#include "ParvoxKit/Core/Pairing.h"
#include "ParvoxKit/Core/ParvoxAPI.h"
#include "ParvoxKit/Core/ParvoxError.h"
#include "ParvoxKit/Core/PushRelay.h"

#include <QFile>
#include <QJsonObject>
#include <QSettings>
#include <QSysInfo>

namespace ParvoxCli {

using namespace ParvoxKit;

namespace {

// A missing text becomes an explicit JSON null, so the key stays in the output.
QJsonValue optionalJson(const std::optional<QString>& text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

QString noSecretStoreMessage()
{
    return QStringLiteral("Aucun trousseau utilisable pour garder le jeton de l’appareil : le code d’appairage n’a pas "
                          "été utilisé. Installez un Secret Service (paquet gnome-keyring, ou KeePassXC avec son "
                          "intégration Secret Service), ouvrez votre session avec lui et déverrouillez-le, puis "
                          "relancez ; ou relancez avec --insecure-storage pour garder le jeton dans un fichier "
                          "lisible de vous seul.");
}

} // namespace

QCoro::Task<> pair(Invocation invocation)
{
    QUrl server;
    // Exactly one of code and secret is set by the time the Mac is called: the secret from a link,
    // the code from --code.
    std::optional<QString> code;
    std::optional<QString> secret;
    std::optional<QString> linkMacName;
    if (!invocation.arguments.isEmpty()) {
        // --code or --server next to a link is refused, so there is never a doubt about which
        // server is meant.
        if (invocation.has(QStringLiteral("code")) || invocation.has(QStringLiteral("server")))
            throw UsageError(QStringLiteral("Donnez soit un lien, soit --code et --server, pas les deux."));
        // "-": the link and its secret come on standard input, out of other users' sight.
        const QString text = secretArgument(invocation.arguments.first(), QStringLiteral("le lien d’appairage"));
        const std::optional<Pairing::Link> link = Pairing::parse(text);
        if (!link)
            throw ParvoxError(QStringLiteral("Lien d’appairage invalide."));
        server = link->server;
        secret = link->secret;
        linkMacName = link->macName;
    } else {
        // Both are needed: a code says nothing about the server it belongs to.
        if (!invocation.has(QStringLiteral("code")) || !invocation.has(QStringLiteral("server")))
            throw UsageError(QStringLiteral("Donnez un lien d’appairage, ou --code et --server."));
        const std::optional<QUrl> typed = Pairing::serverURL(invocation.option(QStringLiteral("server")));
        if (!typed)
            throw ParvoxError(QStringLiteral("Adresse du serveur invalide : « %1 ».").arg(shown(invocation.option(QStringLiteral("server")))));
        server = *typed;
        // Trimmed first, so a code made of spaces alone is caught as empty before the Mac is
        // called.
        code = invocation.option(QStringLiteral("code")).trimmed();
        if (code->isEmpty())
            throw ParvoxError(QStringLiteral("Le code d’appairage est vide."));
    }
    // The name and platform sent to the Mac fall back to "parvox sur" with this machine's host
    // name, and to "linux".
    const QString name = invocation.has(QStringLiteral("name")) ? invocation.option(QStringLiteral("name"))
                                                                 : QStringLiteral("parvox sur %1").arg(QSysInfo::machineHostName());
    const QString platform = invocation.has(QStringLiteral("platform")) ? invocation.option(QStringLiteral("platform"))
                                                                         : QStringLiteral("linux");

    // Checked before the code is spent: a token nobody can keep would leave a device on the Mac
    // that no client can use.
    const bool inFile = invocation.has(QStringLiteral("insecure-storage"));
    if (!inFile && !Keychain::isUsable())
        throw ParvoxError(noSecretStoreMessage());

    // From here the Mac has accepted the device. A later failure can't undo that, which is why the
    // messages below say that the pairing was accepted.
    const ParvoxAPI::Paired paired = co_await ParvoxAPI(server).pair(code, secret, name, platform);

    if (inFile) {
        Keychain::remove(Keychain::tokenAccount); // the file is the one place from now on
        // A failure throws before Pairing::save(), so the new server is not stored without its
        // token.
        if (!DeviceToken::saveToFile(paired.token))
            throw ParvoxError(QStringLiteral("Le Mac a accepté l’appairage, mais le jeton n’a pas pu être écrit dans « %1 ».")
                                  .arg(DeviceToken::filePath()));
    } else {
        Keychain::save(paired.token, Keychain::tokenAccount);
        // The save is checked by reading the token back; an empty result differs from any token
        // and so counts as a failure too.
        if (Keychain::load(Keychain::tokenAccount) != paired.token)
            throw ParvoxError(QStringLiteral("Le Mac a accepté l’appairage, mais le jeton n’a pas pu être enregistré dans le "
                                         "trousseau (Secret Service verrouillé entre-temps ?). Déverrouillez le trousseau "
                                         "puis appairez de nouveau."));
        // DeviceToken::load() reads the file before the keychain, so a file left by an earlier
        // pairing would hide the new token.
        QFile::remove(DeviceToken::filePath());
    }
    // The name in the Mac's answer wins over the one in the link, which is used only when the
    // answer has none.
    const std::optional<QString> macName = paired.macName ? paired.macName : linkMacName;
    QSettings settings;
    Pairing::save(settings, server, paired.agentName, macName);
    // Without a secret store (--insecure-storage) the push key has nowhere to stay: say so
    // rather than call the relay configured.
    bool pushKept = false;
    if (paired.push) {
        PushRelay::configure(settings, paired.push->url, paired.push->key);
        // Read back like the token. pushKept stays false both when the Mac sent no push settings
        // and when the key was not kept; the text output below tells the two apart, the JSON gives
        // false for both.
        pushKept = Keychain::load(Keychain::pushKeyAccount) == paired.push->key;
    }

    if (invocation.json) {
        QJsonObject result{{"deviceId", paired.deviceId},
                           {"server", server.toString()},
                           {"agentName", Pairing::agentName(settings)},
                           {"macName", optionalJson(macName)},
                           {"push", pushKept}};
        if (inFile)
            result.insert(QStringLiteral("tokenFile"), DeviceToken::filePath());
        Console::outJson(result);
        co_return;
    }
    // A name that is present but empty is treated like a missing one, to avoid printing empty
    // quotes.
    Console::out(macName && !macName->isEmpty()
                     ? QStringLiteral("Appairé avec « %1 » (appareil %2).").arg(shown(*macName), shown(paired.deviceId))
                     : QStringLiteral("Appairé (appareil %1).").arg(shown(paired.deviceId)));
    Console::out(QStringLiteral("Agent : %1").arg(shown(Pairing::agentName(settings))));
    if (pushKept)
        Console::out(QStringLiteral("Notifications : relais configuré."));
    else if (paired.push)
        Console::out(QStringLiteral("Notifications : la clé de push n’a pas pu être gardée faute de trousseau ; les "
                                    "notifications de ce Mac ne pourront pas être ouvertes ici."));
    if (inFile)
        Console::out(QStringLiteral("Jeton de l’appareil gardé hors trousseau, dans le fichier %1 (mode 0600, lisible de "
                                    "vous seul).").arg(DeviceToken::filePath()));
}

QCoro::Task<> unpair(Invocation invocation)
{
    // Nothing here needs the network, so it also works when the Mac can't be reached.
    DeviceToken::forget();
    Keychain::remove(Keychain::pushKeyAccount);
    Keychain::remove(Keychain::pushRegistrationAccount);
    QSettings stored;
    // The channel list and selection go as well: they belong to the old Mac, and knownChannels()
    // fetches only when the stored list is empty.
    for (QLatin1String key : {Pairing::serverKey, Pairing::agentNameKey, Pairing::macNameKey, Channels::listKey,
                              Channels::selectedKey, PushRelay::urlKey})
        stored.remove(key);
    co_return Console::result(invocation.json, QJsonObject{{"unpaired", true}},
                              QStringLiteral("Appairage oublié sur cet appareil. Le Mac garde l’appareil dans sa liste "
                                             "jusqu’à ce que vous le révoquiez."));
}

QCoro::Task<> settings(Invocation invocation)
{
    const QSettings store;
    const std::optional<QUrl> server = Pairing::server(store);
    const std::optional<QString> macName = Pairing::macName(store);
    const std::optional<ParvoxChannel> channel = Channels::current(store);
    const std::optional<QUrl> pushUrl = PushRelay::url(store);
    const bool registered = PushRelay::registration().has_value();
    // For the token and the push key only their presence is kept, so neither value reaches the
    // output.
    const bool hasToken = DeviceToken::load().has_value();
    // Tells the file from the keychain only when there is a token at all; otherwise both outputs
    // report it as absent.
    const bool tokenInFile = hasToken && DeviceToken::isInFile();
    const bool hasPushKey = Keychain::load(Keychain::pushKeyAccount).has_value();

    if (invocation.json) {
        // Every key is always there, with null for a missing value, so a script can tell "not set"
        // from a misspelt key.
        Console::outJson(QJsonObject{
            {"server", server ? QJsonValue(server->toString()) : QJsonValue()},
            {"agentName", Pairing::agentName(store)},
            {"macName", optionalJson(macName)},
            {"channel", channel ? QJsonValue(channel->toJson()) : QJsonValue()},
            {"pushUrl", pushUrl ? QJsonValue(pushUrl->toString()) : QJsonValue()},
            {"pushKey", hasPushKey},
            {"pushRegistered", registered},
            {"deviceToken", hasToken},
            {"tokenFile", tokenInFile ? QJsonValue(DeviceToken::filePath()) : QJsonValue()}});
        co_return;
    }
    const QString none = QStringLiteral("aucun");
    Console::out(QStringLiteral("Serveur : %1").arg(server ? shown(server->toString()) : none));
    Console::out(QStringLiteral("Agent : %1").arg(shown(Pairing::agentName(store))));
    Console::out(QStringLiteral("Mac : %1").arg(macName ? shown(*macName) : none));
    Console::out(QStringLiteral("Canal : %1").arg(channel ? QStringLiteral("%1 (%2)").arg(shown(channel->name), shown(channel->id)) : none));
    Console::out(QStringLiteral("Relais de push : %1").arg(pushUrl ? shown(pushUrl->toString()) : QStringLiteral("non configuré")));
    Console::out(QStringLiteral("Clé de push : %1").arg(hasPushKey ? QStringLiteral("enregistrée") : QStringLiteral("absente")));
    Console::out(QStringLiteral("Inscription au relais : %1").arg(registered ? QStringLiteral("oui") : QStringLiteral("non")));
    // Three cases in order: in the file, with its path; in the keychain; or none.
    Console::out(QStringLiteral("Jeton de l’appareil : %1")
                     .arg(tokenInFile ? QStringLiteral("dans le fichier %1 (hors trousseau)").arg(DeviceToken::filePath())
                          : hasToken  ? QStringLiteral("enregistré")
                                      : QStringLiteral("absent")));
}

} // namespace ParvoxCli
