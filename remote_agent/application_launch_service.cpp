/*
 * Builds the agent's data folder path from the platform's application support path and the
 * launcher and agent folder names; nothing is created here.
 */
#include "remote_agent/application_launch_service.h"

#include "core/file_util.h"
#include "remote_agent/remote_agent_constants.h"

namespace zelk {

std::filesystem::path agentDataFolder() {
    return ZELK::Core::FileUtil::getApplicationSupportPath() / ZELK::RemoteLaunchConstants::launcherDataFolderName /
           ZELK::RemoteLaunchConstants::agentDataFolderName;
}

}  // namespace zelk
