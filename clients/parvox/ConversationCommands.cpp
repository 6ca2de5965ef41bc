/*
 * Runs the commands that list and choose channels, read and send messages, and set notifications
 * and presence. Each command takes a ParvoxAPI from pairedApi(), awaits its answer and prints
 * through Console. The channel list and the current choice are shared through QSettings:
 * keepChannels() stores a fresh server list there and later steps read it back, so storing has to
 * come before reading. Looking a channel up by name or id tries the stored list first and asks the
 * server only when that finds nothing. Errors leave the commands as exceptions.
 */
#include "Commands.h"

#include "AudioFile.h"
#include "ChannelChoice.h"
#include "Console.h"
#include "MessageText.h"
#include "PairedApi.h"
#include "TerminalText.h"

#include "ParvoxKit/Core/Channels.h"
#include "ParvoxKit/Core/ParvoxError.h"

#include <QFile>
#include <QJsonObject>
#include <QSettings>

namespace ParvoxCli {

using namespace ParvoxKit;

namespace {

// Converts to local time before comparing days: 23:30 UTC seen from UTC+1 is 00:30 of the next
// day. Today gives the hour alone, such as "14:05"; any other day, past or future, gets its full
// date too.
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
    // The end is looked at only while muted; a mute for which until() gives nothing is told
    // without one.
    if (const auto until = state.until())
        return QStringLiteral("Sourdine activée jusqu’à %1.").arg(dateText(*until));
    return QStringLiteral("Sourdine activée.");
}

void printMessage(const Invocation& invocation, const ParvoxMessage& message)
{
    Console::result(invocation.json, message.toJson(), messageText(message));
}

void printMessages(const Invocation& invocation, const QList<ParvoxMessage>& messages)
{
    // With --json an empty list prints no line at all, so a reader of the output gets zero values
    // rather than a sentence.
    if (messages.isEmpty() && !invocation.json)
        return Console::out(QStringLiteral("Aucun message."));
    for (const ParvoxMessage& message : messages)
        printMessage(invocation, message);
}

void printChannels(const Invocation& invocation, const QList<ParvoxChannel>& channels)
{
    // Read from the settings, not from the list passed in, so the caller must have stored a fresh
    // list before calling.
    const std::optional<ParvoxChannel> current = Channels::current(QSettings());
    if (invocation.json) {
        for (const ParvoxChannel& channel : channels) {
            QJsonObject object = channel.toJson();
            // The "current" key is added to the channel's own JSON; it is false on every line when
            // no channel is current.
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
    QSettings settings;
    // Channels::current() is asked only when a selection is stored, so a channel the user never
    // selected is not reported as gone. It has to be read before the list below is replaced.
    const std::optional<ParvoxChannel> before =
        settings.contains(Channels::selectedKey) ? Channels::current(settings) : std::nullopt;
    if (list.isEmpty()) {
        // An empty list is not stored by the kit; here it means there is nothing left to choose.
        settings.remove(Channels::listKey);
        settings.remove(Channels::selectedKey);
    } else {
        Channels::save(settings, list);
    }
    // On an empty list none_of is true, so a selection that existed before counts as gone then
    // too.
    const bool gone = before && std::none_of(list.begin(), list.end(), [&](const ParvoxChannel& c) { return c.id == before->id; });
    return gone ? before : std::nullopt;
}

// Call it after keepChannels(): the channel it names as the new current one is read from the
// settings as they stand now.
QString goneNotice(const ParvoxChannel& gone)
{
    const std::optional<ParvoxChannel> now = Channels::current(QSettings());
    return now ? QStringLiteral("Le canal « %1 » n’existe plus sur le Mac ; canal courant : %2 (%3).")
                     .arg(shown(gone.name), shown(now->name), shown(now->id))
               : QStringLiteral("Le canal « %1 » n’existe plus sur le Mac ; plus de canal courant.").arg(shown(gone.name));
}

// The stored list, fetched first when there is none yet (right after pairing).
QCoro::Task<QList<ParvoxChannel>> knownChannels(ParvoxAPI api)
{
    // An empty stored list counts as none yet, so each call fetches again for as long as the
    // server lists no channel. The result can still be empty, and callers have to allow for that.
    if (Channels::list(QSettings()).isEmpty()) {
        if (const std::optional<ParvoxChannel> gone = keepChannels(co_await api.channels()))
            Console::err(goneNotice(*gone));
    }
    co_return Channels::list(QSettings());
}

// The channel a name or id stands for: in the stored list, else in the server's list fetched
// now, since the Mac may have added it since.
QCoro::Task<std::optional<ParvoxChannel>> findChannel(ParvoxAPI api, QString wanted)
{
    // The parameters are taken by value because the coroutine may be suspended below, when a
    // reference to a caller's temporary could already dangle.
    if (const std::optional<ParvoxChannel> known = chooseChannel(Channels::list(QSettings()), wanted))
        co_return known;
    if (const std::optional<ParvoxChannel> gone = keepChannels(co_await api.channels()))
        Console::err(goneNotice(*gone));
    // The second search reads the list just stored; a name still not found comes back as nullopt,
    // and the caller decides whether that is an error.
    co_return chooseChannel(Channels::list(QSettings()), wanted);
}

// The agents' messages are signed with their channel's name; without names, the agent's stands in.
QCoro::Task<> fetchNamesIfNone(ParvoxAPI api)
{
    // Only ParvoxError is swallowed: messages already received are still printed when the names
    // can't be fetched. Any other exception goes on to the caller.
    try {
        co_await knownChannels(api);
    } catch (const ParvoxError&) {
    }
}

QString unknownChannel(const QString& wanted)
{
    return QStringLiteral("Canal inconnu : « %1 » (ni un id ni un nom des canaux du Mac ; « parvox channels » les "
                          "liste).").arg(shown(wanted));
}

QCoro::Task<> setMuted(Invocation invocation, bool muted)
{
    std::optional<int> minutes;
    if (invocation.has(QStringLiteral("minutes"))) {
        // toInt() refuses "abc" and "1.5" through ok, while "0" and "-5" parse and are stopped by
        // the sign test. Without the option, minutes stays unset and goes to the server that way.
        bool ok = false;
        minutes = invocation.option(QStringLiteral("minutes")).toInt(&ok);
        if (!ok || *minutes <= 0)
            throw UsageError(QStringLiteral("--minutes attend un nombre entier de minutes, plus grand que zéro."));
    }
    const ParvoxAPI::MuteState state = co_await pairedApi().setMuted(muted, minutes);
    Console::result(invocation.json, state.toJson(), muteText(state));
}

} // namespace

// --- channels ---------------------------------------------------------------------------

QCoro::Task<> channels(Invocation invocation)
{
    const QList<ParvoxChannel> list = co_await pairedApi().channels();
    // Stored before printing, since printChannels() marks the current channel from the settings.
    const std::optional<ParvoxChannel> gone = keepChannels(list);
    // With --json the notice is left out; the lines' "current" values carry the new state.
    if (gone && !invocation.json)
        Console::err(goneNotice(*gone));
    printChannels(invocation, list);
}

QCoro::Task<> selectChannel(Invocation invocation)
{
    const ParvoxAPI api = pairedApi();
    const QString wanted = invocation.arguments.first();
    std::optional<ParvoxChannel> chosen;
    // These two words are taken as moves before any lookup, so they are not compared with channel
    // names or ids.
    if (wanted == QLatin1String("next") || wanted == QLatin1String("previous")) {
        // knownChannels() must run first: neighbor() works on the stored list, which may be empty
        // until this fetch.
        if ((co_await knownChannels(api)).isEmpty())
            throw ParvoxError(QStringLiteral("Le Mac n’a aucun canal : cochez un bot dans ParvoxLead."));
        const std::optional<ParvoxChannel> current = Channels::current(QSettings());
        const std::optional<QString> currentId = current ? std::optional(current->id) : std::nullopt;
        // The step is 1 for "next" and -1 for "previous"; currentId is empty when no channel is
        // current.
        chosen = Channels::neighbor(QSettings(), currentId, wanted == QLatin1String("next") ? 1 : -1);
    } else {
        chosen = co_await findChannel(api, wanted);
    }
    // Covers both ways of choosing, so chosen can be dereferenced from here on.
    if (!chosen)
        throw ParvoxError(unknownChannel(wanted));
    QSettings settings;
    Channels::select(settings, chosen->id);
    co_return Console::result(invocation.json, chosen->toJson(),
                              QStringLiteral("Canal courant : %1 (%2)").arg(shown(chosen->name), shown(chosen->id)));
}

// --- messages ---------------------------------------------------------------------------

QCoro::Task<> messages(Invocation invocation)
{
    const ParvoxAPI api = pairedApi();
    QList<ParvoxMessage> list = co_await api.messages();
    // Runs before printing because messageAuthor() looks the channel's name up in the settings.
    co_await fetchNamesIfNone(api);
    if (invocation.has(QStringLiteral("channel"))) {
        const QString wanted = invocation.option(QStringLiteral("channel"));
        const std::optional<ParvoxChannel> channel = co_await findChannel(api, wanted);
        if (!channel)
            throw ParvoxError(unknownChannel(wanted));
        // Filtered here, after the whole list has been fetched; a message without this exact
        // channel id is dropped.
        list.removeIf([&](const ParvoxMessage& message) { return message.channel_id != channel->id; });
    }
    printMessages(invocation, list);
}

QCoro::Task<> retry(Invocation invocation)
{
    printMessage(invocation, co_await pairedApi().retry(invocation.arguments.first()));
}

QCoro::Task<> message(Invocation invocation)
{
    const ParvoxAPI api = pairedApi();
    const ParvoxMessage found = co_await api.message(invocation.arguments.first());
    co_await fetchNamesIfNone(api);
    printMessage(invocation, found);
}

QCoro::Task<> send(Invocation invocation)
{
    // Text and audio are kept apart as optionals, so a missing one differs from an empty one;
    // either is enough to send. The audio is read before the API is built, so a file error ends
    // the command before anything is sent.
    std::optional<QString> text;
    if (!invocation.arguments.isEmpty())
        text = invocation.arguments.first();
    std::optional<QByteArray> audio;
    if (invocation.has(QStringLiteral("audio")))
        audio = readAudioFile(invocation.option(QStringLiteral("audio")));
    if (!text && !audio)
        throw UsageError(QStringLiteral("Donnez un texte, un fichier audio (--audio) ou les deux."));
    const ParvoxAPI api = pairedApi();
    std::optional<QString> channelId;
    std::optional<ParvoxChannel> current;
    if (invocation.has(QStringLiteral("channel"))) {
        // A name or id of the Mac's list; anything else goes as an id for the server to judge.
        const QString wanted = invocation.option(QStringLiteral("channel"));
        const std::optional<ParvoxChannel> chosen = co_await findChannel(api, wanted);
        channelId = chosen ? chosen->id : wanted;
    } else {
        // current is set only on this path. That is how the failure handling below tells an
        // implied channel from one given with --channel. With no current channel, channelId stays
        // unset.
        co_await knownChannels(api);
        if ((current = Channels::current(QSettings())))
            channelId = current->id;
    }

    std::optional<ParvoxMessage> sent;
    std::optional<ParvoxError> refused;
    // The error is kept and handled after the block because C++ does not allow co_await inside a
    // catch handler, and the handling below has to await the channel list.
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
    // refused is set whenever sent is not, since any other exception has already left the
    // function.
    throw *refused;
}

// --- notifications and presence ---------------------------------------------------------

QCoro::Task<> mute(Invocation invocation)
{
    co_await setMuted(std::move(invocation), true);
}

QCoro::Task<> unmute(Invocation invocation)
{
    co_await setMuted(std::move(invocation), false);
}

QCoro::Task<> me(Invocation invocation)
{
    const ParvoxAPI::MuteState state = co_await pairedApi().me();
    if (invocation.json)
        co_return Console::outJson(state.toJson());
    // The text form gives the mute state, then the agent only when the server names one; --json
    // gives the whole state.
    Console::out(muteText(state));
    if (state.agentName)
        Console::out(QStringLiteral("Agent : %1").arg(shown(*state.agentName)));
}

QCoro::Task<> seen(Invocation invocation)
{
    // A failed call throws, so the confirmation below is printed only after the server has
    // answered.
    co_await pairedApi().seen();
    Console::result(invocation.json, QJsonObject{{"seen", true}}, QStringLiteral("Présence signalée au Mac."));
}

} // namespace ParvoxCli
