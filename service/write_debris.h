#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

namespace ZELK::Service {

// Removes the temporary files that whole-file writes of ended processes left
// (a kill between a write and its rename) in the folders the launcher and
// the updater write into: the desktop's and the start menu's shortcut files,
// the registry store, the installed-game records (each environment's
// folder), and `ownFolders`. A later run may write none of them, so it clears
// them at its start; a live writer's file is never touched. Returns how many
// files went (logged when any).
std::size_t removeWriteDebris(const std::vector<std::filesystem::path>& ownFolders = {});

}  // namespace ZELK::Service
