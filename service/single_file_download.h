#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace ZELK::Service {

// Brings one game file to disk on the calling thread, for the game-file
// restorer: a file already there with the right SHA-1 is kept, a shorter
// one is continued, anything else is fetched again; up to three attempts,
// each checked against the SHA-1. Reports no progress.
//
// `path` is relative to `installPath` unless `isFullPath`. A set `stop`
// cancels the transfer and ends the loop. Returns true when the file is in
// place with the right hash; otherwise the target is removed and
// `errorText` holds the last catalogue text recorded ("" after a stop).
// Throws std::filesystem::filesystem_error when the target's folder cannot
// be made or its size cannot be read.
bool downloadSingleFile(const std::string& installPath, const std::string& path, const std::string& fileHash,
                        uint64_t fileSize, const std::string& downloadUrl, bool isFullPath,
                        const std::atomic<bool>& stop, std::string& errorText);

}  // namespace ZELK::Service
