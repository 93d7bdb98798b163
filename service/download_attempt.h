#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

// One attempt at bringing one file to disk, shared by the multi-file
// downloader and the main service's single-file download: the transfer
// (resuming a partial file where the server allows ranges), the SHA-1 check
// of a finished transfer, and the catalogue texts and log lines of each way
// it can fail.
namespace ZELK::Service {

struct DownloadAttemptRequest {
    std::string downloadUrl;
    std::string targetPath;  // complete path of the file to write
    std::string logPath;     // the entry's path as the log lines name it
    std::string fileHash;    // lower-case hex SHA-1 the file must have
    uint64_t fileSize = 0;   // expected size, for progress
    int attempt = 1;
    int maxAttempts = 3;
};

struct DownloadAttemptResult {
    bool failed = false;
    // Set on every transfer error, and on a status or hash failure only on
    // the last attempt; "" otherwise. Never set while stopped.
    std::string errorText;
};

// Runs one attempt on the calling thread and waits for its end. A set `stop`
// cancels the transfer (checked every 100 ms); errors that follow a stop are
// neither recorded nor logged. `progress` (may be empty) receives byte
// deltas as the file grows; a failed attempt takes back what it reported.
// A hash mismatch removes the target (or moves it aside when it cannot be
// removed).
DownloadAttemptResult runDownloadAttempt(const DownloadAttemptRequest& request, const std::atomic<bool>& stop,
                                         const std::function<void(int64_t)>& progress);

}  // namespace ZELK::Service
