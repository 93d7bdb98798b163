// The game install road of the launcher's main service: the install-path
// confirmation, the download of every file, the record, the uninstall entry
// and the shortcuts.
#include <filesystem>

#include "core/error_catalogue.h"
#include "core/launcher_logger.h"
#include "platform/launcher_commandline_manager.h"
#include "platform/launcher_platform.h"
#include "service/game_folder.h"
#include "service/launcher_main_internal.h"
#include "service/launcher_main_service.h"
#include "service/safe_path.h"

namespace ZELK::Service {

namespace fs = std::filesystem;
using Core::LauncherPlatform;
using namespace MainServiceInternal;

// After the free disk space and the path are checked, an older install elsewhere is removed. An
// incomplete record is written, the main window opens and an install run is queued.
void LauncherMainService::onInstallPathConfirmed() {
    logger().print(0, "the confirm button of install path setting page is clicked");
    std::shared_ptr<UI::ZELKLauncherSelectPath> model;
    std::shared_ptr<UI::ZELKViewRef> view;
    {
        std::lock_guard<std::mutex> lock(viewMutex_);
        model = selectPathModel_;
        view = selectPathView_;
    }
    if (!model) return;
    const auto closePage = [&] {
        LauncherPlatform::hideWindow(Platform::LauncherWindowType::Launcher);
        if (view) view->close();
    };

    // The page reports free space in GiB; it is turned into bytes here, so 2.5 becomes 2684354560
    // to compare with requiredSize_.
    const double remaining = model->getDiskRemainSize() * 1024.0 * 1024.0 * 1024.0;
    if (static_cast<double>(requiredSize_.load()) > remaining) {
        closePage();
        setErrorText(gameError(41));
        finishWithError();
        logger().print(1, "needed disk size of install game is bigger than remained disk size - need: %llu, remained: %llu",
                       static_cast<unsigned long long>(requiredSize_.load()),
                       static_cast<unsigned long long>(remaining));
        return;
    }

    const GameFolderPlace place = GameFolderPlace::ofLink();
    const std::string root = place.rootIn(model->getSelectedPath());
    setInstallPath(root);
    // The game's folder name comes from the link: it must stay inside the root.
    const auto gameFolder = SafePath::join(root, place.game);
    // The path is refused when the root is empty or relative, or when SafePath::join finds no game
    // folder inside it.
    if (root.empty() || !fs::path(root).is_absolute() || !gameFolder) {
        closePage();
        logger().print(1, "install path refused - root: %s, game folder: %s", root.c_str(),
                       commandLine().getGameInstallPath().c_str());
        setErrorText(gameError(16));
        finishWithError();
        return;
    }

    const std::string appId = commandLine().getAppId();
    const Core::InstalledAppInfo stored = currentRecord();
    std::error_code ec;
    // The old folder is only touched when it still exists as a directory and is not the new game
    // folder.
    if (!stored.installedPath.empty() && fs::is_directory(stored.installedPath, ec) &&
        stored.installedPath != gameFolder->string()) {
        removePreviousInstall(stored, gameFolder->string());
    }

    postLauncherStatus("");
    // The first record leaves the completion field empty and keeps needUpdateLatestData from the
    // stored record.
    Core::InstalledAppInfo first(appId, firstVersion(), "", gameFolder->string(), commandLine().getGameFolderName(), "",
                                 stored.needUpdateLatestData, false);
    if (!writeRecord(first)) {
        logger().print(1, "writeApplicationInfo() - select path error");
        closePage();
        setErrorText(gameError(16));
        finishWithError();
        return;
    }
    logger().print(0, "save the game information - appid: %s, game ver: %s, complete: %s,install path: %s, shortcut name: %s",
                   first.appName.c_str(), first.appVersion.c_str(), getAppComplete(first).c_str(),
                   first.installedPath.c_str(), first.appShortcut.c_str());
    if (view) view->close();
    LauncherPlatform::hideWindow(Platform::LauncherWindowType::Launcher);
    showMainWindow();
    onStrand([](LauncherMainService& service) {
        service.startRun(GameRun::Kind::Install,
                         [](LauncherMainService& s, GameRun& run) { s.installThenPatch(run); });
    });
}

void LauncherMainService::installThenPatch(GameRun& run) {
    // The patch runs only when the install was neither cancelled nor ended in Error, and the plan
    // is reset first so the patch builds its own file list and size.
    installGame(run);
    if (run.cancelled() || getState() == Error) return;
    resetPatchPlan();
    patchGame(run);
}

// Clearing fileListReady_ makes the next installGame fetch the file list again.
void LauncherMainService::resetPatchPlan() {
    requiredSize_ = 0;
    resetProgressBeforePatch_ = true;
    fileListReady_ = false;
}

// The record's appName is its key. The set and the write happen under dataMutex_, and the result
// of the write is returned.
bool LauncherMainService::writeRecord(Core::InstalledAppInfo record) {
    const std::string appId = record.appName;
    std::lock_guard<std::mutex> lock(dataMutex_);
    installedInfo_->setApplicationInfo(appId, record);
    return installedInfo_->writeApplicationInfo(appId);
}

bool LauncherMainService::gameIconPath(std::string& iconPath) {
    std::string icon;
    try {
        icon = LauncherPlatform::extractIconPathFromMetaJson(fs::path(currentRecord().installedPath) / "meta.json");
    } catch (const std::exception& e) {
        logger().print(1, "%s", e.what());
        setErrorText(e.what());
        stopWithError();
        return false;
    }
    // The icon only decorates the shortcuts; one outside the game is left out.
    const auto iconFile = SafePath::join(getInstallPath(), icon);
    // A missing or outside icon gives an empty path but still returns true.
    iconPath = iconFile ? iconFile->string() : "";
    return true;
}

void LauncherMainService::removePreviousInstall(const Core::InstalledAppInfo& record, const std::string& newInstallPath) {
    const std::string why = GameFolder::whyNotRemovable(record.installedPath, newInstallPath);
    if (!why.empty()) {
        logger().print(1, "previous install folder kept - %s: %s", record.installedPath.c_str(), why.c_str());
        return;
    }
    // Only the files the game listed go; anything of the user's stays.
    std::vector<Protocol::LauncherFileItem> files;
    // Without a recorded version, or without its file list, nothing is removed, because only the
    // listed files may go.
    if (record.appVersion.empty() || !requestGameFilesInto(files, record.appVersion)) {
        logger().print(1, "previous install folder kept - %s: its file list of version %s is not available",
                       record.installedPath.c_str(), record.appVersion.c_str());
        return;
    }
    logger().print(0, "remove previous install folder - %s", record.installedPath.c_str());
    GameFolder::removeListedFiles(record.installedPath, files);
}

void LauncherMainService::installGame(GameRun& run) {
    logger().print(0, "start install game");
    const RunMeasure measure(run);
    const std::string installPath = currentRecord().installedPath;
    setInstallPath(installPath);
    // The file list is fetched once per plan. Its items are moved into the downloader's entries,
    // and gameFiles_ is swapped with an empty vector so its memory is freed.
    if (!fileListReady_) {
        if (!requestReleaseVersions() || !requestGameFiles(firstVersion())) {
            fileListReady_ = false;
            stopWithError();
            return;
        }
        fileListReady_ = true;
        // The list goes over to the downloader: a later step asks for it again.
        std::vector<DownloadFileEntry> entries;
        entries.reserve(gameFiles_.size());
        for (auto& item : gameFiles_) entries.emplace_back(std::move(item), 1);
        std::vector<Protocol::LauncherFileItem>().swap(gameFiles_);
        installCalculator_ = std::make_shared<FileDownloadPercentageCalculator>();
        installDownloader_ = std::make_shared<MultiFileDownloader>(installPath, std::move(entries), installCalculator_);
    }
    // The run gets the calculator so refreshProgress can read its figures.
    run.setCalculator(installCalculator_);
    enterStep(Installing, &run);

    // The downloader runs only when files are pending; a Failed result records its message and
    // stops with an error.
    if (installDownloader_ && installDownloader_->hasPendingFiles() &&
        run.runDownloader(installDownloader_) == MultiFileDownloader::Failed) {
        setErrorText(installDownloader_->getErrorMessage());
        stopWithError();
    }
    // After a cancellation or an error, the executable mark and the final record are skipped.
    if (run.cancelled() || getState() == Error) return;

    GameFolder::markLaunchExecutable(installPath);
    finishInstallRecord();
    if (getState() != Error) logMeasure("install", measure);
}

void LauncherMainService::finishInstallRecord() {
    // Steps go in order: the icon, the uninstall entry, the shortcuts, then the complete record. A
    // failure at any step stops before the record is marked "y".
    const std::string installPath = getInstallPath();
    const std::string appId = commandLine().getAppId();
    std::string iconPath;
    if (!gameIconPath(iconPath)) return;
    if (!commandLine().registerUninstaller(installPath, iconPath)) {
        logger().print(1, "failed to write registry");
        setErrorText(gameError(32));
        stopWithError();
        return;
    }
    // The shortcuts come before the record says complete: a run that ends in
    // between leaves an incomplete record, which the next run finishes,
    // never a complete game without its shortcuts.
    commandLine().createLauncherShortCut(iconPath);
    commandLine().createStartMenuIcon(iconPath);
    const std::string version = firstVersion();
    // The complete record has "y" and clears needUpdateLatestData.
    Core::InstalledAppInfo done(appId, version, "y", installPath, gameFolderName(), "", false, false);
    if (!writeRecord(done)) {
        logger().print(1, "writeApplicationInfo() - install app error");
        setErrorText(gameError(17));
        stopWithError();
        return;
    }
    logger().print(0, "save game install information - appid: %s, app ver: %s, complete: y, install path: %s, shortcut name: %s, MarektID: %s",
                   appId.c_str(), version.c_str(), installPath.c_str(), commandLine().getGameFolderName().c_str(),
                   commandLine().getMarketAppId().c_str());
}

}  // namespace ZELK::Service
