#pragma once
// Small pieces the model tests share: a login item in memory and options aimed at a fake server.

#include "model/LoginItem.h"
#include "model/MacModel.h"

#include <QProcessEnvironment>

namespace ParvoxTest {

class MemoryLoginItem : public ParvoxLead::LoginItem {
public:
    bool enabled = false;
    std::optional<QString> failure;
    int registrations = 0;
    int unregistrations = 0;

    bool isEnabled() const override { return enabled; }
    std::optional<QString> registerItem() override
    {
        ++registrations;
        if (failure)
            return failure;
        enabled = true;
        return std::nullopt;
    }
    std::optional<QString> unregisterItem() override
    {
        ++unregistrations;
        if (failure)
            return failure;
        enabled = false;
        return std::nullopt;
    }
};

// Options for a model that talks to 127.0.0.1:port and reads no env file of the user's.
inline ParvoxLead::MacModel::Options modelOptions(quint16 port, const QString& home)
{
    ParvoxLead::MacModel::Options options;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& key : environment.keys()) {
        if (key.startsWith("PARVOX_"))
            environment.remove(key);
    }
    environment.insert("HOME", home);
    environment.insert("XDG_STATE_HOME", home + "/.local/state");
    environment.insert("XDG_CACHE_HOME", home + "/.cache");
    environment.remove("NODE_COMPILE_CACHE");
    environment.insert("XDG_RUNTIME_DIR", home + "/run"); // the token file stays in the test's home
    environment.insert("PARVOX_ENV_FILE", home + "/no-such.env");
    environment.insert("PARVOX_PORT", QString::number(port));
    environment.insert("PARVOX_CONTROL_TOKEN", "test-token");
    options.environment = environment;
    options.loginItem = std::make_shared<MemoryLoginItem>();
    options.tailscaleCandidates = QStringList{}; // no tool unless a test gives one
    options.autoStart = false;
    options.terminateApplication = [] {};
    return options;
}

} // namespace ParvoxTest
