#include "ControlToken.h"

#include <QRandomGenerator>

namespace ParvoxLead::ControlToken {

QString ensure(Env& env)
{
    const QString name = QLatin1String(key);
    QString token = env.value(name);
    if (token.isEmpty()) {
        QByteArray bytes(32, Qt::Uninitialized);
        QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(bytes.data()),
                                             reinterpret_cast<quint32*>(bytes.data() + bytes.size()));
        token = QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        env.insert(name, token);
    }
    return token;
}

} // namespace ParvoxLead::ControlToken
