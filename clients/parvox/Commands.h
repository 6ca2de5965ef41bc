#pragma once
// The commands of the client: what each accepts on the command line, the handler that runs it
// and its help. The handlers live one file a group, in the order of the usage text.

#include "Invocation.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QString>

namespace ParvoxCli {

// Reports its results on standard output; throws UsageError, or the kit's errors, when it fails.
using CommandHandler = QCoro::Task<> (*)(Invocation invocation);

struct Command {
    QString name; // "pair", "channel select", "push sync", …
    int minArguments;
    int maxArguments;
    QSet<QString> options; // each takes a value
    QSet<QString> flags;   // each stands alone
    CommandHandler run;
    QString help; // synopsis lines, then what it does
};

// Every command, in the order of the usage text.
const QList<Command>& commands();

// Null for a name it does not know.
const Command* findCommand(const QString& name);

// PairingCommands.cpp: this device's pairing with a Mac and what it keeps of it.
QCoro::Task<> pair(Invocation invocation);
QCoro::Task<> unpair(Invocation invocation);
QCoro::Task<> settings(Invocation invocation);

// ConversationCommands.cpp: the channels and messages of the Mac's agents, and whether their
// notifications reach this device.
QCoro::Task<> channels(Invocation invocation);
QCoro::Task<> selectChannel(Invocation invocation);
QCoro::Task<> messages(Invocation invocation);
QCoro::Task<> message(Invocation invocation);
QCoro::Task<> retry(Invocation invocation);
QCoro::Task<> send(Invocation invocation);
QCoro::Task<> mute(Invocation invocation);
QCoro::Task<> unmute(Invocation invocation);
QCoro::Task<> me(Invocation invocation);
QCoro::Task<> seen(Invocation invocation);

// PushCommands.cpp: the push relay that wakes this device, and the sealed notifications it carries.
QCoro::Task<> pushConfigure(Invocation invocation);
QCoro::Task<> pushSync(Invocation invocation);
QCoro::Task<> pushOpen(Invocation invocation);

// DiagnosticsCommands.cpp: the diagnostics log that outlives each run.
QCoro::Task<> diag(Invocation invocation);

// VoiceCommands.cpp: "say"; say() of Say.h is the speech it waits for.
QCoro::Task<> speak(Invocation invocation);

} // namespace ParvoxCli
