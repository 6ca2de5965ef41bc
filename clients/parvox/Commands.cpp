#include "Commands.h"

#include "Console.h"
#include "Invocation.h"
#include "MessageText.h"
#include "Say.h"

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
#include <QSysInfo>

namespace ParvoxCli {

using namespace ParvoxKit;

namespace {

ParvoxAPI pairedApi()
{
    const std::optional<QUrl> server = Pairing::server();
    const std::optional<QString> token = Keychain::load(Keychain::tokenAccount);
    if (!server || !token)
        throw ParvoxError(QStringLiteral("Aucun Mac appairé : lancez d’abord « parvox pair »."));
    return ParvoxAPI(server, token);
}

QJsonValue optionalJson(const std::optional<QString>& text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

QJsonArray messagesJson(const QList<ParvoxMessage>& messages)
{
    QJsonArray array;
    for (const ParvoxMessage& message : messages)
        array += message.toJson();
    return array;
}

QJsonArray channelsJson(const QList<ParvoxChannel>& channels)
{
    QJsonArray array;
    for (const ParvoxChannel& channel : channels)
        array += channel.toJson();
    return array;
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
    if (invocation.json)
        return Console::outJson(messagesJson(messages));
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

QCoro::Task<> pair(Invocation invocation)
{
    QUrl server;
    std::optional<QString> code;
    std::optional<QString> secret;
    std::optional<QString> linkMacName;
    if (!invocation.arguments.isEmpty()) {
        if (invocation.has(QStringLiteral("code")) || invocation.has(QStringLiteral("server")))
            throw UsageError(QStringLiteral("Donnez soit un lien, soit --code et --server, pas les deux."));
        const std::optional<Pairing::Link> link = Pairing::parse(invocation.arguments.first());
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
            throw ParvoxError(QStringLiteral("Adresse du serveur invalide : « %1 ».").arg(invocation.option(QStringLiteral("server"))));
        server = *typed;
        code = invocation.option(QStringLiteral("code")).trimmed();
        if (code->isEmpty())
            throw ParvoxError(QStringLiteral("Le code d’appairage est vide."));
    }
    const QString name = invocation.has(QStringLiteral("name")) ? invocation.option(QStringLiteral("name"))
                                                                 : QSysInfo::machineHostName();
    const QString platform = invocation.has(QStringLiteral("platform")) ? invocation.option(QStringLiteral("platform"))
                                                                         : QStringLiteral("linux");

    const ParvoxAPI::Paired paired = co_await ParvoxAPI(server).pair(code, secret, name, platform);

    Keychain::save(paired.token, Keychain::tokenAccount);
    // The pairing code is spent now: a token the store lost would leave the device paired but mute.
    if (Keychain::load(Keychain::tokenAccount) != paired.token)
        throw ParvoxError(QStringLiteral("Le Mac a accepté l’appairage, mais le jeton n’a pas pu être enregistré dans le "
                                     "trousseau (Secret Service absent ou verrouillé). Déverrouillez le trousseau "
                                     "puis appairez de nouveau."));
    const std::optional<QString> macName = paired.macName ? paired.macName : linkMacName;
    Pairing::save(server, paired.agentName, macName);
    if (paired.push)
        PushRelay::configure(paired.push->url, paired.push->key);

    if (invocation.json) {
        Console::outJson(QJsonObject{{"deviceId", paired.deviceId},
                                     {"server", server.toString()},
                                     {"agentName", Pairing::agentName()},
                                     {"macName", optionalJson(macName)},
                                     {"push", paired.push.has_value()}});
        co_return;
    }
    Console::out(macName && !macName->isEmpty()
                     ? QStringLiteral("Appairé avec « %1 » (appareil %2).").arg(*macName, paired.deviceId)
                     : QStringLiteral("Appairé (appareil %1).").arg(paired.deviceId));
    Console::out(QStringLiteral("Agent : %1").arg(Pairing::agentName()));
    if (paired.push)
        Console::out(QStringLiteral("Notifications : relais configuré."));
}

void settings(const Invocation& invocation)
{
    const std::optional<QUrl> server = Pairing::server();
    const std::optional<QString> macName = Pairing::macName();
    const std::optional<ParvoxChannel> channel = Channels::current();
    const std::optional<QUrl> pushUrl = PushRelay::url();
    const bool registered = PushRelay::registration().has_value();
    const bool hasToken = Keychain::load(Keychain::tokenAccount).has_value();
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
            {"deviceToken", hasToken}});
        return;
    }
    const QString none = QStringLiteral("aucun");
    Console::out(QStringLiteral("Serveur : %1").arg(server ? server->toString() : none));
    Console::out(QStringLiteral("Agent : %1").arg(Pairing::agentName()));
    Console::out(QStringLiteral("Mac : %1").arg(macName ? *macName : none));
    Console::out(QStringLiteral("Canal : %1").arg(channel ? QStringLiteral("%1 (%2)").arg(channel->name, channel->id) : none));
    Console::out(QStringLiteral("Relais de push : %1").arg(pushUrl ? pushUrl->toString() : QStringLiteral("non configuré")));
    Console::out(QStringLiteral("Clé de push : %1").arg(hasPushKey ? QStringLiteral("enregistrée") : QStringLiteral("absente")));
    Console::out(QStringLiteral("Inscription au relais : %1").arg(registered ? QStringLiteral("oui") : QStringLiteral("non")));
    Console::out(QStringLiteral("Jeton de l’appareil : %1").arg(hasToken ? QStringLiteral("enregistré") : QStringLiteral("absent")));
}

// --- channels and messages --------------------------------------------------------------

void printChannels(const Invocation& invocation, const QList<ParvoxChannel>& channels)
{
    const std::optional<ParvoxChannel> current = Channels::current();
    if (invocation.json) {
        Console::outJson(QJsonObject{{"channels", channelsJson(channels)},
                                     {"current", current ? QJsonValue(current->id) : QJsonValue()}});
        return;
    }
    if (channels.isEmpty())
        return Console::out(QStringLiteral("Aucun canal."));
    for (const ParvoxChannel& channel : channels)
        Console::out(QStringLiteral("%1 %2 · %3")
                         .arg(current && current->id == channel.id ? QStringLiteral("*") : QStringLiteral(" "),
                              channel.id, channel.name));
}

QCoro::Task<> channels(Invocation invocation)
{
    const QList<ParvoxChannel> list = co_await pairedApi().channels();
    Channels::save(list);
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
        for (const ParvoxChannel& channel : list)
            if (channel.id == wanted && !chosen)
                chosen = channel;
    }
    if (!chosen)
        throw ParvoxError(QStringLiteral("Canal inconnu : « %1 ».").arg(wanted));
    Channels::select(chosen->id);
    if (invocation.json)
        return Console::outJson(chosen->toJson());
    Console::out(QStringLiteral("Canal courant : %1 (%2)").arg(chosen->name, chosen->id));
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
            throw ParvoxError(QStringLiteral("Impossible de lire le fichier audio « %1 » : %2").arg(path, file.errorString()));
        audio = file.readAll();
    }
    if (!text && !audio)
        throw UsageError(QStringLiteral("Donnez un texte, un fichier audio (--audio) ou les deux."));
    std::optional<QString> channelId;
    if (invocation.has(QStringLiteral("channel")))
        channelId = invocation.option(QStringLiteral("channel"));
    else if (const auto current = Channels::current())
        channelId = current->id;

    const ParvoxAPI api = pairedApi();
    printMessage(invocation, co_await api.sendMessage(text, audio, channelId));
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
        Console::out(QStringLiteral("Agent : %1").arg(*state.agentName));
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
    const QString key = invocation.arguments[1] == u'-' ? Console::readStandardInput().trimmed()
                                                        : invocation.arguments[1];
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || (parsed.scheme() != QLatin1String("https") && parsed.scheme() != QLatin1String("http"))
        || parsed.host().isEmpty())
        throw ParvoxError(QStringLiteral("Adresse du relais invalide : « %1 ».").arg(url));
    if (!isAesKey(key))
        throw ParvoxError(QStringLiteral("Clé de push invalide : il faut le base64 standard d’une clé AES de 16, 24 ou 32 octets."));
    PushRelay::configure(url, key);
    if (invocation.json)
        return Console::outJson(QJsonObject{{"pushUrl", url}});
    Console::out(QStringLiteral("Relais de push configuré : %1").arg(url));
}

