/*
 * Restores one game file to a chosen version. restoreFile picks the nearest release version at or
 * before the wanted one from the host's newest-first list. downloadAtVersion fetches the file as
 * that release lists it, and applyPatches walks one step at a time towards newer versions,
 * patching or re-downloading the file wherever a step names it. Version lists, per-version file
 * lists and per-step patch lists are requested from the host once and kept in members for later
 * calls. A failed request or version lookup goes through fail, which stops the host; a failed
 * download returns false without calling it.
 */
#include "service/game_file_restorer.h"

#include "service/download_attempt.h"
#include "service/safe_path.h"

#include <algorithm>
#include <filesystem>

#include "core/constants.h"
#include "core/error_catalogue.h"
#include "core/launcher_logger.h"
#include "core/sha1.h"
#include "service/multi_file_patcher.h"

namespace ZELK::Service {

namespace fs = std::filesystem;

namespace {

Core::LauncherLogger& logger() { return Core::LauncherLogger::getInstance(); }

// Messages are looked up under group 1, and at() throws when the id is absent.
std::string gameError(int id) { return Core::launcherErrorMessages.at({1, id}); }

bool contains(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

LauncherGameFileRestorer::LauncherGameFileRestorer(std::shared_ptr<IGameFileRestoreHost> host) : host_(host) {}

bool LauncherGameFileRestorer::fail(IGameFileRestoreHost& host, const std::string& text) {
    if (!text.empty()) host.setErrorText(text);
    host.stopWithError();
    return false;
}

bool LauncherGameFileRestorer::restoreFile(const std::string& version, const std::string& path) {
    std::shared_ptr<IGameFileRestoreHost> host = host_.lock();
    // The host is held weakly, so once it is gone a restore returns false and does nothing.
    if (!host) return false;
    // The list is fetched lazily and kept; an empty answer is asked for again on the next call.
    if (versions_.empty()) versions_ = host->getVersions();
    // A failed request passes an empty text, so fail only stops the host and leaves any error text
    // already set.
    if (releaseVersions_.empty() && !host->requestReleaseVersionsInto(releaseVersions_)) return fail(*host, "");

    // Only a listed version can be restored: anything else would rebuild
    // the file at a version the caller did not ask for.
    auto wanted = std::find(versions_.begin(), versions_.end(), version);
    if (wanted == versions_.end()) {
        logger().print(1, "restore - version %s is not among the game's versions(Restore)", version.c_str());
        return fail(*host, gameError(35));
    }
    // Nearest release at or before the wanted version (the list is newest first).
    auto base = std::find_if(wanted, versions_.end(), [&](const std::string& v) { return contains(releaseVersions_, v); });
    // Example: versions {"1.3","1.2","1.1"}, releases {"1.1"} and wanted "1.2" make the search
    // start at "1.2" and stop at "1.1", which becomes the base.
    if (base == versions_.end()) {
        logger().print(1, "restore - no release version at or before %s(Restore)", version.c_str());
        return fail(*host, gameError(35));
    }
    // The file is first put back as the base release has it and then brought forward by the patch
    // steps.
    if (!downloadAtVersion(*host, *base, path)) return false;
    return applyPatches(*host, *base, version, path);
}

bool LauncherGameFileRestorer::downloadAtVersion(IGameFileRestoreHost& host, const std::string& version,
                                                 const std::string& path) {
    // Each version's file list is requested once; later restores of any path at that version reuse
    // it.
    auto found = filesByVersion_.find(version);
    if (found == filesByVersion_.end()) {
        std::vector<Protocol::LauncherFileItem> files;
        if (!host.requestGameFilesInto(files, version)) return fail(host, "");
        found = filesByVersion_.emplace(version, std::move(files)).first;
    }
    // Every entry with the same path is downloaded; when none matches, nothing is fetched and true
    // is returned.
    for (const auto& item : found->second) {
        if (item.path != path) continue;
        logger().print(0, "download file: %s(Restore)", item.path.c_str());
        if (!host.downloadSingleFile(item.path, item.fileHash, item.fileSize, item.downloadUrl, false)) return false;
    }
    return true;
}

bool LauncherGameFileRestorer::applyPatches(IGameFileRestoreHost& host, const std::string& baseVersion,
                                            const std::string& version, const std::string& path) {
    // Example: install path "/games/zelk" with install-path name "zelk" gives "/games/" +
    // restoreTempFolderName + "/zelk/", where the patches are downloaded.
    const std::string workDirectory = fs::path(host.getInstallPath()).parent_path().string() + "/" +
                                      Core::LauncherConstants::restoreTempFolderName + "/" +
                                      host.getGameInstallPathName() + "/";
    auto current = std::find(versions_.begin(), versions_.end(), baseVersion);
    if (current == versions_.end()) return true;
    // Each pass steps one version newer, from *current to the entry before it in the newest-first
    // list.
    while (*current != version) {
        if (current == versions_.begin()) break;  // passed the newest without meeting it
        auto next = std::prev(current);
        StepLists& step = stepsByFromVersion_[*current];
        // The flag is reset on a failed request, so a later restore asks again instead of using
        // empty lists.
        if (!step.requested) {
            step.requested = true;
            if (!host.requestPatchLists(*current, *next, step.modifyFiles, step.addFiles, step.removeFiles)) {
                step.requested = false;
                return fail(host, "");
            }
        }
        // Only entries for this path matter; the step's other files are ignored and its
        // removeFiles list is never consulted.
        for (const auto& item : step.modifyFiles) {
            if (item.path == path && !patchFile(host, workDirectory, item)) return false;
        }
        for (const auto& item : step.addFiles) {
            if (item.path != path) continue;
            logger().print(0, "download file: %s(Restore)", item.path.c_str());
            if (!host.downloadSingleFile(item.path, item.fileHash, item.fileSize, item.downloadUrl, false)) {
                return false;
            }
        }
        current = next;
    }
    return true;
}

bool LauncherGameFileRestorer::patchFile(IGameFileRestoreHost& host, const std::string& workDirectory,
                                         const Protocol::LauncherPatchItem& item) {
    const std::string installPath = host.getInstallPath();
    // The patch goes to the work folder under the file's path plus "_patch", the same folder and
    // path that applyFilePatch is given.
    const std::string patchFile = workDirectory + item.path + "_patch";
    const std::string patchName = item.path + "_patch";
    std::string installedHash;
    try {
        // A hash that cannot be read stays empty, and the patch below then reports the failure.
        installedHash = hashAt(SafePath::FileSpot::below(installPath, item.path, false), "", nullptr);
    } catch (const std::filesystem::filesystem_error&) {
        // a link on the way: the patch below fails the file with the list's code
    }
    // A file whose hash equals the item's origin hash is left alone and counts as done.
    if (installedHash == item.origin.fileHash) return true;

    logger().print(0, "download file: %s(Restore)", patchName.c_str());
    // Unlike the other downloads, the patch is given as a complete path in the work folder, hence
    // true.
    if (!host.downloadSingleFile(patchFile, item.patch.fileHash, item.patch.fileSize, item.patch.downloadUrl, true)) {
        return false;
    }
    bool neverStop = false;  // a restore runs to its end
    PatchApplication applied = applyFilePatch(installPath, workDirectory, item.path, item.origin.fileHash,
                                              item.origin.fileSize, nullptr, neverStop, "(Restore)");
    // A stopped step returns false without fail and so sets no error text; any other result but
    // Done fails with the patcher's detail.
    if (applied.result == PatchFileProcessor::StepStopped) return false;
    if (applied.result != PatchFileProcessor::Done) return fail(host, applied.failureDetail);
    return true;
}

}  // namespace ZELK::Service
