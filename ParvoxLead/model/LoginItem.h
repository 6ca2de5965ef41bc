#pragma once
// Opening at login. The seam lets tests use a fake; the real one is an XDG autostart entry.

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

// $XDG_CONFIG_HOME/autostart/parvox-lead.desktop (default ~/.config/autostart). Enabled exactly
// when the file exists, its Exec names this executable by absolute path and it is not Hidden=true.
class XdgAutostart : public LoginItem {
public:
    // Both default to the standard location and the running executable, looked up at each call
    // so a changed XDG_CONFIG_HOME is followed.
    explicit XdgAutostart(QString entryPath = {}, QString executable = {});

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
