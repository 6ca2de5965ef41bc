// parvox-gallery: shows the kit's controls. --screenshot <file> saves the window as PNG and
// exits; --single shows one animated talk button alone (to measure what drawing it costs).

#include "GalleryWindow.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("parvox-lead"));
    QCoreApplication::setApplicationName(QStringLiteral("parvox-gallery"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Galerie des contrôles de ParvoxKit"));
    parser.addHelpOption();
    const QCommandLineOption screenshot(QStringLiteral("screenshot"), QStringLiteral("Enregistre la fenêtre en PNG puis quitte."),
                                        QStringLiteral("fichier"));
    const QCommandLineOption single(QStringLiteral("single"), QStringLiteral("Un seul bouton animé."));
    parser.addOption(screenshot);
    parser.addOption(single);
    parser.process(app);

    GalleryWindow window(parser.isSet(single) ? GalleryWindow::Content::singleButton : GalleryWindow::Content::everything);
    window.show();
    window.adjustSize();
    window.fitHeight(); // the message rows' heights depend on the width they finally get

    if (parser.isSet(screenshot)) {
        const QString path = parser.value(screenshot);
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
