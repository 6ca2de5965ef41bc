// parvox: the phone side of ParvoxLead on the command line.
#include "Run.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Settings of its own, apart from the tray application's.
    QCoreApplication::setOrganizationName(QStringLiteral("parvox"));
    QCoreApplication::setApplicationName(QStringLiteral("parvox-cli"));
    return QCoro::waitFor(ParvoxCli::run(QCoreApplication::arguments().mid(1)));
}
