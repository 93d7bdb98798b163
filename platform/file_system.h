#pragma once

#include <chrono>
#include <filesystem>
#include <ratio>
#include <string>
#include <vector>

// Where a program keeps its data. Stands in for the Windows known folders:
// XDG base and user folders ($XDG_DATA_HOME, XDG_DOCUMENTS_DIR, $HOME,
// $TMPDIR), each falling back to its $HOME-based default, so no location is
// ever root- or working-folder-relative. Synchronous, stateless, thread-safe.
namespace ZELK::Platform::FileSystem {

// 100-nanosecond ticks since 1970-01-01 00:00 UTC.
using Ticks = std::chrono::duration<long long, std::ratio<1, 10000000>>;
using TimePoint = std::chrono::time_point<std::chrono::system_clock, Ticks>;

// Local application data: $XDG_DATA_HOME, else ~/.local/share.
std::filesystem::path applicationSupportDirectory();
// Documents: XDG_DOCUMENTS_DIR (environment, then user-dirs.dirs), else ~/Documents.
std::filesystem::path documentDirectory();
// The user's home folder.
std::filesystem::path homeDirectory();
// $TMPDIR, else /tmp, with a trailing "/".
std::filesystem::path tempDirectory();
// The current working folder; throws std::filesystem::filesystem_error when
// it cannot be read.
std::filesystem::path bundlePath();
// The executable's folder joined with "resources".
std::filesystem::path mainResourceDirectory();
// The file's birth time in whole seconds (its modification time where the
// file system keeps no birth time); the epoch when its status can't be read.
TimePoint creationDate(const std::filesystem::path& file);
// Names of the shared libraries (".so", compared exactly) directly in
// `folder`, in directory order; loads none of them. A missing folder or a
// non-folder gives an empty list; other file-system errors throw
// std::filesystem::filesystem_error.
std::vector<std::string> loadLibrariesFromFolder(const std::string& folder);

}  // namespace ZELK::Platform::FileSystem
