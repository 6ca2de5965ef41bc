/*
 * Converts a channel to and from JSON: id and name are required, while specialty is optional and
 * left out when unset, so the output of toJson reads back through fromJson.
 */
#include "ParvoxKit/Core/ParvoxChannel.h"

#include "ParvoxKit/Core/JsonFields.h"

namespace ParvoxKit {

using namespace Qt::StringLiterals;

ParvoxChannel ParvoxChannel::fromJson(const QJsonObject& object)
{
    return ParvoxChannel{JsonFields::requiredString(object, "id"_L1), JsonFields::requiredString(object, "name"_L1),
                         JsonFields::optionalString(object, "specialty"_L1)};
}

QJsonObject ParvoxChannel::toJson() const
{
    QJsonObject object{{"id"_L1, id}, {"name"_L1, name}};
    if (specialty)
        object.insert("specialty"_L1, *specialty);
    return object;
}

} // namespace ParvoxKit
