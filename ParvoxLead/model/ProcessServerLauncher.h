#pragma once
// The real server launcher, on QProcess: Linux signals the server when the app dies.

#include "ServerLauncher.h"

namespace ParvoxLead {

class ProcessServerLauncher : public ServerLauncher {
public:
    QCoro::Task<Started> start(ServerLaunch launch, QObject* parent) override;
};

} // namespace ParvoxLead
