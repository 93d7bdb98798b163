#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/thread_pool.h"
#include "protocol/launcher_records.h"
#include "service/launcher_file_manifest.h"

namespace ZELK::Service {

struct ManifestScanRequest {
    const std::vector<Protocol::LauncherFileItem>& files;
    Core::LauncherFileManifest* manifest;  // null: nothing is scanned
    bool fullScanDue;                      // no stored hash is reused
    bool runtimeTooOld;                    // else the runtime installer is not scanned
    // Where a list path lies on disk; nothing for a path that is not safe.
    std::function<std::optional<std::filesystem::path>(const std::string&)> localPath;
    Core::ThreadPool* pool;  // hashes run here; null hashes nothing
};

// A local SHA-1 for every listed file, as cheaply as possible: the manifest's
// hash where the file's size and write time are unchanged, the rest hashed in
// parallel on the pool and recorded in the manifest. The result maps list
// path to hash: "" for a file that can't be read; no entry for a file that
// changed while it was hashed or whose job the pool refused. Entries of files
// no longer listed leave the manifest. Runs on the calling thread, which
// waits for the pool's jobs; logs the scan's figures.
std::map<std::string, std::string> scanLauncherFiles(const ManifestScanRequest& request);

}  // namespace ZELK::Service
