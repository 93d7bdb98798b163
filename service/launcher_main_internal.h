#pragma once

// Shortcuts shared by the main service's source files; not part of its
// interface.
#include <filesystem>
#include <string>

#include "core/error_catalogue.h"
#include "core/launcher_logger.h"
#include "platform/launcher_commandline_manager.h"
#include "platform/launcher_platform.h"

namespace ZELK::Service::MainServiceInternal {

inline Core::LauncherLogger& logger() { return Core::LauncherLogger::getInstance(); }
inline Core::LauncherCommandlineManager& commandLine() { return Core::LauncherCommandlineManager::getInstance(); }
// The catalogue text of game error `id`.
inline std::string gameError(int id) { return Core::launcherErrorMessages.at({1, id}); }
// The localized string of `id`.
inline std::string text(int id) { return Core::LauncherPlatform::getString(std::to_string(id)); }
// A program of this install (the launcher's own folder), so that another
// install's copy running beside it is never taken for it.
inline std::filesystem::path ownProgram(const std::string& name) {
    return std::filesystem::path(Core::LauncherPlatform::getCurrentPath()) / name;
}

// Where the game goes below the folder chosen on the install-path page: the
// root that holds the game folders ("Zelk" in the chosen folder, or the
// chosen folder itself for a custom path), then the link's install path.
// The page shows belowChosen() after the chosen folder and the install makes
// rootIn(chosen) / game, so the page names the folder the game lands in.
struct GameFolderPlace {
    bool customPath = false;
    std::string game;  // the link's install path

    static GameFolderPlace ofLink() { return {commandLine().isCustomPath(), commandLine().getGameInstallPath()}; }
    std::string rootIn(const std::string& chosen) const { return customPath ? chosen : chosen + "/" + kRootName; }
    std::string belowChosen() const { return customPath ? game : std::string(kRootName) + "/" + game; }

private:
    static constexpr const char* kRootName = "Zelk";
};

}  // namespace ZELK::Service::MainServiceInternal
