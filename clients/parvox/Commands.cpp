#include "Commands.h"

namespace ParvoxCli {

const QList<Command>& commands()
{
    static const QList<Command> list = {
        {QStringLiteral("pair"), 0, 1,
         {QStringLiteral("code"), QStringLiteral("server"), QStringLiteral("name"), QStringLiteral("platform")},
         {QStringLiteral("insecure-storage")}, &pair},
        {QStringLiteral("unpair"), 0, 0, {}, {}, &unpair},
        {QStringLiteral("settings"), 0, 0, {}, {}, &settings},
        {QStringLiteral("channels"), 0, 0, {}, {}, &channels},
        {QStringLiteral("channel select"), 1, 1, {}, {}, &selectChannel},
        {QStringLiteral("messages"), 0, 0, {}, {}, &messages},
        {QStringLiteral("message"), 1, 1, {}, {}, &message},
        {QStringLiteral("send"), 0, 1, {QStringLiteral("audio"), QStringLiteral("channel")}, {}, &send},
        {QStringLiteral("mute"), 0, 0, {QStringLiteral("minutes")}, {}, &mute},
        {QStringLiteral("unmute"), 0, 0, {}, {}, &unmute},
        {QStringLiteral("me"), 0, 0, {}, {}, &me},
        {QStringLiteral("seen"), 0, 0, {}, {}, &seen},
        {QStringLiteral("push configure"), 2, 2, {}, {}, &pushConfigure},
        {QStringLiteral("push sync"), 0, 0,
         {QStringLiteral("platform"), QStringLiteral("ptt"), QStringLiteral("alert"), QStringLiteral("ptt-file"),
          QStringLiteral("alert-file")},
         {}, &pushSync},
        {QStringLiteral("push open"), 1, 1, {}, {}, &pushOpen},
        {QStringLiteral("diag"), 0, 1, {}, {}, &diag},
        {QStringLiteral("say"), 1, 1, {}, {}, &speak},
    };
    return list;
}

const Command* findCommand(const QString& name)
{
    for (const Command& command : commands())
        if (command.name == name)
            return &command;
    return nullptr;
}

} // namespace ParvoxCli
