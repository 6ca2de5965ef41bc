#pragma once
// The login item on Linux desktops: an XDG autostart entry.

#include "LoginItem.h"

#include <QString>
#include <optional>

namespace ParvoxLead {

// $XDG_CONFIG_HOME/autostart/parvox-lead.desktop (default ~/.config/autostart). Enabled exactly
// when the file exists, its Exec names this executable by absolute path and it is not Hidden=true.
class XdgLoginItem : public LoginItem {
public:
    // Both default to the standard location and the running executable, looked up at each call
    // so a changed XDG_CONFIG_HOME is followed.
    explicit XdgLoginItem(QString entryPath = {}, QString executable = {});

    static QString defaultEntryPath();

    bool isEnabled() const override;
    std::optional<QString> registerItem() override;
    std::optional<QString> unregisterItem() override;

    QString entryPath() const;
    QString executable() const;

private:
    QString m_entryPath;
    QString m_executable;
};

} // namespace ParvoxLead