QCoro::Task<> pushSync(Invocation invocation)
{
    if (!invocation.has(QStringLiteral("platform")))
        throw UsageError(QStringLiteral("« push sync » demande --platform <plateforme>."));
    if (!PushRelay::url())
        throw ParvoxError(QStringLiteral("Relais de push non configuré : lancez « parvox push configure » ou appairez "
                                     "avec un Mac qui en fournit un."));
    // Checked first: a registration the Mac never hears of is of no use.
    const ParvoxAPI api = pairedApi();
    const auto option = [&](const QString& name) {
        return invocation.has(name) ? std::optional(invocation.option(name)) : std::nullopt;
    };

    const std::optional<PushRelay::Registration> created = co_await PushRelay::sync(
        invocation.option(QStringLiteral("platform")), option(QStringLiteral("ptt")), option(QStringLiteral("alert")));
    if (created) {
        try {
            co_await api.setPushRegistration(*created);
        } catch (const ParvoxError& error) {
            // Later syncs only update a stored registration and would never hand it over:
            // forget it so that the next one creates a registration the Mac does receive.
            Keychain::remove(Keychain::pushRegistrationAccount);
            throw ParvoxError(QStringLiteral("Inscription créée auprès du relais mais non transmise au Mac : %1 "
                                         "Relancez « parvox push sync ».").arg(error.message));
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
    const std::optional<QJsonObject> opened = PushRelay::open(invocation.arguments.first(), key);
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
    if (invocation.json)
        return Console::outJson(QJsonArray::fromStringList(lines));
    if (lines.isEmpty())
        return Console::out(QStringLiteral("Aucune ligne de diagnostic."));
    for (const QString& line : lines)
        Console::out(line);
}

// --- speech -----------------------------------------------------------------------------

QCoro::Task<> speak(Invocation invocation)
{
    const QString text = invocation.arguments.first();
    switch (co_await say(text)) {
    case SayResult::spoken:
        break;
    case SayResult::cutOff:
        throw ParvoxError(QStringLiteral("Le texte n’a pas été dit : la synthèse vocale (Speech Dispatcher) est injoignable ou l’a interrompu."));
    case SayResult::timedOut:
        throw ParvoxError(QStringLiteral("La synthèse vocale ne répond pas."));
    }
    if (invocation.json)
        Console::outJson(QJsonObject{{"spoken", true}});
}

QCoro::Task<> dispatch(Invocation invocation)
{
    const QString& command = invocation.command;
    if (command == QLatin1String("pair"))
        co_await pair(invocation);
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
    try {
        const Invocation invocation = parseInvocation(arguments);
        if (invocation.help) {
            Console::out(usageText().trimmed());
            co_return 0;
        }
        co_await dispatch(invocation);
        co_return 0;
    } catch (const UsageError& error) {
        Console::err(error.message + u'\n');
        Console::err(usageText().trimmed());
        co_return 2;
    } catch (const ParvoxError& error) {
        Console::err(error.message);
    } catch (const DecodingError& error) {
        Console::err(error.description);
    } catch (const TransportError& error) {
        Console::err(QStringLiteral("Relais de push injoignable : %1").arg(error.description));
    } catch (const std::exception& error) {
        Console::err(QStringLiteral("Erreur inattendue : %1").arg(QString::fromUtf8(error.what())));
    }
    co_return 1;
}

} // namespace ParvoxCli
