#pragma once
// A request that got no HTTP answer (unreachable host, time-out, TLS failure), with Qt's description.

#include "ParvoxKit/Core/parvoxkitcore_export.h"

#include <QByteArray>
#include <QNetworkReply>
#include <QString>
#include <exception>

namespace ParvoxKit {

class PARVOXKITCORE_EXPORT TransportError : public std::exception {
public:
    TransportError(QNetworkReply::NetworkError error, QString description);

    QNetworkReply::NetworkError error;
    QString description;
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QByteArray m_utf8;
};

} // namespace ParvoxKit
