/*
 * Finds out from the kernel's TCP tables who holds a loopback port. check reads the IPv4 and IPv6
 * tables and passes each text to listeners, which picks the matching uids; judge then reduces the
 * joined list to one verdict, and refusal words a verdict for the user.
 */
#include "PortOwner.h"

#include <QFile>
#include <QStringList>
#include <unistd.h>

namespace ParvoxLead::PortOwner {

namespace {

// Addresses as the kernel prints them: each 32-bit word in host order (little endian here).
bool acceptsLoopback(QStringView address)
{
    static const QString loopback4 = QStringLiteral("0100007F");
    static const QString any4 = QStringLiteral("00000000");
    static const QString any6 = QStringLiteral("00000000000000000000000000000000");
    static const QString mapped6 = QStringLiteral("0000000000000000FFFF00000100007F");
    return address.compare(loopback4, Qt::CaseInsensitive) == 0 || address == any4 || address == any6
        || address.compare(mapped6, Qt::CaseInsensitive) == 0;
}

constexpr QLatin1String listenState{"0A"};

} // namespace

QList<uid_t> listeners(const QString& table, quint16 port)
{
    QList<uid_t> owners;
    const QStringList lines = table.split(u'\n');
    for (qsizetype i = 1; i < lines.size(); ++i) { // the first line names the columns
        // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ...
        const QStringList fields = lines.at(i).split(u' ', Qt::SkipEmptyParts);
        // The uid is field 7, hence at least eight fields; the empty piece after the last newline
        // has none and is dropped here too.
        if (fields.size() < 8 || fields.at(3) != listenState)
            continue;
        const QString& local = fields.at(1);
        const qsizetype colon = local.indexOf(u':');
        if (colon < 0)
            continue;
        bool ok = false;
        // The port is hexadecimal, so 1F90 matches 8080, while the uid below is decimal.
        const uint localPort = QStringView(local).mid(colon + 1).toUInt(&ok, 16);
        if (!ok || localPort != port || !acceptsLoopback(QStringView(local).left(colon)))
            continue;
        const uint uid = fields.at(7).toUInt(&ok);
        if (ok)
            owners.append(uid_t(uid));
    }
    return owners;
}

Verdict judge(const QList<uid_t>& owners, uid_t user)
{
    // Tested first, since the loop would call an empty list own.
    if (owners.isEmpty())
        return Verdict::none;
    for (const uid_t owner : owners) {
        if (owner != user)
            return Verdict::foreign;
    }
    return Verdict::own;
}

Verdict check(quint16 port)
{
    QList<uid_t> owners;
    bool readAny = false;
    for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file{QString::fromLatin1(path)};
        // Files of /proc report no size: read to the end.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // One readable table is enough for a verdict; without this flag, two failed opens would
        // look like a port nobody holds.
        readAny = true;
        owners += listeners(QString::fromLatin1(file.readAll()), port);
    }
    return readAny ? judge(owners, ::getuid()) : Verdict::unknown;
}

QString refusal(Verdict verdict, quint16 port)
{
    if (verdict == Verdict::foreign)
        return QStringLiteral("Le port %1 est tenu par un autre utilisateur : serveur non adopté.").arg(port);
    return QStringLiteral("Le port %1 répond, mais son propriétaire est inconnu : serveur non adopté.").arg(port);
}

} // namespace ParvoxLead::PortOwner
