/*
 * Builds one version step's patcher and downloader entries from the server's lists, and counts
 * that step's byte volume using the same filters. Modify and Add entries need a path that is in
 * the newest version and not excluded; Remove entries need only to escape exclusion. Verify
 * entries for unlisted from-version files come only on the last step, so a filter changed in one
 * function must change in the other.
 */
#include "service/patch_step_builder.h"

#include <unordered_map>

namespace ZELK::Service {

namespace {

using FileMap = std::unordered_map<std::string, const Protocol::LauncherFileItem*>;

// Maps each path to a pointer into `files`, which must outlive the map; on a duplicate path,
// emplace keeps the first item.
FileMap buildFileMap(const std::vector<Protocol::LauncherFileItem>& files) {
    FileMap map;
    for (const auto& file : files) map.emplace(file.path, &file);
    return map;
}

// The from-version's files that no list of the step names.
std::vector<const Protocol::LauncherFileItem*> unlistedFiles(const PatchStepLists& lists,
                                                              const std::vector<Protocol::LauncherFileItem>& fromFiles) {
    // Paths named by any list; a from-version file among them is left to that list's entry rather
    // than verified.
    std::unordered_set<std::string> listed;
    for (const auto& item : lists.modifyFiles) listed.insert(item.path);
    for (const auto& item : lists.addFiles) listed.insert(item.path);
    for (const auto& path : lists.removeFiles) listed.insert(path);
    std::vector<const Protocol::LauncherFileItem*> result;
    for (const auto& file : fromFiles) {
        if (!listed.count(file.path) && !isExcludedPath(lists.excludePaths, file.path)) result.push_back(&file);
    }
    return result;
}

}  // namespace

bool isExcludedPath(const std::vector<std::string>& excludePaths, const std::string& path) {
    for (const auto& prefix : excludePaths) {
        // Example: prefix "data" excludes both "data/a.pak" and "database.bin"; a path shorter
        // than the prefix never matches.
        if (path.compare(0, prefix.size(), prefix) == 0) return true;
    }
    return false;
}

void buildPatchStepEntries(const PatchStepLists& lists, const std::vector<Protocol::LauncherFileItem>& fromFiles,
                           const std::unordered_set<std::string>& newestPaths, const std::string& workFolder,
                           bool lastStep, std::vector<PatchFileEntry>& patchEntries,
                           std::vector<DownloadFileEntry>& downloadEntries) {
    const FileMap fromMap = buildFileMap(fromFiles);
    auto wanted = [&](const std::string& path) {
        return newestPaths.count(path) && !isExcludedPath(lists.excludePaths, path);
    };
    // Add downloads are held back and appended after the loops, so every Modify patch download
    // comes before them in `downloadEntries`.
    std::vector<DownloadFileEntry> addDownloads;
    for (const auto& item : lists.modifyFiles) {
        if (!wanted(item.path)) continue;
        PatchFileEntry entry;
        entry.type = Modify;
        entry.path = item.path;
        entry.fileHash = item.origin.fileHash;
        entry.fileSize = item.origin.fileSize;
        entry.downloadSource = item.origin.downloadUrl;
        entry.patchFileHash = item.patch.fileHash;
        entry.patchFileSize = item.patch.fileSize;
        entry.patchDownloadUrl = item.patch.downloadUrl;
        // The from-version's hash becomes the state expected before patching; a path missing from
        // that list leaves it unset.
        if (auto found = fromMap.find(item.path); found != fromMap.end()) entry.expectedHash = found->second->fileHash;
        patchEntries.push_back(std::move(entry));

        DownloadFileEntry download;
        // The patch is stored as workFolder + path + "_patch", the name the patcher reads it from.
        download.path = workFolder + item.path + "_patch";
        download.isFullPath = true;
        download.fileHash = item.patch.fileHash;
        download.fileSize = item.patch.fileSize;
        download.downloadUrl = item.patch.downloadUrl;
        downloadEntries.push_back(std::move(download));
    }
    for (const auto& item : lists.addFiles) {
        if (!wanted(item.path)) continue;
        patchEntries.emplace_back(Add, item.path, item.fileHash, item.fileSize, item.downloadUrl);
        addDownloads.emplace_back(item, 1);
    }
    // Removals are filtered only by the exclude paths, not by `newestPaths`.
    for (const auto& path : lists.removeFiles) {
        if (!isExcludedPath(lists.excludePaths, path)) patchEntries.emplace_back(Remove, path);
    }
    if (lastStep) {
        for (const auto* file : unlistedFiles(lists, fromFiles)) {
            patchEntries.emplace_back(Verify, file->path, file->fileHash, file->fileSize, file->downloadUrl);
        }
    }
    downloadEntries.insert(downloadEntries.end(), addDownloads.begin(), addDownloads.end());
}

uint64_t patchStepVolume(const PatchStepLists& lists, const std::vector<Protocol::LauncherFileItem>& fromFiles,
                         const std::unordered_set<std::string>& newestPaths, bool lastStep) {
    uint64_t total = 0;
    // A Modify counts its patch's size, not the file's; removals count nothing.
    for (const auto& item : lists.modifyFiles) {
        if (newestPaths.count(item.path) && !isExcludedPath(lists.excludePaths, item.path)) total += item.patch.fileSize;
    }
    for (const auto& item : lists.addFiles) {
        if (newestPaths.count(item.path) && !isExcludedPath(lists.excludePaths, item.path)) total += item.fileSize;
    }
    if (lastStep) {
        // Files verified on the last step count their full size. Example: a 1000-byte patch, a
        // 5000-byte added file and 2000 bytes of unlisted files give 8000.
        for (const auto* file : unlistedFiles(lists, fromFiles)) total += file->fileSize;
    }
    return total;
}

}  // namespace ZELK::Service
