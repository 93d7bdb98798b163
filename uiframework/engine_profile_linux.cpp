/*
 * Implements EngineProfile on Linux with flock held on a sibling "<folder>.lock" file. acquire
 * first sweeps temporary profiles no live process holds from the runtime and temp folders. It then
 * tries to lock the program's own profile, and if that fails it falls back to makeTemporary, first
 * in the runtime folder and then in the temp folder. Each EngineProfile keeps its lock descriptor
 * open for as long as it lives, so the lock lasts exactly that long. The destructor removes a
 * temporary folder before its lock file, which is the order removeLeftovers relies on.
 */
#include "uiframework/engine_profile.h"

#include "core/base_dirs.h"
#include "uiframework/ui_utilities.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace ZELK::UI {

namespace {

namespace fs = std::filesystem;

constexpr const char* kLockSuffix = ".lock";
// How many lock-file names makeTemporary tries before giving up with EEXIST, when each name is
// lost to a remover or its folder name is already taken.
constexpr int kTemporaryAttempts = 8;

// Whether `fd` is still the file at `path` (a remover may have unlinked it
// between our open and our lock).
bool isFileAt(int fd, const fs::path& path) {
    // Both calls must succeed, so a path that no longer exists counts as a different file.
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::stat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

std::string withoutLockSuffix(const std::string& name) {
    // Cuts off the last five characters without looking at them; callers pass only names already
    // known to end in ".lock".
    return name.substr(0, name.size() - std::char_traits<char>::length(kLockSuffix));
}

// Removes the temporary profiles under `parent` whose holder is gone: a
// lock file no process holds, with its folder, and a folder without a lock
// file (a temporary folder is made after its lock file and removed before
// it, so such a folder is never in use).
void removeLeftovers(const fs::path& parent, const std::string& prefix) {
    std::error_code ec;
    // When the parent cannot be listed, the iterator starts at its end with ec set, so the sweep
    // does nothing.
    for (const fs::directory_entry& entry : fs::directory_iterator(parent, ec)) {
        const std::string name = entry.path().filename().string();
        // rfind at position 0 is a prefix test, so entries not starting with `prefix` are never
        // touched.
        if (name.rfind(prefix, 0) != 0) continue;
        std::error_code typeError;
        // The size check keeps withoutLockSuffix from cutting more than the name holds, and only a
        // regular file counts as a lock.
        const bool isLock = name.size() > std::char_traits<char>::length(kLockSuffix) &&
                            name.ends_with(kLockSuffix) && entry.is_regular_file(typeError);
        if (isLock) {
            // There is no O_CREAT, so the sweep never makes lock files, and O_NOFOLLOW refuses a
            // symlink with a lock file's name.
            const int fd = ::open(entry.path().c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
            if (fd < 0) continue;
            // Taking the lock without waiting proves no live process holds it. isFileAt then rules
            // out a file another sweeper unlinked after our open, because a new temporary profile
            // may already use that name.
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && isFileAt(fd, entry.path())) {
                const fs::path folder = parent / withoutLockSuffix(name);
                std::error_code removeError;
                // The lock file is unlinked only once its folder is gone, so a failed removal
                // leaves the pair for a later sweep.
                fs::remove_all(folder, removeError);
                if (removeError) {
                    debugLog("leftover engine profile %s: %s\n", folder.c_str(), removeError.message().c_str());
                } else {
                    ::unlink(entry.path().c_str());
                    debugLog("removed leftover engine profile %s\n", folder.c_str());
                }
            }
            ::close(fd);
        } else if (entry.is_directory(typeError) && !entry.is_symlink(typeError) &&
                   !fs::exists(parent / (name + kLockSuffix), typeError)) {
            // The error is only logged; the folder stays and is tried again on the next start.
            std::error_code removeError;
            fs::remove_all(entry.path(), removeError);
            debugLog("removed leftover engine profile %s%s%s\n", entry.path().c_str(), removeError ? ": " : "",
                     removeError ? removeError.message().c_str() : "");
        }
    }
}

}  // namespace

std::filesystem::path EngineProfile::programFolder(const std::string& program) {
    // For example, program "updater" gives <dataHome>/ZELK_Launcher/cache/updater.
    return Core::BaseDirs::dataHome() / "ZELK_Launcher" / "cache" / program;
}

std::unique_ptr<EngineProfile> EngineProfile::acquire(const std::string& program) {
    // Each parent is swept with the same prefix makeTemporary uses there, so only this code's own
    // temporary profiles are removed.
    removeLeftovers(Core::BaseDirs::runtimeDir(), "profile-");
    removeLeftovers(Core::BaseDirs::tempDir(), "zelk-profile-");
    const std::filesystem::path folder = programFolder(program);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!ec) {
        const std::string lockPath = folder.string() + kLockSuffix;
        // The lock file sits beside the folder, not inside it. It is never unlinked for the
        // program's own profile, and closing the descriptor is what releases the lock.
        const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // LOCK_NB makes a profile already held by the other process fail at once instead of
        // blocking until that process exits.
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return std::unique_ptr<EngineProfile>(new EngineProfile(folder, fd, false));
        }
        if (fd >= 0) ::close(fd);
        debugLog("engine profile %s is in use; using a temporary one\n", folder.c_str());
    } else {
        debugLog("engine profile %s: %s; using a temporary one\n", folder.c_str(), ec.message().c_str());
    }
    // At the throw, errno is whatever the last makeTemporary left: its mkostemps or mkdir failure,
    // or EEXIST after every attempt.
    if (auto profile = makeTemporary(Core::BaseDirs::runtimeDir(), "profile-")) return profile;
    if (auto profile = makeTemporary(Core::BaseDirs::tempDir(), "zelk-profile-")) return profile;
    throw std::system_error(errno, std::generic_category(), "temporary engine profile");
}

std::unique_ptr<EngineProfile> EngineProfile::makeTemporary(const std::filesystem::path& parent,
                                                             const std::string& prefix) {
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        std::string lockPath = (parent / (prefix + "XXXXXX" + kLockSuffix)).string();
        // A suffix length of five tells mkostemps that the six X's sit just before ".lock". It
        // fills them in and creates the file exclusively.
        const int fd = ::mkostemps(lockPath.data(), static_cast<int>(std::char_traits<char>::length(kLockSuffix)),
                                   O_CLOEXEC);
        if (fd < 0) return nullptr;
        // A remover that found the fresh file unlocked may have taken it.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !isFileAt(fd, lockPath)) {
            ::close(fd);
            continue;
        }
        // The folder is named after the lock file minus ".lock". When a stale folder already has
        // that name, mkdir fails with EEXIST and the loop tries a fresh name.
        const std::string folder = withoutLockSuffix(lockPath);
        if (::mkdir(folder.c_str(), 0700) == 0) {
            return std::unique_ptr<EngineProfile>(new EngineProfile(folder, fd, true));
        }
        // errno is saved first because unlink and close may overwrite it before the caller reads
        // it.
        const int error = errno;
        ::unlink(lockPath.c_str());
        ::close(fd);
        if (error != EEXIST) {
            errno = error;
            return nullptr;
        }
    }
    // Reached only when every attempt was lost to a remover or met an existing folder.
    errno = EEXIST;
    return nullptr;
}

EngineProfile::~EngineProfile() {
    if (temporary_) {
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
        ::unlink((folder_.string() + kLockSuffix).c_str());  // after the folder: see removeLeftovers
    }
    // Closing the descriptor releases the flock, and for the program's own profile this is the
    // only release.
    if (lockFd_ >= 0) ::close(lockFd_);
}

}  // namespace ZELK::UI
