#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/launcher_update_notice_info.h"
#include "protocol/http_file_download.h"
#include "protocol/launcher_records.h"
#include "service/launcher_file_manifest.h"
#include "service/launcher_service.h"

namespace ZELK::Core {
class InstalledInfo;
}

namespace ZELK::Service {

// The server answered a launcher file with a status outside 2xx; the message
// is the decimal status.
class FileDownloadTimeoutException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A downloaded launcher file's SHA-1 differs from the list; the message is
// the SHA-1 computed.
class FileHashMismatchException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The updater's service: keeps the launcher's own files current, then hands
// over to the agents and the launcher (or to a fresh updater after replacing
// files).
//
//   task A  getLaucherCommandline: command line, single-instance guard, the
//           server's command line, then the update check (versions, notice,
//           file list, registry refresh, migration, manifest scan, compare);
//   task B  execute: download of the files that differ (in place or staged
//           in "tmpFolder"); complete: the hand-over.
//
// Paths of the server's file list go through SafePath before anything is
// read or written; a list holding one path that could leave its folder is
// unreadable as a whole. A changed agent file is replaced whether or not the
// agent runs. Programs get their executable bits when placed and are hashed
// again right before they are started. The updater restarts itself at most
// once per launcher version (a marker in the manifest folder).
//
// Thread-safety: task A owns the check's members; task B owns the download's
// until the hand-over. stop() (host window thread), the progress timer and
// the download callbacks share only atomics and locked members.
class LauncherUpdateService : public LauncherService {
public:
    explicit LauncherUpdateService(LauncherScreens screens = {});
    ~LauncherUpdateService() override;

    void stop() override;
    void getLaucherCommandline() override;
    void execute() override;
    void complete() override;
    std::shared_ptr<Core::ITimer> createTimer() override;
    void finishWithError() override;

    // Steps of the check (task A).
    bool requestCommandLine();
    void checkLauncherUpdate();
    bool requestLatestVersion();
    bool requestUpdateNotice();
    bool requestLauncherFileList();
    std::string getLauncherFileHash(const std::string& path);
    // Where a listed file lives locally; nothing for a path that is not safe.
    std::optional<std::filesystem::path> getLauncherFilePath(const std::string& path) const;
    void refreshGameShortcuts();
    void moveUninstallerFiles();
    void installRuntime(std::promise<int>& done, int& exitCode);

    // Download step (task B).
    void showUpdateWindow();
    void showUpdateNotice();
    void downloadLauncherFiles();
    bool downloadLauncherFile(const Protocol::LauncherFileItem& item, const std::string& targetPath);
    void postStatus(const std::string& detail);
    void updateProgressView();
    void onNoticeConfirmed();

    // Read-outs for the program and tests.
    std::string getLatestVersion() const { return latestVersion; }
    std::vector<Protocol::LauncherFileItem> getServerFiles() const { return serverFiles; }
    std::vector<Protocol::LauncherFileItem> getPendingFiles() const { return pendingFiles; }
    std::string getProgressText() const;
    bool isFullScanDue() const { return fullScanDue; }

    // The folder of the running program and the files the service keeps
    // there.
    static std::filesystem::path programFolder();
    static std::filesystem::path stagingFolder();
    static std::filesystem::path manifestPath();
    static std::filesystem::path relaunchMarkerPath();

private:
    // Target of a pending file: in place (the uninstaller files) or staged.
    struct DownloadTarget {
        std::filesystem::path path;
        bool inPlace = false;
    };
    std::optional<DownloadTarget> downloadTargetOf(const std::string& listPath) const;
    void failDownload(const DownloadTarget& target, const std::filesystem::path& movedAside);
    void signalDownloadDone();
    void handOverToLauncher();
    // Ends the updater (as the launcher's end message would) once the
    // launcher it started from `program` has ended: a launcher that fails
    // before its main window never ends the updater itself.
    void watchLauncher(const std::filesystem::path& program);
    // Removes the "_tmp" copies that replaced program-folder files left.
    void removeOldCopies();
    void replaceFilesAndRelaunch();
    // The file rules of the comparison; ends a running agent whose file differs.
    bool fileNeedsUpdate(const Protocol::LauncherFileItem& file, const std::string& localHash);
    bool verifyProgramBeforeStart(const std::string& program, unsigned long& error) const;
    const Protocol::LauncherFileItem* listedFile(const std::string& path) const;

    // Check (task A).
    std::string latestVersion;
    std::vector<Protocol::LauncherFileItem> serverFiles;
    std::vector<Protocol::LauncherFileItem> pendingFiles;
    std::string serverCommandLine;
    std::shared_ptr<Core::InstalledInfo> installedInfo;
    std::shared_ptr<Core::LauncherUpdateNoticeInfo> updateNotice;
    std::shared_ptr<Core::LauncherFileManifest> manifest;
    bool fullScanDue = false;
    bool versionUpgrade = false;
    bool countedAsRepair = false;
    std::map<std::string, std::string> hashCache;

    // Download (task B), shared with stop(), the timer and the callbacks.
    mutable std::mutex downloadMutex_;  // guards downloadStarted, the views and models, progressText, stateText
    bool downloadStarted = false;  // an attempt has begun; stop() then waits for the step's end
    std::shared_ptr<UI::ZELKViewRef> updateViewRef;
    std::shared_ptr<UI::ZELKLauncherUpdate> updateModel;
    std::shared_ptr<UI::ZELKViewRef> noticeViewRef;
    std::shared_ptr<UI::ZELKLauncherUpdateNotice> noticeModel;
    std::string progressText = "0";
    std::string stateText;
    std::atomic<std::int64_t> downloadedBytes{0};
    std::atomic<std::int64_t> totalBytes{0};
    std::atomic<float> currentFileProgress{0};
    std::atomic<std::int32_t> currentFileSize{0};
    std::promise<int> downloadDone;
    std::shared_future<int> downloadDoneFuture;
    std::once_flag downloadDoneOnce;
    std::atomic<bool> stopRequested{false};

    std::shared_ptr<Core::ITimer> launcherWatch_;  // set once, by the hand-over
};

}  // namespace ZELK::Service
