// The patch road of the launcher's main service: the chain of version steps,
// each downloading its patch and added files, patching, tidying and
// recording; plus the restore entry and the single-file download it uses.
#include <filesystem>

#include "core/constants.h"
#include "core/error_catalogue.h"
#include "core/launcher_logger.h"
#include "core/locations.h"
#include "platform/launcher_commandline_manager.h"
#include "platform/launcher_platform.h"
#include "service/game_folder.h"
#include "service/launcher_main_internal.h"
#include "service/launcher_main_service.h"
#include "service/safe_path.h"
#include "service/single_file_download.h"

namespace ZELK::Service {

namespace fs = std::filesystem;
using Core::LauncherPlatform;
using namespace MainServiceInternal;

namespace {

bool allSafe(const PatchStepLists& lists) {
    for (const auto& item : lists.modifyFiles) {
        if (!SafePath::isSafeRelativePath(item.path)) return false;
    }
    for (const auto& item : lists.addFiles) {
        if (!SafePath::isSafeRelativePath(item.path)) return false;
    }
    for (const auto& path : lists.removeFiles) {
        if (!SafePath::isSafeRelativePath(path)) return false;
    }
    return true;
}

}  // namespace

// Builds the patch work folder from the install path and the game's folder name, which falls back
// to the install folder's own name when the link gives no install path.
std::string LauncherMainService::patchWorkFolder() {
    return Core::Locations::patchWork(getInstallPath(), getGameInstallPathName()).string();
}

// Runs the patch chain. planPatch builds the steps, unless a previous run left them in place. Each
// unfinished step is then prepared, downloaded, patched, tidied and recorded in that order. A
// failure or cancel returns early and keeps each step's flags and workers, so the next run resumes
// at the same step instead of starting over.
void LauncherMainService::patchGame(GameRun& run) {
    logger().print(0, "start to patch game");
    const RunMeasure measure(run);
    enterStep(PatchStarting, &run);
    if (!planPatch(run)) return;
    run.setCalculator(patchCalculator_);
    const std::string workFolder = patchWorkFolder();
    const std::string appId = commandLine().getAppId();
    // Steps go from the installed version towards the newest one; a finished step is skipped so a
    // resumed run continues where it stopped.
    for (PatchStep& step : patchSteps_) {
        logger().print(0, "current version of game: %s", step.fromVersion.c_str());
        enterStep(Patching, &run);
        if (step.done) continue;
        {
            // The target version is written under textMutex_, the lock that guards it.
            std::lock_guard<std::mutex> lock(textMutex_);
            patchTargetVersion_ = step.toVersion;
        }
        // The lists are fetched once per step; a step prepared by an earlier, interrupted run
        // keeps its entries.
        if (!step.prepared && !prepareStep(step, workFolder)) {
            stopWithError();
            return;
        }
        // The shared progress restarts at the bytes of all earlier steps, e.g. with steps of 300
        // and 200 bytes the second one starts at 300 of 500.
        if (patchCalculator_) patchCalculator_->setBaseProcessedSize(step.startOffset);
        // Both helpers already report their own failures; a false result caused by a cancel
        // returns with no error text.
        if (!downloadStepFiles(run, step) || !applyStepPatches(run, step, workFolder)) return;
        cleanUpAfterPatch(step);
        // A record is written after every step, so an interruption later in the chain leaves the
        // record at the last finished version, and the next plan starts from there.
        if (!saveStepRecord(appId, step)) return;
        logger().print(0, "save the game information - appid: %s, game ver: %s, complete: y,install path: %s, shortcut name: %s, MarektID: %s",
                       appId.c_str(), step.toVersion.c_str(), getInstallPath().c_str(),
                       gameFolderName().c_str(), commandLine().getMarketAppId().c_str());
        // A finished step drops its entries and workers; only the flags and removed paths stay.
        step.done = true;
        step.patchEntries.clear();
        step.downloadEntries.clear();
        step.downloader.reset();
        step.patcher.reset();
        postLauncherStatus("");
    }
    // The measure is logged only when there was at least one step.
    if (!patchSteps_.empty()) logMeasure("patch", measure);
    fileUpdateRunning_ = false;
    enterStep(Ready, &run);
    refreshShortcuts();
}

// The shortcuts are renewed only when an icon path is found; otherwise nothing is touched.
void LauncherMainService::refreshShortcuts() {
    std::string iconPath;
    if (!gameIconPath(iconPath)) return;
    commandLine().createLauncherShortCut(iconPath);
    commandLine().createStartMenuIcon(iconPath);
}

// Builds the chain only while resetProgressBeforePatch_ is set and then clears it, so a resumed
// run keeps the steps. The version list is newest first. With versions {"1.3","1.2","1.1"} and
// "1.1" installed, the walk makes the steps 1.1→1.2 and 1.2→1.3 and stops at the front. The total
// byte volume is summed along the way.
bool LauncherMainService::planPatch(GameRun& run) {
    if (!resetProgressBeforePatch_) return true;
    patchSteps_.clear();
    patchFileMap_.clear();
    patchCalculator_.reset();
    run.setCalculator(nullptr);
    const Core::InstalledAppInfo record = currentRecord();
    setInstallPath(record.installedPath);
    std::string current = record.appVersion;
    if (!requestGameVersions()) {
        stopWithError();
        return false;
    }
    // isKnownGameVersion has already set the error text and stopped the service.
    if (!isKnownGameVersion(current)) return false;
    const std::vector<std::string> versions = getVersions();
    // patchFileMap_ gets each path of the newest version's file list; patchStepVolume and
    // buildPatchStepEntries read it.
    if (!requestGameFiles(versions.front())) {
        stopWithError();
        return false;
    }
    for (const auto& file : gameFiles_) patchFileMap_.insert(file.path);

    uint64_t total = 0;
    auto position = std::find(versions.begin(), versions.end(), current);
    while (position != versions.begin()) {
        // A cancel leaves resetProgressBeforePatch_ set, so the next call rebuilds the chain from
        // scratch.
        if (run.cancelled()) return false;
        const std::string to = *std::prev(position);
        PatchStepLists lists;
        // gameFiles_ now holds the from-version's files, which patchStepVolume reads for this
        // step.
        if (!requestPatchInfo(current, to, lists) || !requestGameFiles(current)) {
            stopWithError();
            return false;
        }
        PatchStep step;
        step.fromVersion = current;
        step.toVersion = to;
        // The step's offset is the total of the steps before it; its own volume is added
        // afterwards. The last flag is set when it reaches the newest version.
        step.startOffset = total;
        total += patchStepVolume(lists, gameFiles_, patchFileMap_, to == versions.front());
        patchSteps_.push_back(std::move(step));
        current = to;
        --position;
    }
    patchCalculator_ = std::make_shared<FilePatchPercentageCalculator>(total);
    resetProgressBeforePatch_ = false;
    logger().print(0, "total size of files to download: %llu", static_cast<unsigned long long>(total));
    return true;
}

// True when the version is in the fetched list. Otherwise the error text is set and the service is
// stopped.
bool LauncherMainService::isKnownGameVersion(const std::string& version) {
    const std::vector<std::string> versions = getVersions();
    if (std::find(versions.begin(), versions.end(), version) != versions.end()) return true;
    setErrorText(gameError(35));
    stopWithError();
    return false;
}

// On a failed request or an unsafe path, `lists` stays untouched and false is returned. Stopping
// the service is left to the caller.
bool LauncherMainService::requestPatchInfo(const std::string& fromVersion, const std::string& toVersion,
                                           PatchStepLists& lists) {
    auto response = checkedResponse(requestGamePatchInfo(commandLine().getAppId(), fromVersion, toVersion),
                                    {1, 33, 34,
                                     "failed to get the patch information of two version - cur: " + fromVersion +
                                         ", new: " + toVersion,
                                     "", true});
    if (!response) return false;
    PatchStepLists received = response->takeLists();
    // A list that names a path outside the game folder is unreadable as a whole.
    if (!allSafe(received)) {
        logger().print(1, "patch list %s -> %s names an unsafe path", fromVersion.c_str(), toVersion.c_str());
        setErrorText(gameError(33));
        return false;
    }
    lists = std::move(received);
    return true;
}

// Splits the checked lists into three out-parameters, which are changed only on success.
bool LauncherMainService::requestPatchLists(const std::string& fromVersion, const std::string& toVersion,
                                            std::vector<Protocol::LauncherPatchItem>& modifyFiles,
                                            std::vector<Protocol::LauncherFileItem>& addFiles,
                                            std::vector<std::string>& removeFiles) {
    PatchStepLists lists;
    if (!requestPatchInfo(fromVersion, toVersion, lists)) return false;
    modifyFiles = std::move(lists.modifyFiles);
    addFiles = std::move(lists.addFiles);
    removeFiles = std::move(lists.removeFiles);
    return true;
}

// The lists and the from-version's files are fetched again, because planning left gameFiles_
// holding another version's files. The paths removed by the step are kept for cleanUpAfterPatch.
bool LauncherMainService::prepareStep(PatchStep& step, const std::string& workFolder) {
    PatchStepLists lists;
    if (!requestPatchInfo(step.fromVersion, step.toVersion, lists) || !requestGameFiles(step.fromVersion)) return false;
    const bool lastStep = step.toVersion == patchSteps_.back().toVersion;
    buildPatchStepEntries(lists, gameFiles_, patchFileMap_, workFolder, lastStep, step.patchEntries,
                          step.downloadEntries);
    step.removedPaths.clear();
    for (const auto& entry : step.patchEntries) {
        if (entry.type == Remove) step.removedPaths.push_back(entry.path);
    }
    step.prepared = true;
    return true;
}

// The downloader is built once per step (downloaderReady), so a rerun reuses it with its remaining
// files. A step with nothing to download, or none left, succeeds at once. An outcome other than
// Completed or Failed returns false without an error text.
bool LauncherMainService::downloadStepFiles(GameRun& run, PatchStep& step) {
    if (run.cancelled()) return false;
    if (!step.downloaderReady) {
        step.downloader.reset();
        if (!step.downloadEntries.empty()) {
            step.downloader = std::make_shared<MultiFileDownloader>(getInstallPath(), step.downloadEntries,
                                                                    patchCalculator_);
        }
        step.downloaderReady = true;
    }
    if (!step.downloader || !step.downloader->hasPendingFiles()) return true;
    switch (run.runDownloader(step.downloader)) {
    case MultiFileDownloader::Completed:
        return true;
    case MultiFileDownloader::Failed:
        setErrorText(step.downloader->getErrorMessage());
        stopWithError();
        return false;
    default:
        return false;
    }
}

// Like downloadStepFiles, the patcher is built once per step and reused on a rerun. Completion
// marks the launch executable; a failure sets the first recorded error, or a catalogue text when
// none was recorded.
bool LauncherMainService::applyStepPatches(GameRun& run, PatchStep& step, const std::string& workFolder) {
    if (run.cancelled()) return false;
    if (!step.patcherReady) {
        step.patcher.reset();
        if (!step.patchEntries.empty()) {
            step.patcher = std::make_shared<MultiFilePatcher>(getInstallPath(), workFolder, step.patchEntries,
                                                              patchCalculator_, step.fromVersion, step.toVersion);
            std::weak_ptr<LauncherMainService> weak = self();
            // Not owned by the callback: the patcher runs inside this run's body.
            GameRun* owner = &run;
            // The restore callback refuses when the service is gone or the run is cancelled. An
            // empty path counts as restored.
            step.patcher->setRestoreCallback([weak, owner](const std::string& version, const std::string& path) {
                auto service = weak.lock();
                if (!service || owner->cancelled()) return false;
                if (path.empty()) return true;
                return service->restoreGameFile(*owner, version, path);
            });
        }
        step.patcherReady = true;
    }
    if (!step.patcher || !step.patcher->hasPendingEntries()) return true;
    switch (run.runPatcher(step.patcher)) {
    case MultiFilePatcher::Completed:
        GameFolder::markLaunchExecutable(getInstallPath());
        return true;
    case MultiFilePatcher::Failed: {
        const std::string firstError = step.patcher->getFirstError();
        if (!firstError.empty()) setErrorText(firstError);
        // A failure always shows a text, also when no entry recorded one.
        if (!hasErrorText()) setErrorText(gameError(37));
        stopWithError();
        return false;
    }
    default:
        return false;
    }
}

// Removes folders left empty by this step's removals, then any empty folders in the download and
// restore temp folders beside the install folder.
void LauncherMainService::cleanUpAfterPatch(const PatchStep& step) {
    const fs::path installPath = getInstallPath();
    GameFolder::removeEmptiedFolders(installPath, step.removedPaths);
    GameFolder::removeEmptyFolders(installPath.parent_path() / Core::LauncherConstants::downloadTempFolderName);
    GameFolder::removeEmptyFolders(installPath.parent_path() / Core::LauncherConstants::restoreTempFolderName);
}

// Records the step's target version as complete. A failed write sets the error text and stops the
// service.
bool LauncherMainService::saveStepRecord(const std::string& appId, const PatchStep& step) {
    Core::InstalledAppInfo record(appId, step.toVersion, "y", getInstallPath(), gameFolderName(), "",
                                  false, false);
    if (writeRecord(record)) return true;
    setErrorText(gameError(18));
    stopWithError();
    logger().print(1, "writeApplicationInfo() - update game error");
    return false;
}

// restoreMutex_ lets only one restore run at a time; the restorer is made on first use.
// restoreRun_ points at the run only for the call, so downloadSingleFile can read that run's stop
// token.
bool LauncherMainService::restoreGameFile(GameRun& run, const std::string& version, const std::string& path) {
    std::lock_guard<std::mutex> lock(restoreMutex_);
    if (!restorer_) restorer_ = std::make_shared<LauncherGameFileRestorer>(self());
    restoreRun_ = &run;
    const bool restored = restorer_->restoreFile(version, path);
    restoreRun_ = nullptr;
    if (restored) GameFolder::markLaunchExecutable(getInstallPath());
    return restored;
}

// Makes its own Restore run. The run becomes run_ only when no unfinished run is registered, so an
// active patch keeps its place.
bool LauncherMainService::restoreForStart(const std::string& version, const std::string& path) {
    auto run = std::make_shared<GameRun>(GameRun::Kind::Restore, nullptr);
    {
        std::lock_guard<std::mutex> lock(runMutex_);
        if (!run_ || run_->finished()) run_ = run;
    }
    GameRun::Body scope(run);
    return restoreGameFile(*run, version, path);
}

// Result is true only when the download succeeded and the service is not in the Error state. A
// filesystem_error becomes a catalogue text followed by the error code.
bool LauncherMainService::downloadSingleFile(const std::string& path, const std::string& fileHash, uint32_t fileSize,
                                             const std::string& downloadUrl, bool isFullPath) {
    // Called by the restorer inside restoreGameFile, whose thread holds
    // restoreMutex_ and so owns restoreRun_.
    static const std::atomic<bool> neverStopped{false};
    // Outside a restore there is no run, so a constant false flag stands in and the download
    // cannot be stopped.
    const std::atomic<bool>& stop = restoreRun_ ? restoreRun_->token() : neverStopped;
    std::string errorText;
    bool done = false;
    try {
        done = Service::downloadSingleFile(getInstallPath(), path, fileHash, fileSize, downloadUrl, isFullPath, stop,
                                           errorText);
    } catch (const fs::filesystem_error& e) {
        logger().print(1, "download file(io) %s exception occurred: %s", path.c_str(), e.what());
        errorText = gameError(25) + " - " + std::to_string(e.code().value());
    }
    if (!errorText.empty()) setErrorText(errorText);
    return done && getState() != Error;
}

}  // namespace ZELK::Service
