#pragma once
// One conversation channel: an agent bot that the Mac has made a channel.

#include "ParvoxKit/Core/parvoxkitcore_export.h"

#include <QJsonObject>
#include <QString>
#include <optional>

namespace ParvoxKit {

struct PARVOXKITCORE_EXPORT ParvoxChannel {
    QString id;
    QString name;
    std::optional<QString> specialty; // what the channel's bot is for, when the server says

    // Throws DecodingError when "id" or "name" is missing or not a string.
    static ParvoxChannel fromJson(const QJsonObject& object);
    QJsonObject toJson() const;

    friend bool operator==(const ParvoxChannel&, const ParvoxChannel&) = default;
};

} // namespace ParvoxKit
