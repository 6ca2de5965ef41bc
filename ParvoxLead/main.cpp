// parvox-lead: the tray app, or with --headless the same model without a window.

#include "headless/HeadlessFrontEnd.h"
#include "headless/UnixSignals.h"
#include "model/MacModel.h"
#include "ui/ParvoxMacApp.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <cstring>
#include <memory>

namespace {

bool hasArgument(int argc, char** argv, const char* name)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0)
            return true;
    }
    return false;
}

// Qt's own messages (network errors among them) in French.
void installFrenchTranslations(QCoreApplication& app)
{
    auto* translator = new QTranslator(&app);
    if (translator->load(QStringLiteral("qtbase_fr"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
}

int runHeadless(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    app.setOrganizationName(QStringLiteral("parvox-lead"));
    app.setApplicationName(QStringLiteral("ParvoxLead"));
    installFrenchTranslations(app);
    ParvoxLead::MacModel model;
    const auto format = hasArgument(argc, argv, "--json") ? ParvoxLead::HeadlessFrontEnd::Format::json
                                                          : ParvoxLead::HeadlessFrontEnd::Format::text;
    ParvoxLead::HeadlessFrontEnd frontEnd(model, format);
    ParvoxLead::UnixSignals unixSignals([&model] { model.quit(); });
    return app.exec();
}

int runWindowed(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setOrganizationName(QStringLiteral("parvox-lead"));
    app.setApplicationName(QStringLiteral("ParvoxLead"));
    app.setQuitOnLastWindowClosed(false);
    installFrenchTranslations(app);
    ParvoxLead::ParvoxMacApp lead;
    ParvoxLead::UnixSignals unixSignals([&lead] { lead.model().quit(); });
    lead.launch();
    return app.exec();
}

} // namespace

int main(int argc, char** argv)
{
    if (hasArgument(argc, argv, "--headless"))
        return runHeadless(argc, argv);
    return runWindowed(argc, argv);
}
