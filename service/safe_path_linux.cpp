// Stands in for opening files below a game folder with the checks the
// Windows build made by path: each part is opened with openat and
// O_NOFOLLOW | O_DIRECTORY from the folder before it, so no symbolic link
// (or junction stand-in) inside the folder is ever followed.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "service/safe_path.h"

namespace ZELK::Service::SafePath {

namespace {

namespace fs = std::filesystem;

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::error_code lastError() { return {errno, std::generic_category()}; }

[[noreturn]] void fail(const char* what, const std::string& path, int error) {
    throw fs::filesystem_error(what, fs::path(path), std::error_code(error, std::generic_category()));
}

// Opens `name` below `parent` as a folder, making it first when asked.
Core::UniqueFd openFolderPart(int parent, const std::string& name, bool make, const std::string& shown) {
    Core::UniqueFd next(::openat(parent, name.c_str(), kFolderFlags));
    if (!next.valid() && errno == ENOENT && make) {
        if (::mkdirat(parent, name.c_str(), 0755) != 0 && errno != EEXIST) fail("create_directories", shown, errno);
        next.reset(::openat(parent, name.c_str(), kFolderFlags));
    }
    if (!next.valid()) fail("open folder", shown, errno);
    return next;
}

}  // namespace

FileSpot FileSpot::below(const fs::path& base, std::string_view relative, bool makeFolders) {
    const std::string shown = (base / std::string(relative)).string();
    if (!isSafeRelativePath(relative)) fail("unsafe list path", shown, EINVAL);
    if (makeFolders) {
        std::error_code ec;
        fs::create_directories(base, ec);  // the chosen folder itself is the user's to place
    }
    Core::UniqueFd folder(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) fail("open folder", base.string(), errno);
    std::vector<std::string> parts;
    for (std::size_t start = 0;;) {
        const std::size_t end = relative.find('/', start);
        parts.emplace_back(relative.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) folder = openFolderPart(folder.get(), parts[i], makeFolders, shown);
    return FileSpot(std::move(folder), parts.back(), shown);
}

FileSpot FileSpot::at(const fs::path& full, bool makeFolders) {
    const fs::path parent = full.parent_path();
    if (makeFolders && !parent.empty()) fs::create_directories(parent);
    Core::UniqueFd folder(::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) fail("open folder", full.string(), errno);
    const std::string name = full.filename().string();
    if (name.empty() || name == "." || name == "..") fail("open file", full.string(), EINVAL);
    return FileSpot(std::move(folder), name, full.string());
}

FileSpot::Kind FileSpot::kind(const std::string& suffix, std::uint64_t* size, std::error_code& ec) const {
    ec.clear();
    struct stat info {};
    if (::fstatat(folder(), (name_ + suffix).c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return Kind::Missing;
        ec = lastError();
        return Kind::Other;
    }
    if (S_ISLNK(info.st_mode)) return Kind::Link;
    if (!S_ISREG(info.st_mode)) return Kind::Other;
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
    if (::renameat(folder(), (name_ + fromSuffix).c_str(), folder(), (name_ + toSuffix).c_str()) != 0) {
        return lastError();
    }
    return {};
}

std::error_code FileSpot::remove(const std::string& suffix) const {
    if (::unlinkat(folder(), (name_ + suffix).c_str(), 0) != 0 && errno != ENOENT) return lastError();
    return {};
}

std::error_code FileSpot::makeLink(const std::string& target) const {
    if (::symlinkat(target.c_str(), folder(), name_.c_str()) != 0) return lastError();
    return {};
}

std::optional<std::string> FileSpot::readLink() const {
    std::string target(4096, '\0');
    const ssize_t n = ::readlinkat(folder(), name_.c_str(), target.data(), target.size());
    if (n < 0) return std::nullopt;
    target.resize(static_cast<std::size_t>(n));
    return target;
}

}  // namespace ZELK::Service::SafePath
