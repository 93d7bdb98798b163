#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "protocol/launcher_records.h"

// Rules for what the main service may do inside and to a game's folder:
// which executable it may start, which old folder it may delete, which
// folders a patch step may tidy away. Stateless; any thread.
namespace ZELK::Service::GameFolder {

// The "launch" text of a game's meta.json content; "" when the key is
// missing or not a text. Throws the JSON library's parse error for text
// that is not JSON.
std::string launchTextOf(const std::string& metaJsonText);

// The executable that `launch` names, inside `gameFolder`; nothing when the
// text is empty or would leave the folder (absolute, "..", a link out).
std::optional<std::filesystem::path> resolveLaunchPath(const std::filesystem::path& gameFolder,
                                                       const std::string& launch);

// Gives the game's executable (by its meta.json) its execute bits; files
// lists carry no modes. False when there is nothing safe to mark.
bool markLaunchExecutable(const std::filesystem::path& gameFolder);

// Why an old install folder may not be deleted; "" when it may: it must be
// a real folder (not a link) holding a meta.json, and none of the root, the
// home folder or a folder above it, the folder chosen for the new install,
// or a folder that holds the new install.
std::string whyNotRemovable(const std::filesystem::path& oldFolder, const std::filesystem::path& newInstallFolder);

// Removes the listed files of an old install (and its meta.json), then the
// folders that this emptied; files the list does not name stay. Paths that
// would leave the folder are skipped.
void removeListedFiles(const std::filesystem::path& folder, const std::vector<Protocol::LauncherFileItem>& files);

// Removes the folders that removing `removedPaths` left empty, from each
// removed file's folder upwards, never `root` itself.
void removeEmptiedFolders(const std::filesystem::path& root, const std::vector<std::string>& removedPaths);

// Removes `folder` and its sub-folders where they hold nothing, deepest
// first; never a file, never through a link.
void removeEmptyFolders(const std::filesystem::path& folder);

// Removes what interrupted runs left below `folder` beside the listed files:
// "<path>.part", "<path>_tmp<N>", "<path>_patch", "<path>_patched" and
// "<path>.part-<pid>-<n>" of each listed path, and the patch routine's
// ".zelk-<hex>.tmp" files. Other files stay; links are not followed. One
// walk of the folder. Returns how many files went.
std::size_t removeDebris(const std::filesystem::path& folder, const std::vector<std::string>& listedPaths);

}  // namespace ZELK::Service::GameFolder
