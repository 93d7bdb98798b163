#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

// The updater's start-up upkeep of the browser engine's files: the data file
// beside the programs and the child-process folders of other engine versions.
// Both run on the main thread before the service and the UI library start, so
// no browser child of this updater exists yet. No state between calls.
namespace ZELK::Updater {

// How often syncIcuData tries the copy before it gives up and start-up goes on.
inline constexpr int kIcuCopyAttempts = 30;
inline constexpr std::chrono::seconds kIcuCopyRetryInterval{1};

// What syncIcuData reaches outside its folder; tests replace each part.
struct IcuSyncHooks {
    std::function<void()> endParentUpdater;
    std::function<std::chrono::steady_clock::time_point()> now;
    std::function<void(std::chrono::steady_clock::time_point)> sleepUntil;

    // Ends this process's parent updater; the steady clock and a real sleep.
    static IcuSyncHooks system();
};

// Makes "<folder>/icudtl.dat" the same file as the copy in the kept
// child-process folder. While they differ it ends a parent updater (which may
// hold the file) and copies the file over, at most kIcuCopyAttempts times one
// interval apart. True when the file is current (two missing files count as
// the same); false after the last failed copy, with an ERROR line.
bool syncIcuData(const std::filesystem::path& folder, const IcuSyncHooks& hooks);
// The same in the current working folder with the system hooks.
void syncIcuData();

// Removes one folder with everything in it; sets `ec` when it can't.
using FolderRemover = std::function<void(const std::filesystem::path& folder, std::error_code& ec)>;
// The file system's removal (Core::FileUtil::remove, recursive).
void removeFolderTree(const std::filesystem::path& folder, std::error_code& ec);

// Removes the child-process folders of other engine versions from `folder`:
// "webviewsubprocess" and every "webviewsubprocess_<version>" but the kept
// one. Nothing is removed while `otherUpdaterRuns` says yes; a folder whose
// child program runs from it stays. A folder that can't be removed is logged
// and the next one follows; an unreadable folder is logged and left.
void removeOldSubprocessFolders(const std::filesystem::path& folder,
                                const std::function<bool()>& otherUpdaterRuns,
                                const FolderRemover& removeFolder = removeFolderTree);
// The same in the executable's folder; another process of the updater's name
// counts as a running updater.
void removeOldSubprocessFolders();

// Executable file name of a process of the calling user; "" when there is none.
std::string getProcessExeNameById(pid_t processId);

// Ends the parent of `child` when that parent is a process named as the
// updater. True when it ended one.
bool endParentUpdaterOf(pid_t child);

}  // namespace ZELK::Updater
