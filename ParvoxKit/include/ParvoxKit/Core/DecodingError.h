#pragma once
// A record that could not be read from JSON: a missing key, a value of the wrong type or text
// that is not JSON. Thrown apart from ParvoxError so callers can tell a bad answer from a refusal.

#include "ParvoxKit/Core/parvoxkitcore_export.h"

#include <QByteArray>
#include <QString>
#include <exception>

namespace ParvoxKit {

class PARVOXKITCORE_EXPORT DecodingError : public std::exception {
public:
    explicit DecodingError(QString description);

    QString description;
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QByteArray m_utf8;
};

} // namespace ParvoxKit
