// parvox: the phone side of ParvoxLead on the command line.
#include "Run.h"

#include "ParvoxKit/Core/ClientIdentity.h"
#include "ParvoxKit/Core/Diag.h"

#include <QCoreApplication>
#include <QSettings>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Settings of its own, apart from the tray application's.
    QCoreApplication::setOrganizationName(QStringLiteral("parvox"));
    QCoreApplication::setApplicationName(QStringLiteral("parvox-cli"));
    // A device of its own, apart from parvox-talk on the same machine.
    ParvoxKit::ClientIdentity::name(ParvoxKit::ClientIdentity::parvox);
    // Its diagnostics kept beside its pairing, in its own settings.
    ParvoxKit::Diag::setStore(ParvoxKit::SettingsFile::of(QSettings()));
    return QCoro::waitFor(ParvoxCli::run(QCoreApplication::arguments().mid(1)));
}
