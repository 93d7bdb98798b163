#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "protocol/launcher_records.h"

namespace ZELK::Service {

// File-type names of typed entries, compared exactly.
inline constexpr const char* kFileTypeRegular = "regular";
inline constexpr const char* kFileTypeSymbolicDirectory = "symdir";
inline constexpr const char* kFileTypeSymbolicFile = "symfile";

// One file to bring to disk. `path` is relative to the downloader's base
// folder unless `isFullPath` is set; it also identifies the entry.
struct DownloadFileEntry {
    std::string path;
    std::string fileHash;  // lower-case hexadecimal SHA-1
    std::uint64_t fileSize = 0;
    std::string downloadUrl;
    bool hasFileType = false;
    std::string fileType;
    std::string linkTarget;
    bool isFullPath = false;

    DownloadFileEntry() = default;
    // From a server file record; `isFullPath` is true exactly when `flag` is 0.
    DownloadFileEntry(const Protocol::LauncherFileItem& item, int flag)
        : path(item.path),
          fileHash(item.fileHash),
          fileSize(item.fileSize),
          downloadUrl(item.downloadUrl),
          isFullPath(flag == 0) {}
    // The same, taking the record's texts over.
    DownloadFileEntry(Protocol::LauncherFileItem&& item, int flag)
        : path(std::move(item.path)),
          fileHash(std::move(item.fileHash)),
          fileSize(item.fileSize),
          downloadUrl(std::move(item.downloadUrl)),
          isFullPath(flag == 0) {}

    bool isRegularFile() const { return !hasFileType || fileType == kFileTypeRegular; }
    bool isSymbolicLink() const {
        return hasFileType && (fileType == kFileTypeSymbolicFile || fileType == kFileTypeSymbolicDirectory);
    }
};

}  // namespace ZELK::Service
