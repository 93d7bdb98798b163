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

}  // namespace ZELK::Service::MainServiceInternal
