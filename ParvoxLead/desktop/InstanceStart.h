#pragma once
// What both ways of running the app do before the model starts: name the application, and
// become the session's one instance (or hand over to it).

#include <QCoreApplication>
#include <optional>

namespace ParvoxLead {

class DBusService;
class SingleInstance;

void nameApplication(QCoreApplication& app);

// Publishes the object before the name is claimed, so a launch that finds the name finds the
// object too. Returns the exit code when this process is not the instance.
std::optional<int> claimInstance(SingleInstance& instance, DBusService& service);

} // namespace ParvoxLead
