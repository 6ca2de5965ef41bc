#pragma once
// The kit's one error type towards its users: a French message, shown as is.

#include <QString>
#include <exception>

namespace ParvoxKit {

class ParvoxError : public std::exception {
public:
    explicit ParvoxError(QString message);

    QString message;
    QString errorDescription() const { return message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QByteArray m_utf8;
};

} // namespace ParvoxKit
