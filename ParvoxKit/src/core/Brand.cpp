#include "ParvoxKit/Core/Brand.h"

#include "ParvoxKit/Core/Bundle.h"

#include <QJsonValue>

namespace ParvoxKit::Brand {

QString name()
{
    const QJsonValue value = Bundle::info().value(QLatin1String("CFBundleDisplayName"));
    return value.isString() ? value.toString() : QStringLiteral("ParvoxLead");
}

} // namespace ParvoxKit::Brand
