#include "service/launcher_file_manifest.h"

#include <sys/stat.h>

namespace ZELK::Core {

namespace {
// Seconds between 1601-01-01 and 1970-01-01.
constexpr std::int64_t kEpochDifferenceSeconds = 11644473600LL;
}  // namespace

// Stands in for the Windows file-attribute query: stat(2), with the
// modification time in nanoseconds turned into 100-ns ticks since 1601.
bool LauncherFileManifest::getFileSizeAndMtime(const std::filesystem::path& path, std::uint64_t& size,
                                               std::int64_t& mtimeTicks) {
    size = 0;
    mtimeTicks = 0;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return false;
    size = static_cast<std::uint64_t>(info.st_size);
    mtimeTicks = (static_cast<std::int64_t>(info.st_mtim.tv_sec) + kEpochDifferenceSeconds) * 10000000LL +
                 static_cast<std::int64_t>(info.st_mtim.tv_nsec) / 100;
    return true;
}

}  // namespace ZELK::Core
