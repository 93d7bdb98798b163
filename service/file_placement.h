#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "service/safe_path.h"

// Putting downloaded, patched and restored game files in place without ever
// losing the file they replace. Stateless; any thread.
namespace ZELK::Service {

// Moves `directory` + "/" + `relativePath` out of the way, to the same path
// followed by "_tmp" and the first number from 0 to 999 at which nothing
// exists. An existing file is never overwritten: a name taken between the
// test and the move is skipped. Returns the new path, or "" when nothing was
// there or every name is taken (`ec` then says why).
std::string moveFileAside(const std::string& directory, const std::string& relativePath, std::error_code& ec);
// The same, ignoring the reason; the spelling the downloader and patcher use.
std::string moveFileAside(const std::string& directory, const std::string& relativePath);

// Renames `from` to `to` unless something exists at `to` (then
// std::errc::file_exists). Stands in for the Windows move without the
// replace flag: renameat2(RENAME_NOREPLACE), falling back to a hard link and
// unlink on file systems without it.
std::error_code renameNoReplace(const std::string& from, const std::string& to);

// Replaces `directory` + "/" + `relativePath` by `newFile`: the old file is
// moved aside first, the new one renamed in, and on failure the old one is
// moved back. On success the old copy is removed (a failure to remove it
// only leaves the "_tmp" copy behind). Returns the rename's error.
std::error_code placeFile(const std::string& newFile, const std::string& directory, const std::string& relativePath);

// Replaces `target` by `newFile` (same file system) so that one of the two
// always stands under the name, whenever the process is killed: the old
// file is first kept at `keptCopy` (a hard link, or a copy where links are
// not possible; what was at `keptCopy` goes), then `newFile` is renamed over
// `target`. On failure `target` is the old file as before. Returns the
// first error; a copy that cannot be kept stops before anything changes.
std::error_code replaceKeepingCopy(const std::filesystem::path& newFile, const std::filesystem::path& target,
                                   const std::filesystem::path& keptCopy);

// Replaces the file at `spot` by `newFile` (a complete path on the same file
// system) in one rename: the name holds the old file or the new one at every
// moment, and a link at the name is replaced, never followed.
std::error_code placeFile(const std::string& newFile, const SafePath::FileSpot& spot);

// Gives a regular file the execute bits wherever its read bits are set
// (file lists carry no modes, so a program arrives as plain data); a link
// is not followed. False when the file is missing, not a regular file or
// its mode cannot be changed.
bool makeExecutable(const std::filesystem::path& path);

}  // namespace ZELK::Service
