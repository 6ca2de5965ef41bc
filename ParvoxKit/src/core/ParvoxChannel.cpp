#include "ParvoxKit/Core/ParvoxChannel.h"

#include "ParvoxKit/Core/JsonFields.h"

namespace ParvoxKit {

using namespace Qt::StringLiterals;

ParvoxChannel ParvoxChannel::fromJson(const QJsonObject& object)
{
    return ParvoxChannel{JsonFields::requiredString(object, "id"_L1), JsonFields::requiredString(object, "name"_L1)};
}

QJsonObject ParvoxChannel::toJson() const
{
    return QJsonObject{{"id"_L1, id}, {"name"_L1, name}};
}

} // namespace ParvoxKit
