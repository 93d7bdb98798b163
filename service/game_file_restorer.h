#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "protocol/launcher_records.h"

namespace ZELK::Service {

// What the restorer needs of the main service: its game folder, version
// list, requests, single-file download and error exit.
class IGameFileRestoreHost {
public:
    virtual ~IGameFileRestoreHost() = default;
    virtual std::string getInstallPath() = 0;
    // All versions, newest first.
    virtual std::vector<std::string> getVersions() = 0;
    // The game's install-path name: the restore works in
    // "<parent of the install folder>/tmpRestore/<name>/".
    virtual std::string getGameInstallPathName() = 0;
    virtual bool requestReleaseVersionsInto(std::vector<std::string>& versions) = 0;
    virtual bool requestGameFilesInto(std::vector<Protocol::LauncherFileItem>& files, const std::string& version) = 0;
    virtual bool requestPatchLists(const std::string& fromVersion, const std::string& toVersion,
                                   std::vector<Protocol::LauncherPatchItem>& modifyFiles,
                                   std::vector<Protocol::LauncherFileItem>& addFiles,
                                   std::vector<std::string>& removeFiles) = 0;
    virtual bool downloadSingleFile(const std::string& path, const std::string& fileHash, uint32_t fileSize,
                                    const std::string& downloadUrl, bool isFullPath) = 0;
    virtual void setErrorText(const std::string& text) = 0;
    virtual void stopWithError() = 0;
};

// Rebuilds one installed game file as it is at a given version: the file of
// the nearest release version at or before it, then that file's patches (or
// added copies) step by step up to the wanted version. Every log line ends
// in "(Restore)".
//
// Runs on the caller's thread; the caller serialises restores. Keeps the
// version lists, file lists and patch lists it fetched for later restores.
class LauncherGameFileRestorer {
public:
    explicit LauncherGameFileRestorer(std::shared_ptr<IGameFileRestoreHost> host);

    // True when `path` (relative to the install folder) now has its content
    // at `version`. A version the game does not list fails the restore.
    bool restoreFile(const std::string& version, const std::string& path);

private:
    struct StepLists {
        bool requested = false;
        std::vector<std::string> removeFiles;
        std::vector<Protocol::LauncherFileItem> addFiles;
        std::vector<Protocol::LauncherPatchItem> modifyFiles;
    };

    bool downloadAtVersion(IGameFileRestoreHost& host, const std::string& version, const std::string& path);
    bool applyPatches(IGameFileRestoreHost& host, const std::string& baseVersion, const std::string& version,
                      const std::string& path);
    bool patchFile(IGameFileRestoreHost& host, const std::string& workDirectory,
                   const Protocol::LauncherPatchItem& item);
    bool fail(IGameFileRestoreHost& host, const std::string& text);

    std::weak_ptr<IGameFileRestoreHost> host_;
    std::vector<std::string> versions_;
    std::vector<std::string> releaseVersions_;
    std::unordered_map<std::string, std::vector<Protocol::LauncherFileItem>> filesByVersion_;
    std::unordered_map<std::string, StepLists> stepsByFromVersion_;
};

}  // namespace ZELK::Service
