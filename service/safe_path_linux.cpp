// Stands in for opening files below a game folder with the checks the
// Windows build made by path: each part is opened with openat and
// O_NOFOLLOW | O_DIRECTORY from the folder before it, so no symbolic link
// (or junction stand-in) inside the folder is ever followed.

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "service/safe_path.h"

namespace ZELK::Service::SafePath {

namespace {

namespace fs = std::filesystem;

// O_NOFOLLOW makes openat fail with ELOOP when the last part is a link, and O_DIRECTORY gives
// ENOTDIR for a non-folder; these are the two codes the header names for a link on the way.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Reads errno, so it must run right after the failing call, before anything else can change errno.
std::error_code lastError() { return {errno, std::generic_category()}; }

[[noreturn]] void fail(const char* what, const std::string& path, int error) {
    throw fs::filesystem_error(what, fs::path(path), std::error_code(error, std::generic_category()));
}

// Opens `name` below `parent` as a folder, making it first when asked.
Core::UniqueFd openFolderPart(int parent, const std::string& name, bool make, const std::string& shown) {
    Core::UniqueFd next(::openat(parent, name.c_str(), kFolderFlags));
    if (!next.valid() && errno == ENOENT && make) {
        // EEXIST is accepted because the folder may appear between the failed open and mkdirat.
        // The second openat still refuses it if what appeared is a link.
        if (::mkdirat(parent, name.c_str(), 0755) != 0 && errno != EEXIST) fail("create_directories", shown, errno);
        next.reset(::openat(parent, name.c_str(), kFolderFlags));
    }
    if (!next.valid()) fail("open folder", shown, errno);
    return next;
}

// Opens the folder `path` ("a/b") below `parent` in one call that follows
// no link and never leaves `parent`; an invalid descriptor with errno set
// where it cannot (ENOSYS on a kernel without the call).
Core::UniqueFd openBeneath(int parent, const std::string& path) {
#ifdef SYS_openat2
    open_how how{};
    how.flags = kFolderFlags;
    // RESOLVE_BENEATH refuses ".." or absolute paths that would leave parent. RESOLVE_NO_SYMLINKS
    // refuses a link at any part of the path, not only the last.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    return Core::UniqueFd(static_cast<int>(::syscall(SYS_openat2, parent, path.c_str(), &how, sizeof how)));
#else
    // With no call number at build time the caller sees the same ENOSYS as on an old kernel and
    // walks part by part.
    errno = ENOSYS;
    return Core::UniqueFd(-1);
#endif
}

}  // namespace

FileSpot FileSpot::below(const fs::path& base, std::string_view relative, bool makeFolders) {
    // Checked before anything is opened or made, so an unsafe path creates no base folder.
    if (!isSafeRelativePath(relative)) fail("unsafe list path", (base / std::string(relative)).string(), EINVAL);
    return BaseFolder(base, makeFolders).below(relative, makeFolders);
}

BaseFolder::BaseFolder(const fs::path& base, bool makeFolders) : base_(base) {
    if (makeFolders) {
        std::error_code ec;
        // The error is dropped; the open below reports it if the folder is still not there.
        fs::create_directories(base, ec);  // the chosen folder itself is the user's to place
    }
    // No O_NOFOLLOW here: base itself may be a link, and only the parts below it are held to
    // no-follow.
    Core::UniqueFd folder(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) fail("open folder", base.string(), errno);
    fd_ = std::make_shared<const Core::UniqueFd>(std::move(folder));
}

FileSpot BaseFolder::below(std::string_view relative, bool makeFolders) const {
    const std::string shown = (base_ / std::string(relative)).string();
    if (!isSafeRelativePath(relative)) fail("unsafe list path", shown, EINVAL);
    const std::size_t last = relative.rfind('/');
    // A one-part path such as "game.pak" lies directly in base, so the spot shares the base
    // descriptor. For "a/b/c.bin", folderPath is "a/b" and name is "c.bin".
    if (last == std::string_view::npos) return FileSpot(fd_, std::string(relative), shown);
    const std::string name(relative.substr(last + 1));
    const std::string folderPath(relative.substr(0, last));
    Core::UniqueFd opened = openBeneath(fd_->get(), folderPath);
    if (opened.valid()) return FileSpot(std::make_shared<const Core::UniqueFd>(std::move(opened)), name, shown);
    // Part by part where the call is missing or refused, and to make what
    // is missing.
    const int error = errno;
    // These codes are taken to mean the call is unavailable or declined rather than that a link
    // was found; ELOOP, for example, is not among them and fails at once.
    const bool refusedCall = error == ENOSYS || error == EPERM || error == EINVAL || error == E2BIG || error == EAGAIN;
    // ENOENT with makeFolders also falls through, since openat2 cannot create folders.
    if (!refusedCall && !(error == ENOENT && makeFolders)) {
        fail("open folder", shown, error);
    }
    // For a one-part folderPath, find gives npos and substr(0, npos) takes the whole string.
    Core::UniqueFd folder = openFolderPart(fd_->get(), folderPath.substr(0, folderPath.find('/')), makeFolders, shown);
    // start is the '/' before each further part. Trace "a/b/c": start 1, end 3, part "b"; start 3,
    // end npos, part "c"; start npos ends the loop.
    for (std::size_t start = folderPath.find('/'); start != std::string::npos;) {
        const std::size_t end = folderPath.find('/', start + 1);
        const std::string part = folderPath.substr(start + 1, end == std::string::npos ? end : end - start - 1);
        folder = openFolderPart(folder.get(), part, makeFolders, shown);
        start = end;
    }
    return FileSpot(std::make_shared<const Core::UniqueFd>(std::move(folder)), name, shown);
}

FileSpot FileSpot::at(const fs::path& full, bool makeFolders) {
    // parent_path of a bare name is empty, so "." is opened instead.
    const fs::path parent = full.parent_path();
    if (makeFolders && !parent.empty()) fs::create_directories(parent);
    Core::UniqueFd folder(::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) fail("open folder", full.string(), errno);
    const std::string name = full.filename().string();
    // A path ending in "/", "." or ".." names no file in the folder.
    if (name.empty() || name == "." || name == "..") fail("open file", full.string(), EINVAL);
    return FileSpot(std::make_shared<const Core::UniqueFd>(std::move(folder)), name, full.string());
}

FileSpot::Kind FileSpot::kind(const std::string& suffix, std::uint64_t* size, std::error_code& ec) const {
    ec.clear();
    struct stat info {};
    // AT_SYMLINK_NOFOLLOW reports a link itself as S_IFLNK instead of its target.
    if (::fstatat(folder(), (name_ + suffix).c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return Kind::Missing;
        ec = lastError();
        return Kind::Other;
    }
    if (S_ISLNK(info.st_mode)) return Kind::Link;
    if (!S_ISREG(info.st_mode)) return Kind::Other;
    // `size` is written only for a regular file; for any other kind the caller's value stays as it
    // was.
    if (size) *size = static_cast<std::uint64_t>(info.st_size);
    return Kind::Regular;
}

Core::UniqueFd FileSpot::openRead(const std::string& suffix, std::error_code& ec) const {
    Core::UniqueFd fd(::openat(folder(), (name_ + suffix).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    ec = fd.valid() ? std::error_code() : lastError();
    return fd;
}

Core::UniqueFd FileSpot::createNew(const std::string& suffix, std::error_code& ec) const {
    Core::UniqueFd fd(
        ::openat(folder(), (name_ + suffix).c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    ec = fd.valid() ? std::error_code() : lastError();
    return fd;
}

Core::UniqueFd FileSpot::openExisting(const std::string& suffix, std::error_code& ec) const {
    Core::UniqueFd fd(::openat(folder(), (name_ + suffix).c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    ec = fd.valid() ? std::error_code() : lastError();
    return fd;
}

std::error_code FileSpot::rename(const std::string& fromSuffix, const std::string& toSuffix) const {
    // Both names resolve against the same held folder, so the rename stays inside it.
    if (::renameat(folder(), (name_ + fromSuffix).c_str(), folder(), (name_ + toSuffix).c_str()) != 0) {
        return lastError();
    }
    return {};
}

std::error_code FileSpot::remove(const std::string& suffix) const {
    // ENOENT counts as success, so removing what is already gone returns no error. Flag 0 removes
    // files and links but not folders.
    if (::unlinkat(folder(), (name_ + suffix).c_str(), 0) != 0 && errno != ENOENT) return lastError();
    return {};
}

std::error_code FileSpot::makeLink(const std::string& target) const {
    if (::symlinkat(target.c_str(), folder(), name_.c_str()) != 0) return lastError();
    return {};
}

std::optional<std::string> FileSpot::readLink() const {
    std::string target(4096, '\0');
    // readlinkat writes no NUL and returns the byte count, so the string is cut to n.
    const ssize_t n = ::readlinkat(folder(), name_.c_str(), target.data(), target.size());
    if (n < 0) return std::nullopt;
    target.resize(static_cast<std::size_t>(n));
    return target;
}

}  // namespace ZELK::Service::SafePath
