#pragma once
// The app's own preferences: QSettings of organisation "parvox-lead", application "ParvoxLead".

#include <QSettings>
#include <memory>

namespace ParvoxLead {

inline constexpr const char* hasDevicesKey = "hasDevices";

inline std::unique_ptr<QSettings> appSettings()
{
    return std::make_unique<QSettings>(QStringLiteral("parvox-lead"), QStringLiteral("ParvoxLead"));
}

} // namespace ParvoxLead
