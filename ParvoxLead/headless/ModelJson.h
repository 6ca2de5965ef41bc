#pragma once
// The whole observable model as one JSON object (never the configuration: it holds the token).

#include <QJsonObject>

namespace ParvoxLead {

class MacModel;

namespace ModelJson {
QJsonObject snapshot(const MacModel& model);
}

} // namespace ParvoxLead
