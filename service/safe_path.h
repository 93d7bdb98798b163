#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/unique_fd.h"

// Joins paths that come from server lists (file lists, patch lists) onto the
// folder they belong in. A server path is trusted to name a file below that
// folder and nothing else, so one joiner serves every list: a path that could
// leave the folder makes its whole list unreadable for the caller.
//
// Stateless; safe on any thread. Reads the file system only to resolve
// symbolic links of the part of the result that already exists.
namespace ZELK::Service::SafePath {

// True when `inner` equals `outer` or lies below it, compared part by part
// (so "/a/bc" is not below "/a/b"); the paths are taken as given.
bool isWithin(const std::filesystem::path& outer, const std::filesystem::path& inner);

// A list path as a server may give it: non-empty, relative, "/" separated,
// with no empty, "." or ".." component, no backslash and no NUL byte.
bool isSafeRelativePath(std::string_view relative);

// `base` / `relative`, or nothing when `relative` is not a safe list path or
// the result, with the symbolic links of its existing part resolved, lies
// outside `base` (resolved the same way). The result is `base` joined with
// the path as given (not the resolved form). Never throws for a bad path; a
// file-system error while resolving counts as outside.
std::optional<std::filesystem::path> join(const std::filesystem::path& base, std::string_view relative);

// One file below a folder, reached without following any symbolic link: the
// folder that holds it, held open, and its last name. Every folder part is
// opened from the one before it without following a link (missing parts are
// made when asked), so a link planted anywhere inside the folder makes the
// open fail instead of leading a write, read or removal out of it.
// Operations take a suffix for the file's companions ("<name>.part").
// Copies share the open folder; each copy one thread at a time.
class FileSpot {
public:
    enum class Kind { Missing, Regular, Link, Other };

    // `relative` below `base`; it must be a safe list path. Throws
    // std::filesystem::filesystem_error naming the path when a part cannot
    // be opened or made (a link on the way: ELOOP or ENOTDIR).
    static FileSpot below(const std::filesystem::path& base, std::string_view relative, bool makeFolders);
    // A complete path of the program's own (a work folder): its folder is
    // opened as named, only its last part is never followed.
    static FileSpot at(const std::filesystem::path& full, bool makeFolders);

    // The complete path, for log lines and path-based callers.
    const std::string& path() const { return path_; }
    const std::string& name() const { return name_; }
    int folder() const { return folder_->get(); }

    // What is at the name (+ suffix), not following a link; `size` gets a
    // regular file's size. Other on a status error (`ec` says which).
    Kind kind(const std::string& suffix, std::uint64_t* size, std::error_code& ec) const;
    // Opens the file for reading; never through a link (ELOOP).
    Core::UniqueFd openRead(const std::string& suffix, std::error_code& ec) const;
    // Creates the file (mode 0644 less the umask); fails on any existing entry.
    Core::UniqueFd createNew(const std::string& suffix, std::error_code& ec) const;
    // Opens an existing regular file for reading and writing.
    Core::UniqueFd openExisting(const std::string& suffix, std::error_code& ec) const;
    // Renames name + fromSuffix to name + toSuffix within the folder,
    // replacing what is there (a link is replaced, never followed).
    std::error_code rename(const std::string& fromSuffix, const std::string& toSuffix) const;
    // Removes the entry (a link itself, never its target); missing is fine.
    std::error_code remove(const std::string& suffix) const;
    // Makes a symbolic link at the name pointing to `target`.
    std::error_code makeLink(const std::string& target) const;
    // The link's target; nothing when the name holds no link.
    std::optional<std::string> readLink() const;

private:
    friend class BaseFolder;
    FileSpot(std::shared_ptr<const Core::UniqueFd> folder, std::string name, std::string path)
        : folder_(std::move(folder)), name_(std::move(name)), path_(std::move(path)) {}

    std::shared_ptr<const Core::UniqueFd> folder_;  // shared by the files directly in one folder
    std::string name_;
    std::string path_;
};

// A folder held open for the many files below it that one run reaches: each
// FileSpot below it opens only its own folder (in one call where the kernel
// can resolve a path without following links, else part by part). Its
// spots do as FileSpot::below's. Any thread.
class BaseFolder {
public:
    // Opens `base`, making it first when asked; throws
    // std::filesystem::filesystem_error when it cannot be opened.
    BaseFolder(const std::filesystem::path& base, bool makeFolders);

    // `relative` (a safe list path) below the folder, as FileSpot::below.
    FileSpot below(std::string_view relative, bool makeFolders) const;

private:
    std::filesystem::path base_;
    std::shared_ptr<const Core::UniqueFd> fd_;
};

}  // namespace ZELK::Service::SafePath
