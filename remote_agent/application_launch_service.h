#pragma once

#include <filesystem>

namespace zelk {

struct RemoteLaunchRequest;

// "<local application data>/ZELK_Launcher/RemoteLauncher": the agent's
// configuration, session database and log folder.
std::filesystem::path agentDataFolder();

// The agent's link to this machine: its start-up preparation and the start of
// the scheme helper for a remote launch.
class ApplicationLaunchService {
public:
    virtual ~ApplicationLaunchService() = default;
    virtual void enter() = 0;
    virtual void launch(const RemoteLaunchRequest& request) = 0;
};

}  // namespace zelk
