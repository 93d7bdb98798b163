/*
 * Runs two chores from the working folder: refreshing the browser engine's ICU data file from the
 * versioned child folder, and removing older child-process folders. syncIcuData compares SHA-1
 * hashes of destination and source and, while they differ, ends this process's parent updater
 * before each copy, retrying a fixed number of times. removeOldSubprocessFolders lists the
 * matching folders, leaves all of them when another updater runs, and removes each one no child
 * process runs from. The hooks, the updater check and the remover are parameters so they can be
 * replaced; the no-argument forms wire the real ones.
 */
#include "updater/startup_maintenance.h"

#include <unistd.h>

#include <system_error>
#include <thread>
#include <vector>

#include "core/constants.h"
#include "core/file_util.h"
#include "core/launcher_logger.h"
#include "core/sha1.h"
#include "platform/launcher_platform.h"
#include "platform/proc_table_linux.h"
#include "platform/process_util.h"
#include "platform/wide_text.h"

namespace ZELK::Updater {

namespace {

namespace Names = Core::LauncherConstants;

Core::LauncherLogger& log() { return Core::Singleton<Core::LauncherLogger>::getInstance(); }

// The current versioned folder name is checked first, so it is kept even if it also starts with
// the base name and "_"; the bare base name and every other prefixed name match.
bool isOldSubprocessFolderName(const std::string& name) {
    // Built once, on the first call.
    static const std::string versionedPrefix = Names::browserSubprocessFolderName + "_";
    if (name == Names::browserSubprocessVersionedFolderName) return false;
    return name == Names::browserSubprocessFolderName || name.starts_with(versionedPrefix);
}

// The child-process folders to remove, in listing order. Entries that vanish
// while the folder is read are skipped; an unreadable folder gives none.
std::vector<std::filesystem::path> listOldSubprocessFolders(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    // increment(ec) is used instead of ++ so an error mid-listing sets ec and ends the loop
    // instead of throwing.
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::error_code statusError;
        // A status error counts as not a directory, so an entry that vanished is skipped.
        if (!it->is_directory(statusError)) continue;
        if (isOldSubprocessFolderName(it->path().filename().string())) found.push_back(it->path());
    }
    // Any listing error discards what was already found, so a partly read folder leads to no
    // removals.
    if (ec) {
        log().print(1, "failed to list cef subprocess folders : %s, %s", folder.string().c_str(),
                    ec.message().c_str());
        return {};
    }
    return found;
}

// True when a process with the child program's name runs from this folder's copy of it; such
// folders are kept.
bool childRunsFrom(const std::filesystem::path& subprocessFolder) {
    const std::filesystem::path program = subprocessFolder / Names::browserSubprocessExeName;
    return Core::LauncherPlatform::FindProcessByNamePath(Platform::WideText::fromUtf8(Names::browserSubprocessExeName),
                                                         Platform::WideText::fromUtf8(program.string()));
}

}  // namespace

IcuSyncHooks IcuSyncHooks::system() {
    IcuSyncHooks hooks;
    // Ends this process's parent, and only if that parent is an updater.
    hooks.endParentUpdater = [] { endParentUpdaterOf(::getpid()); };
    hooks.now = [] { return std::chrono::steady_clock::now(); };
    hooks.sleepUntil = [](std::chrono::steady_clock::time_point when) { std::this_thread::sleep_until(when); };
    return hooks;
}

bool syncIcuData(const std::filesystem::path& folder, const IcuSyncHooks& hooks) {
    const std::string source = (folder / Names::browserSubprocessVersionedFolderName / Names::icuDataFileName).string();
    const std::string destination = (folder / Names::icuDataFileName).string();
    // With N attempts there are at most N copies and N-1 waits of kIcuCopyRetryInterval; after the
    // Nth failed copy the loop breaks to the log.
    for (int attempt = 1;; ++attempt) {
        // Rechecked on every pass, so matching hashes end the loop with success before any further
        // copy.
        if (Core::SHA1::fromFile(destination) == Core::SHA1::fromFile(source)) return true;
        // The parent updater is ended before every copy attempt, not only the first.
        hooks.endParentUpdater();
        if (Core::LauncherPlatform::copyFile(source, destination, false)) return true;
        if (attempt == kIcuCopyAttempts) break;
        hooks.sleepUntil(hooks.now() + kIcuCopyRetryInterval);
    }
    log().print(1, "failed to refresh browser engine data file : %s from %s after %d tries", destination.c_str(),
                source.c_str(), kIcuCopyAttempts);
    return false;
}

void syncIcuData() {
    std::error_code ec;
    // The error_code overload reports a missing working folder here instead of throwing.
    const std::filesystem::path folder = std::filesystem::current_path(ec);
    if (ec) {
        log().print(1, "failed to refresh browser engine data file : no working folder, %s", ec.message().c_str());
        return;
    }
    // The result is dropped; a failure is already logged inside.
    syncIcuData(folder, IcuSyncHooks::system());
}

void removeFolderTree(const std::filesystem::path& folder, std::error_code& ec) {
    Core::FileUtil::remove(folder, Core::FileUtil::Recursive, ec);
}

void removeOldSubprocessFolders(const std::filesystem::path& folder, const std::function<bool()>& otherUpdaterRuns,
                                const FolderRemover& removeFolder) {
    const std::vector<std::filesystem::path> oldFolders = listOldSubprocessFolders(folder);
    // Listing comes first, so the process search is skipped when nothing matches.
    if (oldFolders.empty() || otherUpdaterRuns()) return;
    for (const std::filesystem::path& oldFolder : oldFolders) {
        // A folder still in use by a running child is left in place.
        if (childRunsFrom(oldFolder)) continue;
        std::error_code ec;
        removeFolder(oldFolder, ec);
        // A failed removal is logged and the loop goes on to the next folder.
        if (ec) {
            log().print(1, "failed to remove previous cef subprocess folder : %s, %s", oldFolder.string().c_str(),
                        ec.message().c_str());
        }
    }
}

void removeOldSubprocessFolders() {
    // Another updater means any process with the updater's name whose id differs from this one; a
    // nonzero id means one was found.
    removeOldSubprocessFolders(Core::LauncherPlatform::getCurrentPath(), [] {
        return Core::LauncherPlatform::GetProcessIdByNameExceptSelf(Platform::WideText::fromUtf8(Names::updaterExeName),
                                                                    static_cast<unsigned long>(::getpid())) != 0;
    });
}

// Gives an empty string when the process cannot be read or has no program path.
std::string getProcessExeNameById(pid_t processId) {
    const std::optional<Platform::ProcTable::Entry> entry = Platform::ProcTable::readProcess(processId);
    if (!entry || entry->exePath.empty()) return {};
    return Platform::ProcTable::imageFileName(entry->exePath);
}

// Returns false when the child cannot be read, has no positive parent id, or the parent's image is
// not the updater; otherwise returns terminateProcess's result.
bool endParentUpdaterOf(pid_t child) {
    const std::optional<Platform::ProcTable::Entry> entry = Platform::ProcTable::readProcess(child);
    if (!entry || entry->parentPid <= 0) return false;
    if (getProcessExeNameById(entry->parentPid) != Names::updaterExeName) return false;
    return Platform::ProcessorUtil::terminateProcess(static_cast<long>(entry->parentPid));
}

}  // namespace ZELK::Updater
