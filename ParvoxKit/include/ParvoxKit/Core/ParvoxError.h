#pragma once
// The kit's one error type towards its users: a French message, shown as is.

#include "ParvoxKit/Core/parvoxkitcore_export.h"

#include <QString>
#include <exception>

namespace ParvoxKit {

class PARVOXKITCORE_EXPORT ParvoxError : public std::exception {
public:
    // status: the HTTP status of the refusal the message came with; 0 when it came with none.
    explicit ParvoxError(QString message, int status = 0);

    QString message;
    int status = 0;
    QString errorDescription() const { return message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QByteArray m_utf8;
};

} // namespace ParvoxKit
