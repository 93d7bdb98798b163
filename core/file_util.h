#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

// Plain file work on raw bytes (no line-end or character conversion).
// Failures go into the caller's std::error_code and no exception leaves an
// operation that takes one. The error code is never cleared: pass it clear.
//   - std::errc::no_such_file_or_directory, file_exists, invalid_argument
//     for the checks these functions make themselves;
//   - std::io_errc::stream when opening, reading or writing a file fails;
//   - system-category errno values from removal and directory creation.
// Stateless; safe on any thread. Nothing here locks a file.
namespace ZELK::Core::FileUtil {

enum WriteMode : int {
    CreateOrTruncate = 0,  // no check; creates or replaces
    ExistingOnly = 1,      // the path must be an existing regular file
    NewOnly = 2,           // the path must not be an existing regular file
    Append = 3,            // the path must be an existing regular file
    // any other value behaves as CreateOrTruncate
};

enum RemoveMode : int {
    Single = 0,     // one file or one empty folder; a missing path is no error
    Recursive = 1,  // the path and everything below it
    // any other value: std::errc::invalid_argument
};

// True when the path exists and, following links, is a regular file.
// Throws std::filesystem::filesystem_error when the status cannot be read
// for a reason other than absence.
bool isRegularFile(const std::filesystem::path& path);

std::vector<char> readFileBytes(const std::filesystem::path& path, std::error_code& ec) noexcept;
std::string readFile(const std::filesystem::path& path, std::error_code& ec) noexcept;

// Writes nothing when `ec` already holds a failure. CreateOrTruncate and
// ExistingOnly write a temporary file beside the target and rename it into
// place, so a failed write leaves the old content whole; an existing file
// keeps its permission bits. NewOnly creates the file exclusively and
// removes it again when the write fails. Append issues one write(2) on a
// descriptor opened with O_APPEND.
void writeFile(const std::filesystem::path& path, const std::vector<char>& bytes, WriteMode mode,
               std::error_code& ec) noexcept;
void writeFile(const std::filesystem::path& path, const char* data, std::size_t size, WriteMode mode,
               std::error_code& ec) noexcept;
void writeFile(const std::filesystem::path& path, const char* data, std::size_t size,
               std::error_code& ec) noexcept;

// The step of a whole-file write that failed.
enum class WriteStep {
    None,   // written
    Open,   // the new file could not be created
    Write,  // its bytes could not be stored
    Close,  // closing it, or renaming it into place, failed
};
// writeFile with CreateOrTruncate that also says which step failed. Writes
// nothing and answers Open when `ec` already holds a failure.
WriteStep replaceFile(const std::filesystem::path& path, const char* data, std::size_t size,
                      std::error_code& ec) noexcept;

void remove(const std::filesystem::path& path, RemoveMode mode, std::error_code& ec) noexcept;

// Removes from `folder` itself (not below it) the temporary files that
// whole-file writes of ended processes left: "<name>.part-<pid>-<n>" where
// <name> ends with `nameSuffix` (any name when it is empty) and no process
// <pid> exists. A live process's temporary file, this one's included, stays;
// so does everything else. Returns how many were removed.
std::size_t removeEndedWritersParts(const std::filesystem::path& folder, const std::string& nameSuffix = "") noexcept;

// The same operations with an int error instead of an std::error_code: 0 on
// success, else the failure's value (2 when a read finds no regular file, 22
// for an unknown removal mode). The write uses CreateOrTruncate.
std::string readFile(const std::filesystem::path& path, int& error) noexcept;
void writeFile(const std::filesystem::path& path, const std::string& bytes, int& error) noexcept;
void remove(const std::filesystem::path& path, int mode, int& error) noexcept;

// True when a folder was created; false when it existed or on failure.
bool createDirectories(const std::filesystem::path& path, std::error_code& ec) noexcept;

// Size in bytes of a regular file; -1 when it cannot be opened or is not one.
std::int64_t getFileSize(const std::filesystem::path& path);

// The per-user local application-data folder: $XDG_DATA_HOME, else
// ~/.local/share. Never relative.
std::filesystem::path getApplicationSupportPath();

}  // namespace ZELK::Core::FileUtil
