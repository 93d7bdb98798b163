// The middle of the self-update: the update window, the download of the
// launcher files that differ, progress, release notice, status reports, the
// error finish and stop.

#include <cerrno>
#include <chrono>
#include <exception>
#include <ios>

#include "core/error_catalogue.h"
#include "core/launcher_logger.h"
#include "core/sha1.h"
#include "service/file_placement.h"
#include "platform/launcher_platform.h"
#include "service/download_attempt.h"
#include "service/safe_path.h"
#include "service/launcher_update_service.h"
#include "service/update_file_rules.h"

namespace ZELK::Service {

namespace {

namespace fs = std::filesystem;

Core::LauncherLogger& log() { return Core::Singleton<Core::LauncherLogger>::getInstance(); }

// Looks up catalogue category 0 (the updater's); map::at throws std::out_of_range for an id the
// catalogue lacks.
std::string catalogue(int id) { return Core::launcherErrorMessages.at({0, id}); }

// How long stop() waits for the download step to notice it.
constexpr std::chrono::seconds kStopWait{30};

// Runs `action` when the scope ends, whichever way.
template <class F>
class OnExit {
public:
    explicit OnExit(F action) : action_(std::move(action)) {}
    // The action runs from the destructor, so it also runs during stack unwinding; copying is
    // deleted so one scope runs it once.
    ~OnExit() { action_(); }
    OnExit(const OnExit&) = delete;
    OnExit& operator=(const OnExit&) = delete;

private:
    F action_;
};

}  // namespace

// Uninstaller and uninstall-data files are written in place at the launcher's own path (inPlace
// true); every other file goes under the staging folder. A path that either lookup refuses gives
// nullopt, which the caller treats as an unreadable list.
std::optional<LauncherUpdateService::DownloadTarget> LauncherUpdateService::downloadTargetOf(
    const std::string& listPath) const {
    const UpdateFileKind kind = updateFileKindOf(listPath);
    if (kind == UpdateFileKind::Uninstaller || kind == UpdateFileKind::UninstallData) {
        std::optional<fs::path> local = getLauncherFilePath(listPath);
        if (!local) return std::nullopt;
        return DownloadTarget{*local, true};
    }
    std::optional<fs::path> staged = SafePath::join(stagingFolder(), listPath);
    if (!staged) return std::nullopt;
    return DownloadTarget{*staged, false};
}

// Even with nothing to download, the done signal is set, so stop() and anyone waiting on
// downloadDone never block on a step that never ran.
void LauncherUpdateService::execute() {
    if (getState() == Error || pendingFiles.empty()) {
        signalDownloadDone();
        return;
    }
    showUpdateWindow();
    downloadLauncherFiles();
}

void LauncherUpdateService::signalDownloadDone() {
    // call_once is needed because set_value on a promise throws the second time, and both the
    // scope guard and the last-file check signal.
    std::call_once(downloadDoneOnce, [this] { downloadDone.set_value(1); });
}

void LauncherUpdateService::downloadLauncherFiles() {
    // The guard signals on every exit, including early returns and the rethrow below.
    OnExit done([this] { signalDownloadDone(); });  // also when a folder can't be made
    setState(UpdatingFiles);
    postStatus("");
    log().printText(0, "launcher file update");
    // Example: files of 300 and 700 bytes give totalBytes 1000; after the first file
    // downloadedBytes is 300, or 30 percent.
    for (const auto& file : pendingFiles) totalBytes += file.fileSize;
    {
        std::lock_guard<std::mutex> lock(downloadMutex_);
        progressText.assign(1, '0');
        stateText = Core::LauncherPlatform::getString("104");
    }

    for (const Protocol::LauncherFileItem& file : pendingFiles) {
        const std::optional<DownloadTarget> target = downloadTargetOf(file.path);
        if (!target) {
            // The list was checked before; a path refused here is refused whole.
            setErrorText(catalogue(11) + " - " + std::to_string(kUnreadableListStatus));
            // finishWithError posts the reports and raises the pop-up; returning still lets the
            // guard signal the done promise.
            finishWithError();
            return;
        }
        log().print(0, "launcher file update: %s ", file.path.c_str());

        fs::path movedAside;
        if (target->inPlace) {
            // A stale tmp name is removed first, because create_hard_link fails when the new name
            // already exists.
            const fs::path tmp = tmpNameOf(target->path);
            std::error_code ec;
            if (fs::exists(tmp, ec)) {
                fs::remove(tmp, ec);
                if (ec) log().print(1, "launcher tmp file delete fail : %s(%d) ", target->path.string().c_str(), ec.value());
            }
            ec.clear();
            if (fs::exists(target->path, ec)) {
                // A second name for the old copy: the real name keeps it until
                // the new file is renamed over it.
                fs::create_hard_link(target->path, tmp, ec);
                if (ec) {
                    // When no second name can be made, the old copy is deleted. movedAside stays
                    // empty, so a later failure has nothing to restore.
                    log().print(1, "launcher rename fail, remove instead : %s ", target->path.string().c_str());
                    fs::remove(target->path, ec);
                } else {
                    movedAside = tmp;
                }
            }
        }
        bool present = false;
        std::error_code ec;
        try {
            // The throwing overloads of create_directories and file_size end up in the catch,
            // which restores the old copy and rethrows.
            fs::create_directories(target->path.parent_path());
            Core::LauncherPlatform::deleteCache(file.downloadUrl);
            if (fs::exists(target->path, ec)) {
                // Hashing takes stopRequested, so a stop can cut a long hash short. A matching
                // hash skips the download.
                if (Core::SHA1::fromFile(target->path.string(), stopRequested) == file.fileHash) {
                    present = true;
                    log().print(0, "%s already downloaded - sha1 same", target->path.string().c_str());
                } else if (fs::file_size(target->path) >= file.fileSize) {
                    fs::remove(target->path, ec);  // a shorter file is resumed instead
                }
            }
        } catch (...) {
            failDownload(*target, movedAside);  // the step ends here: the old copy comes back
            throw;
        }

        if (!present) {
            const bool placed = downloadLauncherFile(file, target->path.string());
            // Only a failure not caused by stop() is an error. The timer stops, the partial file
            // is removed and the update window closes before the old copy comes back.
            if (!placed && !stopRequested.load()) {
                stopTimer();
                fs::remove(target->path, ec);
                {
                    std::lock_guard<std::mutex> lock(downloadMutex_);
                    if (updateViewRef) updateViewRef->close();
                }
                failDownload(*target, movedAside);
                finishWithError();
                return;
            }
            // On a stop or an error set elsewhere, a placed file is kept; only a missing one gets
            // its old copy back. Either way the file is not counted.
            if (stopRequested.load() || getState() == Error) {
                if (!placed) failDownload(*target, movedAside);
                return;
            }
        }

        // The finished file moves into downloadedBytes, and its fraction is zeroed so
        // updateProgressView does not count it twice.
        currentFileProgress = 0;
        downloadedBytes += file.fileSize;
        // A program file that can't be made executable is only logged; the update goes on.
        if (isProgramFile(file.path) && !makeExecutable(target->path)) {
            log().print(1, "launcher file mode not set: %s", target->path.string().c_str());
        }
        // Only uninstall-data drops its tmp name here once the new file is in place.
        if (updateFileKindOf(file.path) == UpdateFileKind::UninstallData) fs::remove(tmpNameOf(target->path), ec);
        // This holds only after the last file, when every size has been added.
        if (downloadedBytes.load() == totalBytes.load()) {
            // The window closes at the hand-over, before the next tick: it
            // shows the finished figure first.
            updateProgressView();
            signalDownloadDone();
        }
    }
}

// A file that did not arrive gets its old copy back.
void LauncherUpdateService::failDownload(const DownloadTarget& target, const fs::path& movedAside) {
    // An empty path means no old copy was kept aside, so there is nothing to restore. The rename
    // puts the kept name back over the target path.
    if (movedAside.empty()) return;
    std::error_code ec;
    fs::rename(movedAside, target.path, ec);
    if (ec) {
        log().print(1, "launcher file restore failed: %s - %s", target.path.string().c_str(), ec.message().c_str());
    } else {
        log().print(0, "launcher file restored: %s", target.path.string().c_str());
    }
}

bool LauncherUpdateService::downloadLauncherFile(const Protocol::LauncherFileItem& item,
                                                 const std::string& targetPath) {
    {
        // Paired with the same lock in stop(): either stop() sees downloadStarted and waits for
        // the done signal, or this sees stopRequested and returns before any transfer.
        std::lock_guard<std::mutex> lock(downloadMutex_);
        if (stopRequested.load()) return false;  // stop() already looked for a download
        downloadStarted = true;
    }
    currentFileProgress = 0;
    // updateProgressView reads this size together with currentFileProgress.
    currentFileSize = static_cast<std::int32_t>(item.fileSize);
    std::int64_t received = 0;  // written by the transfer's thread only
    const float size = static_cast<float>(item.fileSize);
    // Deltas add up in received. The compare-exchange loop only ever raises the shared fraction
    // and reloads stored on each failed swap. Example: size 1000, deltas 250 and 250 give 0.25 and
    // then 0.5.
    auto progress = [this, &received, size](std::int64_t delta) {
        received += delta;
        const float fraction = size > 0 ? static_cast<float>(received) / size : 0.0f;
        float stored = currentFileProgress.load();
        while (fraction > stored && !currentFileProgress.compare_exchange_weak(stored, fraction)) {
        }
    };
    // The error text is overwritten on each failed attempt, so the last failure's text is the one
    // that stays.
    auto onFailure = [&](int attempt, const FetchResult& result) {
        setErrorText(reportUpdaterFetchFailure(item.path, targetPath, attempt, kFetchAttempts, result));
        currentFileProgress = 0;  // the next attempt reports from its own start
    };

    try {
        // FileSpot::at can throw filesystem_error. The catch turns that into a single failed I/O
        // attempt, unless a stop is under way.
        const SafePath::FileSpot spot = SafePath::FileSpot::at(targetPath, true);
        return fetchWithAttempts({item.downloadUrl, item.fileHash, item.fileSize}, spot, stopRequested, progress,
                                 kFetchAttempts, onFailure) == AttemptsOutcome::Placed;
    } catch (const fs::filesystem_error& e) {
        // The target's folder is a link or not a folder: no attempt can mend it.
        if (!stopRequested.load()) onFailure(1, {FetchFailure::Io, 200, e.what()});
        return false;
    }
}

std::shared_ptr<Core::ITimer> LauncherUpdateService::createTimer() {
    // The timer holds only a weak reference, so it does not keep the service alive; a tick after
    // the service is gone does nothing.
    std::weak_ptr<LauncherService> weak = weak_from_this();
    return std::make_shared<Core::Timer>(
        [weak](Core::ITimer&) {
            if (auto self = weak.lock()) static_cast<LauncherUpdateService&>(*self).updateProgressView();
        },
        1, true);
}

// Percent is (currentFileSize × fraction + downloadedBytes) / totalBytes × 100, truncated.
// Example: total 1000, 300 done, current file 700 at 0.5 gives 650/1000, so "65". With total 0 the
// text is "0".
void LauncherUpdateService::updateProgressView() {
    std::string text = "0";
    const std::int64_t total = totalBytes.load();
    if (total != 0) {
        const float done = static_cast<float>(currentFileSize.load()) * currentFileProgress.load() +
                           static_cast<float>(downloadedBytes.load());
        text = std::to_string(static_cast<long long>(done / static_cast<float>(total) * 100.0f));
    }
    std::shared_ptr<UI::ZELKLauncherUpdate> model;
    std::string detail;
    {
        std::lock_guard<std::mutex> lock(downloadMutex_);
        progressText = text;
        model = updateModel;
        detail = stateText;
    }
    if (!model || !model->isShown()) return;
    // progressText keeps the true figure, but the window never shows less than 3. The update is
    // skipped when the window is absent or hidden.
    model->updateProgress(std::stoll(text) <= 3 ? "3" : text, detail);
}

std::string LauncherUpdateService::getProgressText() const {
    std::lock_guard<std::mutex> lock(downloadMutex_);
    return progressText;
}

void LauncherUpdateService::showUpdateWindow() {
    auto model = std::make_shared<UI::ZELKLauncherUpdate>(Core::LauncherPlatform::getString("111"));
    const UI::WindowSize size = model->getWindowSize();
    Core::LauncherPlatform::resizeWindow(Platform::LauncherWindowType::Updater, size.width, size.height);
    // Without a creator from the program, makeView returns a view that only logs that the update
    // window is not shown.
    std::shared_ptr<UI::ZELKViewRef> view = makeView(screens().update, model, "update window");
    {
        // Storing under downloadMutex_ lets the timer and the failure path reach the model and
        // view from other threads. show() runs after the lock is released.
        std::lock_guard<std::mutex> lock(downloadMutex_);
        updateModel = model;
        updateViewRef = view;
    }
    view->show();
}

void LauncherUpdateService::showUpdateNotice() {
    using Core::LauncherPlatform;
    // Without an update notice, the title and contents are empty.
    auto model = std::make_shared<UI::ZELKLauncherUpdateNotice>(
        LauncherPlatform::getString("121"), LauncherPlatform::getString("103"), LauncherPlatform::getString("101"),
        LauncherPlatform::getString("102"), updateNotice ? updateNotice->getTitle() : std::string(),
        updateNotice ? updateNotice->getContents() : std::string());
    const UI::WindowSize size = model->getWindowSize();
    LauncherPlatform::resizeWindow(Platform::LauncherWindowType::Updater, size.width, size.height);
    std::shared_ptr<UI::ZELKViewRef> view = makeView(screens().notice, model, "release notice");
    {
        std::lock_guard<std::mutex> lock(downloadMutex_);
        noticeModel = model;
        noticeViewRef = view;
    }
    // The callback is set before the view is shown, so a confirmation can't arrive before it
    // exists.
    model->setConfirmCallback([this] { onNoticeConfirmed(); });
    view->showSync();
}

void LauncherUpdateService::onNoticeConfirmed() {
    std::shared_ptr<UI::ZELKViewRef> view;
    {
        std::lock_guard<std::mutex> lock(downloadMutex_);
        // Moving the view out under the lock means a second confirmation finds null and closes
        // nothing. close() runs outside the lock.
        view = std::move(noticeViewRef);
    }
    if (view) view->close();
    Core::LauncherPlatform::hideWindow(Platform::LauncherWindowType::Updater);
}

void LauncherUpdateService::postStatus(const std::string& detail) {
    const int state = getState();
    // Initial and CheckingUpdate send log type 2, UpdatingFiles 4, and any other state 0. The
    // version is the latest version while checking or updating, otherwise the installed app
    // version.
    const int logType = state <= CheckingUpdate ? 2 : state == UpdatingFiles ? 4 : 0;
    const std::string version =
        (state == CheckingUpdate || state == UpdatingFiles) ? latestVersion : platformManager()->getAppVersion();
    // In dev mode a fixed detail replaces the real one.
    const std::string sent = isDevMode() ? "100-100-0" : detail;
    postReport([logType, version, sent](LauncherService& service) {
                   return service.requestLauncherStatusInfo(logType, "VKR", version, sent);
               },
               "failed to post information of Quillmere Launcher",
               "failed to respond to posting information of Quillmere Launcher");
}

void LauncherUpdateService::finishWithError() {
    // The code comes from the error text, e.g. "100-102-404".
    const std::string code = getErrorCodeText();
    const bool duplicateRun = code == "100-90";
    // For "100-90" no status report is posted, but the analytics report still is.
    if (!duplicateRun) postStatus(code);
    postReport([code](LauncherService& service) { return service.requestLauncherStatusInfoForAnalytics(code); },
               "failed to post error log of Quillmere Launcher",
               "failed to respond to posting error log of Quillmere Launcher");
    if (duplicateRun) {
        // No pop-up; the process ends itself, and nothing else may run before.
        setState(Error);
        return;
    }
    LauncherService::finishWithError();
}

void LauncherUpdateService::stop() {
    // The flag is set first, so a running hash or fetch sees it before stop() checks whether a
    // download started.
    stopRequested.store(true);
    stopTimer();
    bool downloading = false;
    {
        // A running fetch sees stopRequested and ends its transfer.
        std::lock_guard<std::mutex> lock(downloadMutex_);
        downloading = downloadStarted;
    }
    // The wait happens only when a download began, and for at most kStopWait. A step still running
    // after that is logged, and stop() returns anyway.
    if (downloading && downloadDoneFuture.wait_for(kStopWait) != std::future_status::ready) {
        log().printText(1, "updater stop - the download step did not end in time");
    }
    log().printText(0, "updater stop");
}

}  // namespace ZELK::Service
