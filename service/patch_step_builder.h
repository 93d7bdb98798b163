#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "protocol/file_list_reader.h"
#include "protocol/launcher_records.h"
#include "service/multi_file_downloader.h"
#include "service/multi_file_patcher.h"

// Turning the server's patch lists of one version step into the patcher's
// and the downloader's entries, and counting a step's download volume for
// the progress plan. Pure functions; any thread.
namespace ZELK::Service {

// The patch lists of one step, as the server gives them.
using PatchStepLists = Protocol::PatchListItems;

// True when one of the exclude paths is a prefix of `path` (compared byte by
// byte; an empty exclude path excludes everything).
bool isExcludedPath(const std::vector<std::string>& excludePaths, const std::string& path);

// The entries of one step. `fromFiles` is the from-version's file list,
// `newestPaths` the paths of the newest version's files, `workFolder` the
// step's work folder ending in "/". Only the step that reaches the newest
// version (`lastStep`) verifies the files no list names.
void buildPatchStepEntries(const PatchStepLists& lists, const std::vector<Protocol::LauncherFileItem>& fromFiles,
                           const std::unordered_set<std::string>& newestPaths, const std::string& workFolder,
                           bool lastStep, std::vector<PatchFileEntry>& patchEntries,
                           std::vector<DownloadFileEntry>& downloadEntries);

// The bytes a step downloads or verifies, as the progress plan counts them.
uint64_t patchStepVolume(const PatchStepLists& lists, const std::vector<Protocol::LauncherFileItem>& fromFiles,
                         const std::unordered_set<std::string>& newestPaths, bool lastStep);

}  // namespace ZELK::Service
