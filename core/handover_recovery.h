#pragma once

#include <filesystem>
#include <vector>

// Recovery of a self-update hand-over that a kill cut short. The updater
// keeps the old copy of each file it replaces at "<name>_tmp". Earlier
// builds moved the old file there and then moved the new one in, so a kill
// between the two left no file under the real name (no updater, no agent)
// and nothing started it again. Every program of the install runs this
// before it starts another one. Stateless; any thread; safe beside a running
// updater, since a name is only ever created, never replaced.
namespace ZELK::Core::HandOverRecovery {

// The name the old copy of `file` is kept under while it is replaced.
std::filesystem::path keptCopyOf(const std::filesystem::path& file);

// Puts the kept copy back under every name of `programFolder` (and of its
// subfolders, up to three levels, but not the updater's staging folder) that
// has a kept copy and no file of its own: a hard link, or a copy where links
// are not possible; the kept copy stays, for the updater to remove after its
// next clean run. The installed version is then the old one for those names,
// and the updater's next run brings the new one again from the list; staged
// files are left to it. Logs each name restored and each that could not be;
// returns the names restored.
std::vector<std::filesystem::path> restoreMissingFiles(const std::filesystem::path& programFolder);

}  // namespace ZELK::Core::HandOverRecovery
