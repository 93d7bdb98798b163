#include "service/download_attempt.h"

#include <chrono>
#include <filesystem>
#include <ios>
#include <optional>

#include "core/error_catalogue.h"
#include "core/launcher_logger.h"
#include "core/sha1.h"
#include "protocol/http_client.h"
#include "protocol/http_file_download.h"
#include "service/file_placement.h"

namespace ZELK::Service {

namespace {

Core::LauncherLogger& logger() { return Core::LauncherLogger::getInstance(); }

std::string gameError(int id) { return Core::launcherErrorMessages.at({1, id}); }

// A transfer that ended with `status`: a 2xx file must have its listed hash.
void checkFinishedTransfer(const DownloadAttemptRequest& request, const Core::HTTPStatus& status,
                           const std::atomic<bool>& stop, DownloadAttemptResult& result) {
    const bool lastAttempt = request.attempt >= request.maxAttempts;
    const char* path = request.logPath.c_str();
    if (status.isSuccess()) {
        const std::string digest = Core::SHA1::fromFile(request.targetPath, &stop);
        if (stop || digest == request.fileHash) return;
        std::error_code ec;
        if (!std::filesystem::remove(request.targetPath, ec) || ec) {
            const std::filesystem::path target(request.targetPath);
            moveFileAside(target.parent_path().string(), target.filename().string());
        }
        logger().print(1, "failed to download file: %s - hash different: %s (%d/%d)", path, digest.c_str(),
                       request.attempt, request.maxAttempts);
        if (lastAttempt) result.errorText = gameError(13);
    } else {
        logger().print(1, "failed to download file: %s - status code: %d (%d/%d)", path, status.getCode(),
                       request.attempt, request.maxAttempts);
        if (lastAttempt) result.errorText = gameError(26) + " - " + std::to_string(status.getCode());
    }
    result.failed = true;
}

}  // namespace

DownloadAttemptResult runDownloadAttempt(const DownloadAttemptRequest& request, const std::atomic<bool>& stop,
                                         const std::function<void(int64_t)>& progress) {
    DownloadAttemptResult result;
    const char* path = request.logPath.c_str();
    float lastFraction = 0;
    int64_t reported = 0;

    // An empty leftover has nothing to continue; only a partial file is
    // worth the range probe.
    std::error_code sizeError;
    if (std::filesystem::is_regular_file(request.targetPath, sizeError) &&
        std::filesystem::file_size(request.targetPath, sizeError) == 0) {
        std::filesystem::remove(request.targetPath, sizeError);
    }
    Core::HTTPFileDownload download(Core::URL(request.downloadUrl), request.targetPath, true);
    download.setProgressCallback([&](const Core::HTTPFileDownload*, float fraction) {
        const float delta = (fraction - lastFraction) * static_cast<float>(request.fileSize);
        const auto bytes = static_cast<int64_t>(delta);
        if (progress && bytes != 0) progress(bytes);
        reported += bytes;
        lastFraction = fraction;
    });
    // The callback only notes the status: the hash is checked after the
    // transfer, on the caller's thread, so the download pool's slot is free
    // for the next transfer meanwhile.
    std::optional<Core::HTTPStatus> finished;
    download.setCompletionCallback([&](const Core::HTTPFileDownload*, Core::HTTPStatus status) { finished = status; });

    try {
        std::future<int> done = download.start();
        bool cancelled = false;
        while (done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
            if (stop && !cancelled) {
                cancelled = true;
                download.cancel();
            }
        }
        done.get();
    } catch (const std::ios_base::failure& e) {
        if (!stop) {
            result.failed = true;
            result.errorText = gameError(25) + " - " + std::to_string(e.code().value());
            logger().print(1, "download file(io) %s exception occurred: %s (%d/%d)", path, e.what(), request.attempt,
                           request.maxAttempts);
        }
    } catch (const Core::HTTPClientException& e) {
        if (!stop) {
            result.failed = true;
            result.errorText = gameError(27) + " - " + std::to_string(e.getErrorCode());
            logger().print(1, "download file(network) %s exception occurred: %s (%d/%d)", path, e.what(),
                           request.attempt, request.maxAttempts);
        }
    } catch (const std::exception& e) {
        if (!stop) {
            result.failed = true;
            result.errorText = gameError(28);
            logger().print(1, "download file(unknown) %s exception occurred: %s (%d/%d)", path, e.what(),
                           request.attempt, request.maxAttempts);
        }
    } catch (...) {
        if (!stop) {
            result.failed = true;
            result.errorText = gameError(28);
            logger().print(1, "download file(unknown) %s exception occurred (%d/%d)", path, request.attempt,
                           request.maxAttempts);
        }
    }
    if (finished && !result.failed && !stop) checkFinishedTransfer(request, *finished, stop, result);
    if (progress) {
        // A failed attempt takes its bytes back; a finished file counts
        // exactly its size, whatever the rounding of the fractions.
        const int64_t settled = result.failed || stop ? 0 : static_cast<int64_t>(request.fileSize);
        if (settled != reported) progress(settled - reported);
    }
    return result;
}

}  // namespace ZELK::Service
