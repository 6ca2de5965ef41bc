#pragma once
// Opening at login. The seam lets tests use a fake; the real one is XdgLoginItem, an XDG
// autostart entry.

#include <QString>
#include <optional>

namespace ParvoxLead {

class LoginItem {
public:
    virtual ~LoginItem() = default;
    virtual bool isEnabled() const = 0;
    // Each returns the system's description of a failure, nullopt on success.
    virtual std::optional<QString> registerItem() = 0;
    virtual std::optional<QString> unregisterItem() = 0;
};

} // namespace ParvoxLead
