#pragma once

#include "remote_agent/application_launch_service.h"
#include "remote_agent/net_remote_launch_gateway.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ZELK::Protocol {
class ICommonIdentifierProvider;
}

namespace zelk {

// enter() runs once on the main thread; launch() on the WebSocket endpoint's
// thread, touching no shared state.
class ApplicationLaunchServiceAdapter : public ApplicationLaunchService {
public:
    ApplicationLaunchServiceAdapter();
    // Over another data folder and launcher folder (tests). An empty
    // launcher folder means the installed launcher's.
    ApplicationLaunchServiceAdapter(std::filesystem::path dataFolder, std::string launcherFolder);

    // Prepares the data folder, reads or creates config.xml, makes its zone
    // the protocol layer's, and registers the log-on entry when missing.
    void enter() override;
    // Starts the helper with the remote-launch URL as its one argument.
    void launch(const RemoteLaunchRequest& request) override;

    // The URL for a request, or nothing (with an error line) when a value
    // cannot travel safely.
    static std::optional<std::string> buildLaunchUrl(const RemoteLaunchRequest& request);

private:
    std::string launcherFolder() const;

    const std::filesystem::path dataFolder_;
    const std::string launcherFolder_;
    std::shared_ptr<ZELK::Protocol::ICommonIdentifierProvider> identifier_;  // set once by enter()
};

}  // namespace zelk

namespace ZELK::Core::Platform {
// Starts a program hidden, from its folder, with `arguments` as its argument
// vector (never through a shell); 0, or the errno value of the failure.
unsigned long launchProcess(const std::string& path, const std::vector<std::string>& arguments);
}  // namespace ZELK::Core::Platform
