#include "DisplayCheck.h"

#include "ProgramLine.h"

#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace DesktopCommon::DisplayCheck {

namespace {
QtMessageHandler previousHandler = nullptr;
QString guardedMessage;

void onOpeningMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", guardedMessage.toLocal8Bit().constData());
        std::fflush(stderr);
        std::_Exit(ProgramLine::exitNoDisplay);
    }
    // The platform plugin's own complaints lead up to the fatal one; the French line says it all.
    if (context.category && std::strncmp(context.category, "qt.qpa", 6) == 0)
        return;
    if (previousHandler)
        previousHandler(type, context, text);
    else
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

// While it lives, a failure to open the display ends the process with the message.
class OpeningGuard {
public:
    explicit OpeningGuard(const QString& message)
    {
        guardedMessage = message;
        previousHandler = qInstallMessageHandler(onOpeningMessage);
    }
    ~OpeningGuard()
    {
        qInstallMessageHandler(previousHandler);
        previousHandler = nullptr;
    }
    OpeningGuard(const OpeningGuard&) = delete;
    OpeningGuard& operator=(const OpeningGuard&) = delete;
};

// The environment names a platform or a display: QT_QPA_PLATFORM, WAYLAND_DISPLAY or DISPLAY.
bool named()
{
    for (const char* name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"})
        if (!qEnvironmentVariableIsEmpty(name))
            return true;
    return false;
}
} // namespace

QString missingMessage(const QString& program)
{
    return QStringLiteral("%1 : aucun écran trouvé (ni DISPLAY ni WAYLAND_DISPLAY utilisable).").arg(program);
}

std::unique_ptr<QApplication> openApplication(int& argc, char** argv, const QString& missing)
{
    if (!named()) {
        printLine(stderr, missing);
        return nullptr;
    }
    const OpeningGuard guard(missing);
    return std::make_unique<QApplication>(argc, argv);
}

} // namespace DesktopCommon::DisplayCheck
