#include "Commands.h"

#include "ChannelChoice.h"
#include "Console.h"
#include "DeviceToken.h"
#include "Help.h"
#include "Invocation.h"
#include "MessageText.h"
#include "Say.h"
#include "SecretInput.h"
#include "TerminalText.h"

#include "ParvoxKit/Channels.h"
#include "ParvoxKit/DecodingError.h"
#include "ParvoxKit/Diag.h"
#include "ParvoxKit/Keychain.h"
#include "ParvoxKit/Pairing.h"
#include "ParvoxKit/ParvoxAPI.h"
#include "ParvoxKit/ParvoxError.h"
#include "ParvoxKit/PushRelay.h"
#include "ParvoxKit/TransportError.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSettings>
#include <QSysInfo>

namespace ParvoxCli {

using namespace ParvoxKit;

namespace {

ParvoxAPI pairedApi()
{
    const std::optional<QUrl> server = Pairing::server();
    const std::optional<QString> token = DeviceToken::load();
    if (!server || !token)
        throw ParvoxError(QStringLiteral("Aucun Mac appairé : lancez d’abord « parvox pair »."));
    return ParvoxAPI(server, token);
}

QJsonValue optionalJson(const std::optional<QString>& text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

QString dateText(const QDateTime& date)
{
    const QDateTime local = date.toLocalTime();
    if (local.date() == QDate::currentDate())
        return local.toString(QStringLiteral("HH:mm"));
    return local.toString(QStringLiteral("dd/MM/yyyy HH:mm"));
}

QString muteText(const ParvoxAPI::MuteState& state)
{
    if (!state.muted)
        return QStringLiteral("Sourdine désactivée.");
    if (const auto until = state.until())
        return QStringLiteral("Sourdine activée jusqu’à %1.").arg(dateText(*until));
    return QStringLiteral("Sourdine activée.");
}

void printMessages(const Invocation& invocation, const QList<ParvoxMessage>& messages)
{
    if (invocation.json) {
        for (const ParvoxMessage& message : messages)
            Console::outJson(message.toJson());
        return;
    }
    if (messages.isEmpty())
        return Console::out(QStringLiteral("Aucun message."));
    for (const ParvoxMessage& message : messages)
        Console::out(messageText(message));
}

void printMessage(const Invocation& invocation, const ParvoxMessage& message)
{
    if (invocation.json)
        return Console::outJson(message.toJson());
    Console::out(messageText(message));
}

// --- pairing and settings ---------------------------------------------------------------

QString noSecretStoreMessage()
{
    return QStringLiteral("Aucun trousseau utilisable pour garder le jeton de l’appareil : le code d’appairage n’a pas "
                          "été utilisé. Installez un Secret Service (paquet gnome-keyring, ou KeePassXC avec son "
                          "intégration Secret Service), ouvrez votre session avec lui et déverrouillez-le, puis "
                          "relancez ; ou relancez avec --insecure-storage pour garder le jeton dans un fichier "
                          "lisible de vous seul.");
}

QCoro::Task<> pair(Invocation invocation)
{
    QUrl server;
    std::optional<QString> code;
    std::optional<QString> secret;
    std::optional<QString> linkMacName;
    if (!invocation.arguments.isEmpty()) {
        if (invocation.has(QStringLiteral("code")) || invocation.has(QStringLiteral("server")))
            throw UsageError(QStringLiteral("Donnez soit un lien, soit --code et --server, pas les deux."));
        // "-": the link and its secret come on standard input, out of other users' sight.
        const QString text = invocation.arguments.first() == u'-'
            ? readSecret(QStringLiteral("-"), QStringLiteral("le lien d’appairage"))
            : invocation.arguments.first();
        const std::optional<Pairing::Link> link = Pairing::parse(text);
        if (!link)
            throw ParvoxError(QStringLiteral("Lien d’appairage invalide."));
        server = link->server;
        secret = link->secret;
        linkMacName = link->macName;
    } else {
        if (!invocation.has(QStringLiteral("code")) || !invocation.has(QStringLiteral("server")))
            throw UsageError(QStringLiteral("Donnez un lien d’appairage, ou --code et --server."));
        const std::optional<QUrl> typed = Pairing::serverURL(invocation.option(QStringLiteral("server")));
        if (!typed)
            throw ParvoxError(QStringLiteral("Adresse du serveur invalide : « %1 ».").arg(shown(invocation.option(QStringLiteral("server")))));
        server = *typed;
        code = invocation.option(QStringLiteral("code")).trimmed();
        if (code->isEmpty())
            throw ParvoxError(QStringLiteral("Le code d’appairage est vide."));
    }
    const QString name = invocation.has(QStringLiteral("name")) ? invocation.option(QStringLiteral("name"))
                                                                 : QSysInfo::machineHostName();
    const QString platform = invocation.has(QStringLiteral("platform")) ? invocation.option(QStringLiteral("platform"))
                                                                         : QStringLiteral("linux");

    // Checked before the code is spent: a token nobody can keep would leave a device on the Mac
    // that no client can use.
    const bool inFile = invocation.has(QStringLiteral("insecure-storage"));
    if (!inFile && !Keychain::isUsable())
        throw ParvoxError(noSecretStoreMessage());

    const ParvoxAPI::Paired paired = co_await ParvoxAPI(server).pair(code, secret, name, platform);

    if (inFile) {
        Keychain::remove(Keychain::tokenAccount); // the file is the one place from now on
        if (!DeviceToken::saveToFile(paired.token))
            throw ParvoxError(QStringLiteral("Le Mac a accepté l’appairage, mais le jeton n’a pas pu être écrit dans « %1 ».")
                                  .arg(DeviceToken::filePath()));
    } else {
        Keychain::save(paired.token, Keychain::tokenAccount);
        if (Keychain::load(Keychain::tokenAccount) != paired.token)
            throw ParvoxError(QStringLiteral("Le Mac a accepté l’appairage, mais le jeton n’a pas pu être enregistré dans le "
                                         "trousseau (Secret Service verrouillé entre-temps ?). Déverrouillez le trousseau "
                                         "puis appairez de nouveau."));
        QFile::remove(DeviceToken::filePath());
    }
    const std::optional<QString> macName = paired.macName ? paired.macName : linkMacName;
    Pairing::save(server, paired.agentName, macName);
    if (paired.push)
        PushRelay::configure(paired.push->url, paired.push->key);

    if (invocation.json) {
        QJsonObject result{{"deviceId", paired.deviceId},
                           {"server", server.toString()},
                           {"agentName", Pairing::agentName()},
                           {"macName", optionalJson(macName)},
                           {"push", paired.push.has_value()}};
        if (inFile)
            result.insert(QStringLiteral("tokenFile"), DeviceToken::filePath());
        Console::outJson(result);
        co_return;
    }
    Console::out(macName && !macName->isEmpty()
                     ? QStringLiteral("Appairé avec « %1 » (appareil %2).").arg(shown(*macName), shown(paired.deviceId))
                     : QStringLiteral("Appairé (appareil %1).").arg(shown(paired.deviceId)));
    Console::out(QStringLiteral("Agent : %1").arg(shown(Pairing::agentName())));
    if (paired.push)
        Console::out(QStringLiteral("Notifications : relais configuré."));
    if (inFile)
        Console::out(QStringLiteral("Jeton de l’appareil gardé hors trousseau, dans le fichier %1 (mode 0600, lisible de "
                                    "vous seul).").arg(DeviceToken::filePath()));
}

void unpair(const Invocation& invocation)
{
    DeviceToken::forget();
    Keychain::remove(Keychain::pushKeyAccount);
    Keychain::remove(Keychain::pushRegistrationAccount);
    QSettings settings;
    for (QLatin1String key : {Pairing::serverKey, Pairing::agentNameKey, Pairing::macNameKey, Channels::listKey,
                              Channels::selectedKey, PushRelay::urlKey})
        settings.remove(key);
    if (invocation.json)
        return Console::outJson(QJsonObject{{"unpaired", true}});
    Console::out(QStringLiteral("Appairage oublié sur cet appareil. Le Mac garde l’appareil dans sa liste jusqu’à ce "
                                "que vous le révoquiez."));
}

void settings(const Invocation& invocation)
{
    const std::optional<QUrl> server = Pairing::server();
    const std::optional<QString> macName = Pairing::macName();
    const std::optional<ParvoxChannel> channel = Channels::current();
    const std::optional<QUrl> pushUrl = PushRelay::url();
    const bool registered = PushRelay::registration().has_value();
    const bool hasToken = DeviceToken::load().has_value();
    const bool tokenInFile = hasToken && !Keychain::load(Keychain::tokenAccount) && DeviceToken::isInFile();
    const bool hasPushKey = Keychain::load(Keychain::pushKeyAccount).has_value();

    if (invocation.json) {
        Console::outJson(QJsonObject{
            {"server", server ? QJsonValue(server->toString()) : QJsonValue()},
            {"agentName", Pairing::agentName()},
            {"macName", optionalJson(macName)},
            {"channel", channel ? QJsonValue(channel->toJson()) : QJsonValue()},
            {"pushUrl", pushUrl ? QJsonValue(pushUrl->toString()) : QJsonValue()},
            {"pushKey", hasPushKey},
            {"pushRegistered", registered},
            {"deviceToken", hasToken},
            {"tokenFile", tokenInFile ? QJsonValue(DeviceToken::filePath()) : QJsonValue()}});
        return;
    }
    const QString none = QStringLiteral("aucun");
    Console::out(QStringLiteral("Serveur : %1").arg(server ? shown(server->toString()) : none));
    Console::out(QStringLiteral("Agent : %1").arg(shown(Pairing::agentName())));
    Console::out(QStringLiteral("Mac : %1").arg(macName ? shown(*macName) : none));
    Console::out(QStringLiteral("Canal : %1").arg(channel ? QStringLiteral("%1 (%2)").arg(shown(channel->name), shown(channel->id)) : none));
    Console::out(QStringLiteral("Relais de push : %1").arg(pushUrl ? shown(pushUrl->toString()) : QStringLiteral("non configuré")));
    Console::out(QStringLiteral("Clé de push : %1").arg(hasPushKey ? QStringLiteral("enregistrée") : QStringLiteral("absente")));
    Console::out(QStringLiteral("Inscription au relais : %1").arg(registered ? QStringLiteral("oui") : QStringLiteral("non")));
    Console::out(QStringLiteral("Jeton de l’appareil : %1")
                     .arg(tokenInFile ? QStringLiteral("dans le fichier %1 (hors trousseau)").arg(DeviceToken::filePath())
                          : hasToken  ? QStringLiteral("enregistré")
                                      : QStringLiteral("absent")));
}

// --- channels and messages --------------------------------------------------------------

void printChannels(const Invocation& invocation, const QList<ParvoxChannel>& channels)
{
    const std::optional<ParvoxChannel> current = Channels::current();
    if (invocation.json) {
        for (const ParvoxChannel& channel : channels) {
            QJsonObject object = channel.toJson();
            object.insert(QStringLiteral("current"), current && current->id == channel.id);
            Console::outJson(object);
        }
        return;
    }
    if (channels.isEmpty())
        return Console::out(QStringLiteral("Aucun canal."));
    for (const ParvoxChannel& channel : channels)
        Console::out(QStringLiteral("%1 %2 · %3")
                         .arg(current && current->id == channel.id ? QStringLiteral("*") : QStringLiteral(" "),
                              shown(channel.id), shown(channel.name)));
}

// Stores what the server lists now. Returns the current channel when the server no longer
// lists it: it is then no longer the current one.
std::optional<ParvoxChannel> keepChannels(const QList<ParvoxChannel>& list)
{
    const QVariant selected = QSettings().value(Channels::selectedKey);
    const std::optional<ParvoxChannel> before = selected.isValid() ? Channels::current() : std::nullopt;
    if (list.isEmpty()) {
        // An empty list is not stored by the kit; here it means there is nothing left to choose.
        QSettings settings;
        settings.remove(Channels::listKey);
        settings.remove(Channels::selectedKey);
    } else {
        Channels::save(list);
    }
    const bool gone = before && std::none_of(list.begin(), list.end(), [&](const ParvoxChannel& c) { return c.id == before->id; });
    return gone ? before : std::nullopt;
}

QString goneNotice(const ParvoxChannel& gone)
{
    const std::optional<ParvoxChannel> now = Channels::current();
    return now ? QStringLiteral("Le canal « %1 » n’existe plus sur le Mac ; canal courant : %2 (%3).")
                     .arg(shown(gone.name), shown(now->name), shown(now->id))
               : QStringLiteral("Le canal « %1 » n’existe plus sur le Mac ; plus de canal courant.").arg(shown(gone.name));
}

QCoro::Task<> channels(Invocation invocation)
{
    const QList<ParvoxChannel> list = co_await pairedApi().channels();
    const std::optional<ParvoxChannel> gone = keepChannels(list);
    if (gone && !invocation.json)
        Console::err(goneNotice(*gone));
    printChannels(invocation, list);
}

void selectChannel(const Invocation& invocation)
{
    const QList<ParvoxChannel> list = Channels::list();
    if (list.isEmpty())
        throw ParvoxError(QStringLiteral("Aucun canal connu : lancez d’abord « parvox channels »."));
    const QString wanted = invocation.arguments.first();
    std::optional<ParvoxChannel> chosen;
    const std::optional<ParvoxChannel> current = Channels::current();
    const std::optional<QString> currentId = current ? std::optional(current->id) : std::nullopt;
    if (wanted == QLatin1String("next")) {
        chosen = Channels::neighbor(currentId, 1);
    } else if (wanted == QLatin1String("previous")) {
        chosen = Channels::neighbor(currentId, -1);
    } else {
        chosen = chooseChannel(list, wanted);
    }
    if (!chosen)
        throw ParvoxError(QStringLiteral("Canal inconnu : « %1 » (ni un id ni un nom de la liste ; « parvox channels » "
                                         "la met à jour).").arg(shown(wanted)));
    Channels::select(chosen->id);
    if (invocation.json)
        return Console::outJson(chosen->toJson());
    Console::out(QStringLiteral("Canal courant : %1 (%2)").arg(shown(chosen->name), shown(chosen->id)));
}

QCoro::Task<> messages(Invocation invocation)
{
    printMessages(invocation, co_await pairedApi().messages());
}

QCoro::Task<> message(Invocation invocation)
{
    printMessage(invocation, co_await pairedApi().message(invocation.arguments.first()));
}

QCoro::Task<> send(Invocation invocation)
{
    std::optional<QString> text;
    if (!invocation.arguments.isEmpty())
        text = invocation.arguments.first();
    std::optional<QByteArray> audio;
    if (invocation.has(QStringLiteral("audio"))) {
        const QString path = invocation.option(QStringLiteral("audio"));
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw ParvoxError(QStringLiteral("Impossible de lire le fichier audio « %1 » : %2").arg(shown(path), file.errorString()));
        audio = file.readAll();
    }
    if (!text && !audio)
        throw UsageError(QStringLiteral("Donnez un texte, un fichier audio (--audio) ou les deux."));
    std::optional<QString> channelId;
    std::optional<ParvoxChannel> current;
    if (invocation.has(QStringLiteral("channel"))) {
        // A name or id of the known list; anything else goes as an id for the server to judge.
        const QString wanted = invocation.option(QStringLiteral("channel"));
        const std::optional<ParvoxChannel> chosen = chooseChannel(Channels::list(), wanted);
        channelId = chosen ? chosen->id : wanted;
    } else if ((current = Channels::current())) {
        channelId = current->id;
    }

    const ParvoxAPI api = pairedApi();
    std::optional<ParvoxMessage> sent;
    std::optional<ParvoxError> refused;
    try {
        sent = co_await api.sendMessage(text, audio, channelId);
    } catch (const ParvoxError& error) {
        refused = error;
    }
    if (sent)
        co_return printMessage(invocation, *sent);
    // The current channel may have gone from the server since the list was fetched.
    if (current && refused->status == 404) {
        std::optional<ParvoxChannel> gone;
        try {
            gone = keepChannels(co_await api.channels());
        } catch (const ParvoxError&) {
        }
        if (gone)
            Console::err(goneNotice(*gone));
    }
    throw *refused;
}

// --- mute and presence ------------------------------------------------------------------

QCoro::Task<> mute(Invocation invocation, bool muted)
{
    std::optional<int> minutes;
    if (invocation.has(QStringLiteral("minutes"))) {
        bool ok = false;
        minutes = invocation.option(QStringLiteral("minutes")).toInt(&ok);
        if (!ok || *minutes <= 0)
            throw UsageError(QStringLiteral("--minutes attend un nombre entier de minutes, plus grand que zéro."));
    }
    const ParvoxAPI::MuteState state = co_await pairedApi().setMuted(muted, minutes);
    if (invocation.json)
        co_return Console::outJson(state.toJson());
    Console::out(muteText(state));
}

QCoro::Task<> me(Invocation invocation)
{
    const ParvoxAPI::MuteState state = co_await pairedApi().me();
    if (invocation.json)
        co_return Console::outJson(state.toJson());
    Console::out(muteText(state));
    if (state.agentName)
        Console::out(QStringLiteral("Agent : %1").arg(shown(*state.agentName)));
}

QCoro::Task<> seen(Invocation invocation)
{
    co_await pairedApi().seen();
    if (invocation.json)
        co_return Console::outJson(QJsonObject{{"seen", true}});
    Console::out(QStringLiteral("Présence signalée au Mac."));
}

// --- push -------------------------------------------------------------------------------

bool isAesKey(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    const auto key = QByteArray::fromBase64Encoding(bytes, QByteArray::AbortOnBase64DecodingErrors);
    const qsizetype length = key.decoded.size();
    return bytes.size() % 4 == 0 && key && (length == 16 || length == 24 || length == 32);
}

void pushConfigure(const Invocation& invocation)
{
    const QString url = invocation.arguments[0];
    // "-" keeps the key off the command line, where other local users could read it.
    const QString key = invocation.arguments[1] == u'-' ? readSecret(QStringLiteral("-"), QStringLiteral("la clé de push"))
                                                        : invocation.arguments[1];
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || (parsed.scheme() != QLatin1String("https") && parsed.scheme() != QLatin1String("http"))
        || parsed.host().isEmpty())
        throw ParvoxError(QStringLiteral("Adresse du relais invalide : « %1 ».").arg(shown(url)));
    if (!isAesKey(key))
        throw ParvoxError(QStringLiteral("Clé de push invalide : il faut le base64 standard d’une clé AES de 16, 24 ou 32 octets."));
    PushRelay::configure(url, key);
    if (invocation.json)
        return Console::outJson(QJsonObject{{"pushUrl", url}});
    Console::out(QStringLiteral("Relais de push configuré : %1").arg(shown(url)));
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

    if (!PushRelay::url())
        throw ParvoxError(QStringLiteral("Relais de push non configuré : lancez « parvox push configure » ou appairez "
                                     "avec un Mac qui en fournit un."));
    // Checked first: a registration the Mac never hears of is of no use.
    const ParvoxAPI api = pairedApi();
    const std::optional<PushRelay::Registration> created =
        co_await PushRelay::sync(invocation.option(QStringLiteral("platform")), ptt, alert);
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

void pushOpen(const Invocation& invocation)
{
    const std::optional<QString> key = Keychain::load(Keychain::pushKeyAccount);
    if (!key)
        throw ParvoxError(QStringLiteral("Aucune clé de push enregistrée : appairez ou lancez « parvox push configure »."));
    const QString payload = invocation.arguments.first() == u'-' ? readSecret(QStringLiteral("-"), QStringLiteral("le contenu"))
                                                                 : invocation.arguments.first();
    const std::optional<QJsonObject> opened = PushRelay::open(payload, key);
    if (!opened)
        throw ParvoxError(QStringLiteral("Notification illisible : contenu altéré, autre clé, ou contenu qui n’est pas un "
                                     "objet JSON."));
    Console::outJson(*opened);
}

// --- diagnostics ------------------------------------------------------------------------

void diag(const Invocation& invocation)
{
    if (!invocation.arguments.isEmpty()) {
        Diag::log(invocation.arguments.first());
        if (invocation.json)
            return Console::outJson(QJsonObject{{"line", Diag::lines().value(0)}});
        return Console::out(QStringLiteral("Ligne notée."));
    }
    const QStringList lines = Diag::lines();
    if (invocation.json) {
        for (const QString& line : lines)
            Console::outJson(QJsonObject{{"line", line}});
        return;
    }
    if (lines.isEmpty())
        return Console::out(QStringLiteral("Aucune ligne de diagnostic."));
    for (const QString& line : lines)
        Console::out(shown(line));
}

// --- speech -----------------------------------------------------------------------------

QCoro::Task<> speak(Invocation invocation)
{
    const QString text = invocation.arguments.first();
    if (!co_await say(text))
        throw ParvoxError(QStringLiteral("Le texte n’a pas été dit : la synthèse vocale (Speech Dispatcher) est injoignable ou l’a interrompu."));
    if (invocation.json)
        Console::outJson(QJsonObject{{"spoken", true}});
}

QCoro::Task<> dispatch(Invocation invocation)
{
    const QString& command = invocation.command;
    if (command == QLatin1String("pair"))
        co_await pair(invocation);
    else if (command == QLatin1String("unpair"))
        unpair(invocation);
    else if (command == QLatin1String("settings"))
        settings(invocation);
    else if (command == QLatin1String("channels"))
        co_await channels(invocation);
    else if (command == QLatin1String("channel select"))
        selectChannel(invocation);
    else if (command == QLatin1String("messages"))
        co_await messages(invocation);
    else if (command == QLatin1String("message"))
        co_await message(invocation);
    else if (command == QLatin1String("send"))
        co_await send(invocation);
    else if (command == QLatin1String("mute"))
        co_await mute(invocation, true);
    else if (command == QLatin1String("unmute"))
        co_await mute(invocation, false);
    else if (command == QLatin1String("me"))
        co_await me(invocation);
    else if (command == QLatin1String("seen"))
        co_await seen(invocation);
    else if (command == QLatin1String("push configure"))
        pushConfigure(invocation);
    else if (command == QLatin1String("push sync"))
        co_await pushSync(invocation);
    else if (command == QLatin1String("push open"))
        pushOpen(invocation);
    else if (command == QLatin1String("diag"))
        diag(invocation);
    else if (command == QLatin1String("say"))
        co_await speak(invocation);
}

} // namespace

QCoro::Task<int> run(QStringList arguments)
{
    QString command; // once known, for the hint after a usage error
    try {
        const Invocation invocation = parseInvocation(arguments);
        command = invocation.command;
        if (invocation.help) {
            Console::out(commandHelp(invocation.command).trimmed());
            co_return 0;
        }
        if (invocation.version && invocation.command.isEmpty()) {
            Console::out(QStringLiteral("parvox " PARVOX_VERSION));
            co_return 0;
        }
        co_await dispatch(invocation);
        co_return 0;
    } catch (const UsageError& error) {
        Console::err(QStringLiteral("parvox : ") + shown(error.message));
        Console::err(usageHint(error.command.isEmpty() ? command : error.command));
        co_return 2;
    } catch (const ParvoxError& error) {
        Console::err(shown(error.message)); // often the server's own words
        if (error.status == 401)
            Console::err(QStringLiteral("Le Mac ne reconnaît plus cet appareil (révoqué ?) : appairez-le de nouveau avec "
                                        "« parvox pair »."));
    } catch (const DecodingError& error) {
        Console::err(shown(error.description));
    } catch (const TransportError& error) {
        Console::err(QStringLiteral("Relais de push injoignable : %1").arg(shown(error.description)));
    } catch (const std::exception& error) {
        Console::err(QStringLiteral("Erreur inattendue : %1").arg(shown(QString::fromUtf8(error.what()))));
    }
    co_return 1;
}

} // namespace ParvoxCli
