#include "DisplayCheck.h"

#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace DisplayCheck {

namespace {
QtMessageHandler previousHandler = nullptr;
QString guardedProgram;

void onOpeningMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", missingMessage(guardedProgram).toLocal8Bit().constData());
        std::fflush(stderr);
        std::_Exit(1);
    }
    // The platform plugin's own complaints lead up to the fatal one; the French line says it all.
    if (context.category && std::strncmp(context.category, "qt.qpa", 6) == 0)
        return;
    if (previousHandler)
        previousHandler(type, context, text);
    else
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}
} // namespace

bool named()
{
    for (const char* name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"})
        if (!qEnvironmentVariableIsEmpty(name))
            return true;
    return false;
}

QString missingMessage(const QString& program)
{
    return QStringLiteral("%1 : aucun écran trouvé (ni DISPLAY ni WAYLAND_DISPLAY utilisable).").arg(program);
}

OpeningGuard::OpeningGuard(QString program)
{
    guardedProgram = std::move(program);
    previousHandler = qInstallMessageHandler(onOpeningMessage);
}

OpeningGuard::~OpeningGuard()
{
    qInstallMessageHandler(previousHandler);
    previousHandler = nullptr;
}

} // namespace DisplayCheck
