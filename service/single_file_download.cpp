/*
 * Brings one file into place. The target's folder is opened once without following links, and that
 * one FileSpot serves the hash check, the fetch and the cleanup, so all three act in the same held
 * folder. A file whose SHA-1 already matches is kept. A shorter file becomes the part file that
 * the fetch continues, and anything else there is removed. The transfer itself runs in
 * fetchWithAttempts, which reports failures as game catalogue texts.
 */
#include "service/single_file_download.h"

#include <filesystem>
#include <optional>

#include "core/launcher_logger.h"
#include "platform/launcher_platform.h"
#include "service/download_attempt.h"

namespace ZELK::Service {

namespace fs = std::filesystem;

namespace {

// Returns true only for a regular file whose hash matches. For a missing name it returns false
// without touching anything; otherwise it moves the entry to ".part" or removes it before
// returning false.
bool isAlreadyDownloaded(const SafePath::FileSpot& spot, const std::string& fileHash, const std::string& path,
                         uint64_t fileSize, const std::atomic<bool>& stop) {
    std::error_code ec;
    uint64_t size = 0;
    const SafePath::FileSpot::Kind kind = spot.kind("", &size, ec);
    if (kind == SafePath::FileSpot::Kind::Missing) return false;
    // Other with ec clear means the entry is a folder, device or the like and falls through to
    // removal; only a real status error throws.
    if (kind == SafePath::FileSpot::Kind::Other && ec) throw fs::filesystem_error("file_size", fs::path(spot.path()), ec);
    if (kind == SafePath::FileSpot::Kind::Regular && hashAt(spot, "", &stop) == fileHash) {
        Core::LauncherLogger::getInstance().print(0, "%s already downloaded - sha1 same", path.c_str());
        return true;
    }
    // A shorter file is continued as the part file; a whole one with the
    // wrong content, or a link, starts over.
    uint64_t partSize = 0;
    // Example: fileSize 1000 and an existing 400-byte file with no ".part" beside it; the file is
    // renamed to ".part" so the fetch resumes at byte 400. If a part already exists, the shorter
    // file is removed instead and the part is left alone.
    if (kind == SafePath::FileSpot::Kind::Regular && size < fileSize &&
        spot.kind(".part", &partSize, ec) == SafePath::FileSpot::Kind::Missing) {
        spot.rename("", ".part");
        return false;
    }
    spot.remove("");
    return false;
}

}  // namespace

bool downloadSingleFile(const std::string& installPath, const std::string& path, const std::string& fileHash,
                        uint64_t fileSize, const std::string& downloadUrl, bool isFullPath,
                        const std::atomic<bool>& stop, std::string& errorText) {
    std::optional<SafePath::FileSpot> found;
    try {
        found.emplace(isFullPath ? SafePath::FileSpot::at(path, true) : SafePath::FileSpot::below(installPath, path, true));
    } catch (const fs::filesystem_error& e) {
        // Only the codes FileSpot uses for a link on the way (ELOOP, ENOTDIR) or an unsafe list
        // path (EINVAL) become a reported UnsafePath failure; any other folder error goes up to
        // the caller.
        if (e.code() != std::errc::too_many_symbolic_link_levels && e.code() != std::errc::not_a_directory &&
            e.code() != std::errc::invalid_argument) {
            throw;
        }
        errorText =
            reportGameFetchFailure(path, 1, kFetchAttempts, {FetchFailure::UnsafePath, e.code().value(), e.what()});
        return false;
    }
    const SafePath::FileSpot& spot = *found;
    Core::LauncherPlatform::deleteCache(downloadUrl);
    if (isAlreadyDownloaded(spot, fileHash, path, fileSize, stop)) return true;
    if (stop) return false;

    const bool placed = fetchWithAttempts({downloadUrl, fileHash, fileSize}, spot, stop, {}, kFetchAttempts,
                                          [&](int attempt, const FetchResult& result) {
                                              const std::string text =
                                                  reportGameFetchFailure(path, attempt, kFetchAttempts, result);
                                              // Empty texts are skipped, so errorText ends with
                                              // the last non-empty text recorded across attempts.
                                              if (!text.empty()) errorText = text;
                                          }) == AttemptsOutcome::Placed;
    // After a stop the part file stays for a later run to continue; after a failure both the
    // target and its part are removed.
    if (!placed || stop) {
        spot.remove("");
        if (!stop) spot.remove(".part");
        return false;
    }
    return true;
}

}  // namespace ZELK::Service
