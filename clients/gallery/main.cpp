// parvox-gallery: shows the kit's controls. --screenshot <file> saves the window as PNG and
// exits; --single shows one animated talk button alone (to measure what drawing it costs).

#include "GalleryCommandLine.h"
#include "GalleryWindow.h"

#include "DisplayCheck.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <optional>

namespace {

void printLine(FILE* stream, const QString& text)
{
    std::fprintf(stream, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stream);
}

} // namespace

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const GalleryCommandLine line = GalleryCommandLine::parse(arguments);
    switch (line.action) {
    case GalleryCommandLine::Action::help:
        printLine(stdout, GalleryCommandLine::helpText());
        return 0;
    case GalleryCommandLine::Action::version:
        printLine(stdout, GalleryCommandLine::versionText());
        return 0;
    case GalleryCommandLine::Action::usageError:
        printLine(stderr, QStringLiteral("parvox-gallery : ") + line.error + QStringLiteral(". ") + GalleryCommandLine::usageLine());
        return GalleryCommandLine::exitUsage;
    case GalleryCommandLine::Action::run:
        break;
    }
    if (!DisplayCheck::named()) {
        printLine(stderr, DisplayCheck::missingMessage(QStringLiteral("parvox-gallery")));
        return GalleryCommandLine::exitNoDisplay;
    }

    std::optional<DisplayCheck::OpeningGuard> guard(std::in_place, QStringLiteral("parvox-gallery"));
    QApplication app(argc, argv);
    guard.reset();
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
    return app.exec();
}
