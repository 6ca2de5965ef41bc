#pragma once
// Who listens on a loopback port: the owners of the listening TCP sockets that take connections
// to 127.0.0.1:port, read from /proc/net/tcp and /proc/net/tcp6. Another local user can take the
// port first; the app adopts a server, and sends it the control token, only when it is the user's.

#include <QList>
#include <QString>
#include <sys/types.h>

namespace ParvoxLead::PortOwner {

enum class Verdict {
    own,     // every such listener belongs to the given user
    none,    // nobody listens: a connection would be refused
    foreign, // someone else listens
    unknown, // the socket tables cannot be read
};

// The uids of the listeners in one socket table's text (the format of /proc/net/tcp or tcp6)
// that accept connections to 127.0.0.1:port: bound to 127.0.0.1, to any address, or on IPv6 to
// :: or ::ffff:127.0.0.1.
QList<uid_t> listeners(const QString& table, quint16 port);

Verdict judge(const QList<uid_t>& owners, uid_t user);

// The verdict for this process's user from the live tables.
Verdict check(quint16 port);

// The French reason shown when the port is not the user's.
QString refusal(Verdict verdict, quint16 port);

} // namespace ParvoxLead::PortOwner
