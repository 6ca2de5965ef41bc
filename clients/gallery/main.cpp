// parvox-gallery: shows the kit's controls. --screenshot <file> saves the window as PNG and
// exits; --single shows one animated talk button alone (to measure what drawing it costs).

#include "GalleryCommandLine.h"
#include "GalleryWindow.h"

#include "DisplayCheck.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv)
{
    const GalleryCommandLine line = GalleryCommandLine::parse(DesktopCommon::arguments(argc, argv));
    if (const auto exitCode = DesktopCommon::answer(line, GalleryCommandLine::texts()))
        return *exitCode;
    const auto app = DesktopCommon::DisplayCheck::openApplication(
        argc, argv, DesktopCommon::DisplayCheck::missingMessage(QStringLiteral("parvox-gallery")));
    if (!app)
        return GalleryCommandLine::exitNoDisplay;
    QCoreApplication::setOrganizationName(QStringLiteral("parvox-lead"));
    QCoreApplication::setApplicationName(QStringLiteral("parvox-gallery"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PARVOX_VERSION));

    GalleryWindow window(line.single ? GalleryWindow::Content::singleButton : GalleryWindow::Content::everything);
    window.show();
    window.adjustSize();
    window.fitHeight(); // the message rows' heights depend on the width they finally get

    if (line.screenshot) {
        const QString path = *line.screenshot;
        // Leave the springs and the first frames time to settle.
        QTimer::singleShot(700, &window, [&window, path] {
            if (!window.grab().save(path, "PNG")) {
                std::fprintf(stderr, "Impossible d’enregistrer %s\n", qPrintable(path));
                QCoreApplication::exit(1);
                return;
            }
            QCoreApplication::quit();
        });
    }
    return app->exec();
}
