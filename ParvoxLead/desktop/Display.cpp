/*
 * Tells whether a display is named, and replaces Qt's message handling while the window app opens
 * it. OpeningGuard installs onOpeningMessage and puts the former handler back when it goes.
 */
#include "Display.h"

#include "CommandLine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ParvoxLead::Display {

namespace {
QtMessageHandler previousHandler = nullptr;

void onOpeningMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // Qt aborts once the handler of a fatal message returns, so the process ends here. _Exit runs
    // no destructors or exit handlers.
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", missingMessage().toLocal8Bit().constData());
        std::fflush(stderr);
        std::_Exit(CommandLine::exitNoDisplay);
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

bool named(const QProcessEnvironment& environment)
{
    // An empty variable counts as unset, and a name found here may still fail to open.
    for (const char* name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"}) {
        if (!environment.value(QLatin1String(name)).isEmpty())
            return true;
    }
    return false;
}

QString missingMessage()
{
    return QStringLiteral("parvox-lead : aucun écran trouvé (ni DISPLAY ni WAYLAND_DISPLAY utilisable). "
                          "Sans écran, lancez « parvox-lead --headless ».");
}

OpeningGuard::OpeningGuard()
{
    // One guard at a time: a nested one would store onOpeningMessage as its own previous handler,
    // and it would call itself without end.
    previousHandler = qInstallMessageHandler(onOpeningMessage);
}

OpeningGuard::~OpeningGuard()
{
    qInstallMessageHandler(previousHandler);
    previousHandler = nullptr;
}

} // namespace ParvoxLead::Display
