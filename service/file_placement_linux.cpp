/*
 * Linux system-call forms of the no-replace rename and of the rename into a FileSpot.
 */
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "service/file_placement.h"

namespace ZELK::Service {

std::error_code renameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    int error = errno;
    // EINVAL or ENOSYS mean RENAME_NOREPLACE is not available here; every other error, EEXIST
    // included, is returned unchanged.
    if (error != EINVAL && error != ENOSYS) return {error, std::generic_category()};
    // File systems without the flag: a hard link fails on an existing name.
    if (::link(from.c_str(), to.c_str()) != 0) return {errno, std::generic_category()};
    ::unlink(from.c_str());
    return {};
}

std::error_code placeFile(const std::string& newFile, const SafePath::FileSpot& spot) {
    // Renaming relative to the spot's folder handle resolves only the final name in that folder.
    if (::renameat(AT_FDCWD, newFile.c_str(), spot.folder(), spot.name().c_str()) != 0) {
        return {errno, std::generic_category()};
    }
    return {};
}

}  // namespace ZELK::Service
