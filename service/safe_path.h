#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

// Joins paths that come from server lists (file lists, patch lists) onto the
// folder they belong in. A server path is trusted to name a file below that
// folder and nothing else, so one joiner serves every list: a path that could
// leave the folder makes its whole list unreadable for the caller.
//
// Stateless; safe on any thread. Reads the file system only to resolve
// symbolic links of the part of the result that already exists.
namespace ZELK::Service::SafePath {

// A list path as a server may give it: non-empty, relative, "/" separated,
// with no empty, "." or ".." component, no backslash and no NUL byte.
bool isSafeRelativePath(std::string_view relative);

// `base` / `relative`, or nothing when `relative` is not a safe list path or
// the result, with the symbolic links of its existing part resolved, lies
// outside `base` (resolved the same way). The result is `base` joined with
// the path as given (not the resolved form). Never throws for a bad path; a
// file-system error while resolving counts as outside.
std::optional<std::filesystem::path> join(const std::filesystem::path& base, std::string_view relative);

}  // namespace ZELK::Service::SafePath
