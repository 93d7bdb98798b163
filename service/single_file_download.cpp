#include "service/single_file_download.h"

#include <filesystem>

#include "core/launcher_logger.h"
#include "core/sha1.h"
#include "platform/launcher_platform.h"
#include "service/download_attempt.h"

namespace ZELK::Service {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxAttempts = 3;

bool isAlreadyDownloaded(const std::string& target, const std::string& fileHash, const std::string& path,
                         uint64_t fileSize, const std::atomic<bool>& stop) {
    if (!fs::exists(target)) return false;
    if (Core::SHA1::fromFile(target, &stop) == fileHash) {
        Core::LauncherLogger::getInstance().print(0, "%s already downloaded - sha1 same", path.c_str());
        return true;
    }
    // A shorter file is kept for the resumed download; a whole one with the
    // wrong content starts over.
    if (fs::file_size(target) < fileSize) return false;
    std::error_code ignored;
    fs::remove(target, ignored);
    return false;
}

}  // namespace

bool downloadSingleFile(const std::string& installPath, const std::string& path, const std::string& fileHash,
                        uint64_t fileSize, const std::string& downloadUrl, bool isFullPath,
                        const std::atomic<bool>& stop, std::string& errorText) {
    const std::string target = isFullPath ? path : installPath + "/" + path;
    fs::create_directories(fs::path(target).parent_path());
    Core::LauncherPlatform::deleteCache(downloadUrl);
    if (isAlreadyDownloaded(target, fileHash, path, fileSize, stop)) return true;
    if (stop) return false;

    bool succeeded = false;
    for (int attempt = 1; attempt <= kMaxAttempts && !stop; ++attempt) {
        DownloadAttemptResult result =
            runDownloadAttempt({downloadUrl, target, path, fileHash, fileSize, attempt, kMaxAttempts}, stop, {});
        if (!result.errorText.empty()) errorText = result.errorText;
        if (!result.failed && !stop) {
            succeeded = true;
            break;
        }
    }
    if (!succeeded) {
        std::error_code ignored;
        fs::remove(target, ignored);
        return false;
    }
    return true;
}

}  // namespace ZELK::Service
