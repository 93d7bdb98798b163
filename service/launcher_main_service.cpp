/*
 * Drives the launcher's main service. Start-up reads the command line, guards against a duplicate
 * launcher and loads the install records. It then picks the first screen's step: install, resume,
 * patch or ready. execute(), called afterwards, shows the window for that step and may queue a
 * patch run. Runs execute on a ten-worker pool, one at a time, tracked through run_ under
 * runMutex_; commands go through a single-worker strand in order. Install path, versions and
 * records are shared under dataMutex_, views under viewMutex_, and the step under stepMutex_.
 */
#include "service/launcher_main_internal.h"
#include "service/launcher_main_service.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "core/constants.h"
#include "core/error_catalogue.h"
#include "core/file_util.h"
#include "core/launcher_logger.h"
#include "core/string_util.h"
#include "core/timer.h"
#include "core/locations.h"
#include "platform/launcher_commandline_manager.h"
#include "platform/launcher_platform.h"
#include "platform/process_util.h"
#include "service/safe_path.h"
#include "service/write_debris.h"

namespace ZELK::Service {

namespace fs = std::filesystem;
using Core::LauncherPlatform;
using namespace MainServiceInternal;

// The strand has one worker, so queued commands run one after another in queue order.
LauncherMainService::LauncherMainService(Platform::LauncherWindowType windowType, LauncherScreens screens)
    : LauncherService(windowType, std::move(screens)),
      taskPool_(std::make_unique<Core::ThreadPool>(10)),
      commandStrand_(std::make_unique<Core::ThreadPool>(1)) {}

LauncherMainService::~LauncherMainService() {
    // The run first: a body blocked on its worker would hold up the joins.
    if (auto run = currentRun()) run->cancel();
    shutdown();
    commandStrand_.reset();
    taskPool_.reset();
}

// Needs the service to be owned by a shared_ptr; shared_from_this throws bad_weak_ptr otherwise.
std::shared_ptr<LauncherMainService> LauncherMainService::self() {
    return std::static_pointer_cast<LauncherMainService>(shared_from_this());
}

// A cancelled run cannot move the step any more, so a stopped run finishing late does not
// overwrite the paused step set by stopRun. With a null run the step is always set.
void LauncherMainService::enterStep(int step, const GameRun* run) {
    std::lock_guard<std::mutex> lock(stepMutex_);
    if (run && run->cancelled()) return;
    mainStep_ = step;
}

void LauncherMainService::stopRun(int step) {
    stop();
    // The paused step shows once the run has ended, so its "Continue" is
    // never taken for a second click while the stop still waits.
    std::lock_guard<std::mutex> lock(stepMutex_);
    mainStep_ = step;
}

// Returns a copy of the pointer, which keeps the run alive for the caller.
std::shared_ptr<GameRun> LauncherMainService::currentRun() {
    std::lock_guard<std::mutex> lock(runMutex_);
    return run_;
}

// After a run's body, processing_ is released only when the step rests on InstallReady or
// PatchReady.
void LauncherMainService::releaseProcessingAtRest() {
    const int step = mainStep_.load();
    if (step == InstallReady || step == PatchReady) processing_ = false;
}

// The command holds only a weak pointer, so a queued command does not keep the service alive and
// is skipped once it is gone. A refused enqueue is logged and the command dropped.
void LauncherMainService::onStrand(std::function<void(LauncherMainService&)> command) {
    std::weak_ptr<LauncherMainService> weak = self();
    try {
        commandStrand_->enqueue([weak, command = std::move(command)] {
            if (auto service = weak.lock()) command(*service);
        });
    } catch (const std::runtime_error& e) {
        logger().print(1, "command not queued - %s", e.what());
    }
}

// Refuses while an unfinished run is registered. The new run is registered before queueing, so a
// second call already sees it. If queueing throws, the run is marked finished so a later start is
// not blocked by it.
bool LauncherMainService::startRun(GameRun::Kind kind, std::function<void(LauncherMainService&, GameRun&)> body) {
    auto run = std::make_shared<GameRun>(kind, nullptr);
    {
        std::lock_guard<std::mutex> lock(runMutex_);
        if (run_ && !run_->finished()) {
            logger().print(1, "a run is still in progress - the new one is not started");
            return false;
        }
        run_ = run;
    }
    std::weak_ptr<LauncherMainService> weak = self();
    try {
        taskPool_->enqueue([weak, run, body = std::move(body)] {
            // The run's scope is opened before anything else in the task; an exception from the
            // body is logged and processing is still released.
            GameRun::Body scope(run);
            auto service = weak.lock();
            if (!service) return;
            try {
                body(*service, *run);
            } catch (const std::exception& e) {
                logger().print(1, "run ended by an error - %s", e.what());
            }
            service->releaseProcessingAtRest();
        });
    } catch (const std::runtime_error& e) {
        run->finish();
        logger().print(1, "run not started - %s", e.what());
        return false;
    }
    return true;
}

void LauncherMainService::logMeasure(const char* work, const RunMeasure& measure) {
    logger().print(0, "%s finished - bytes: %llu, seconds: %.3f", work,
                   static_cast<unsigned long long>(measure.bytes()), measure.seconds());
}

void LauncherMainService::setInstallPath(const std::string& path) {
    std::lock_guard<std::mutex> lock(dataMutex_);
    installPath_ = path;
}

std::string LauncherMainService::getInstallPath() {
    std::lock_guard<std::mutex> lock(dataMutex_);
    return installPath_;
}

std::vector<std::string> LauncherMainService::getVersions() {
    std::lock_guard<std::mutex> lock(dataMutex_);
    return versions_;
}

// An empty string when no versions have been fetched.
std::string LauncherMainService::firstVersion() {
    std::lock_guard<std::mutex> lock(dataMutex_);
    return versions_.empty() ? std::string() : versions_.front();
}

std::string LauncherMainService::getGameInstallPathName() {
    // A link without "game_install_path" (a remote launch, a migrated
    // shortcut) starts an installed game: its folder names the work folders.
    const std::string name = commandLine().getGameInstallPath();
    return name.empty() ? fs::path(getInstallPath()).filename().string() : name;
}

// Falls back to the record's shortcut name when the link gives no folder name.
std::string LauncherMainService::gameFolderName() {
    const std::string name = commandLine().getGameFolderName();
    return name.empty() ? currentRecord().appShortcut : name;
}

// An empty record until the records have been loaded at start-up.
Core::InstalledAppInfo LauncherMainService::currentRecord() {
    std::lock_guard<std::mutex> lock(dataMutex_);
    if (!installedInfo_) return {};
    return installedInfo_->getApplicationInfo(commandLine().getAppId());
}

// ---- start-up ---------------------------------------------------------------

void LauncherMainService::getLaucherCommandline() {
    // Each check stops start-up on failure; the later checks run only for a complete install
    // record.
    if (!createCommandlineManager()) return;
    if (!checkDuplicateRun()) return;
    removeWriteDebris();

    // The records are read from the location for the link's environment and published under
    // dataMutex_.
    auto info = std::make_shared<Core::InstalledInfo>(Core::Locations::records(commandLine().getEnvi()));
    {
        std::lock_guard<std::mutex> lock(dataMutex_);
        installedInfo_ = info;
    }
    const Core::InstalledAppInfo record = currentRecord();
    if (!checkInstalled(record)) return;
    if (!requestGameVersions()) {
        finishWithError();
        return;
    }
    if (!checkPatchNeeded(record)) return;

    const fs::path executable = getGameExecutablePath();
    // Finding the executable may put the service in Error, which ends start-up here.
    if (getState() == Error) return;
    bool running = false;
    // A failed process check is logged and taken as not running.
    try {
        running = !executable.empty() && Platform::ProcessorUtil::isAppRunning(executable);
    } catch (const std::exception& e) {
        logger().print(1, "failed to check the game process - %s", e.what());
    }

    // Instant execution first ends this install's updater. It then either ends the launcher
    // itself, when the game already runs, or starts the game.
    if (commandLine().isGameInstantExecution()) {
        Platform::ProcessorUtil::terminateProcessAt(ownProgram(Core::LauncherConstants::updaterExeName));
        if (running) {
            Platform::ProcessorUtil::terminateProcess(Platform::ProcessorUtil::getCurrentProcessorID());
        } else {
            startGame();
        }
        return;
    }
    if (running) {
        const int startPoint = commandLine().getStartPoint();
        // Forwarding is skipped only when multiple execution is allowed and the start point lies
        // outside 2 to 4. E.g. multiple execution with start point 1 opens no forward, while start
        // point 3 forwards.
        if (!(commandLine().isMultipleExecution() && (startPoint < 2 || startPoint > 4))) {
            forwardToRunningGame(executable);
        }
    }
}

// Dev mode is set from the command line even when parsing reported an error; a non-zero error code
// is appended to the error text.
bool LauncherMainService::createCommandlineManager() {
    commandLine().parse("");
    const int error = commandLine().getErrorCode();
    setDevMode(commandLine().isDevMode());
    if (error == 0) return true;
    setErrorText(gameError(1) + " - " + std::to_string(error));
    finishWithError();
    logger().print(1, "commandline manager create error");
    return false;
}

// On a duplicate launcher it shows the error and waits three seconds. It then ends this install's
// updater and finally this launcher process, so the false result rarely reaches the caller.
bool LauncherMainService::checkDuplicateRun() {
    if (!LauncherPlatform::isDuplicateRun()) return true;
    setErrorText(gameError(0));
    finishWithError();
    logger().print(1, "already run");
    logger().print(0, "terminate launcher.exe");
    std::this_thread::sleep_for(std::chrono::seconds(3));
    Platform::ProcessorUtil::terminateProcessAt(ownProgram(Core::LauncherConstants::updaterExeName));
    Platform::ProcessorUtil::terminateProcessAt(ownProgram(Core::LauncherConstants::updaterExeName));
    Platform::ProcessorUtil::terminateProcess(Platform::ProcessorUtil::getCurrentProcessorID());
    return false;
}

// A record without a complete flag counts as "n".
std::string LauncherMainService::getAppComplete(const Core::InstalledAppInfo& record) {
    return record.appComplete.empty() ? "n" : record.appComplete;
}

// Any regular file other than .DS_Store counts. A missing folder gives false; the directory walk
// may throw filesystem_error.
bool LauncherMainService::hasGameFiles(const std::string& folder) {
    if (!fs::exists(folder)) return false;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file() && entry.path().filename() != ".DS_Store") return true;
    }
    return false;
}

// Returns true only for a complete record; otherwise start-up stops on the install page. When the
// folder is found empty, the record is dropped and replaced by a fresh one built from the link,
// which keeps the resume flag. The required size is then computed.
bool LauncherMainService::checkInstalled(const Core::InstalledAppInfo& record) {
    if (getAppComplete(record) == "y") return true;
    logger().print(0, "game need install");
    // Only a check that really found no files makes the record stale; one
    // that could not look keeps it, so a passing disk error loses nothing.
    bool stale = false;
    try {
        stale = !hasGameFiles(record.installedPath);
    } catch (const fs::filesystem_error& e) {
        logger().print(1, "failed to look into the game folder, record kept - %s", e.what());
    }
    if (stale) {
        // Only a record file of the records folder is ever removed.
        const fs::path recordFile = fs::path(record.filePath).lexically_normal();
        // Paths are normalized on both sides before comparing, so a record path spelled
        // differently for the same folder still matches.
        if (!record.filePath.empty() && recordFile.parent_path() == installedInfo_->folder().lexically_normal()) {
            int ignored = 0;
            Core::FileUtil::remove(recordFile, 0, ignored);
        }
        const std::string appId = commandLine().getAppId();
        Core::InstalledAppInfo fresh(appId, "", "n", commandLine().getGameInstallPath(),
                                     commandLine().getGameFolderName(), "", record.needUpdateLatestData, false);
        std::error_code ec;
        // symlink_status also counts a dangling link, and the error_code form does not throw.
        gameDataFound_ = fs::exists(fs::symlink_status(Core::FileUtil::getApplicationSupportPath() / appId, ec));
        std::lock_guard<std::mutex> lock(dataMutex_);
        installedInfo_->setApplicationInfo(appId, fresh);
    }
    enterStep(InstallReady);
    if (!computeInstallSize()) finishWithError();
    return false;
}

// Returns true for the Ready and PatchReady steps so start-up goes on; a resume, or a patch
// blocked by a running game, stops it.
bool LauncherMainService::checkPatchNeeded(const Core::InstalledAppInfo& record) {
    if (record.needUpdateLatestData) {
        enterStep(InstallResume);
        return false;
    }
    if (record.appVersion == firstVersion()) {
        enterStep(Ready);
        logger().print(0, "game already newest version");
        return true;
    }
    if (commandLine().isMultipleExecution()) {
        const fs::path executable = getGameExecutablePath();
        bool running = false;
        try {
            running = !executable.empty() && Platform::ProcessorUtil::isAppRunning(executable);
        } catch (const std::exception&) {
        }
        if (running) {
            setErrorText(gameError(46));
            finishWithError();
            logger().print(1, "The patch process failed because the program is running.");
            return false;
        }
    }
    enterStep(PatchReady);
    logger().print(0, "game need patch");
    return true;
}

// ---- requests -----------------------------------------------------------------

bool LauncherMainService::requestGameVersions() {
    // The version list lands in versions_, newest first; firstVersion and planPatch read it.
    auto response = checkedResponse(requestGameVersion(commandLine().getAppId()),
                                    {1, 19, 20, "failed to get game version information", "", true});
    if (!response) return false;
    std::vector<std::string> list = response->getVersionList();
    // An empty list is refused because every later step reads its first version.
    if (list.empty()) {
        // Every later step reads the first version.
        setErrorText(gameError(20) + " - X");
        logger().print(1, "game version is none");
        return false;
    }
    std::lock_guard<std::mutex> lock(dataMutex_);
    versions_ = std::move(list);
    return true;
}

// With intoMember the list is copied into versions_ before being moved into `out`, so both hold
// it.
bool LauncherMainService::requestReleaseVersionsInto(std::vector<std::string>& out, bool intoMember) {
    auto response = checkedResponse(requestGameVersion(commandLine().getAppId()),
                                    {1, 21, 22, "failed to get game release version information", "", true});
    if (!response) return false;
    std::vector<std::string> list = response->getReleaseVersionList();
    if (list.empty()) {
        setErrorText(gameError(22) + " - X");
        logger().print(1, "game release version is none");
        return false;
    }
    if (intoMember) {
        std::lock_guard<std::mutex> lock(dataMutex_);
        versions_ = list;
    }
    out = std::move(list);
    return true;
}

bool LauncherMainService::requestReleaseVersions() {
    std::vector<std::string> list;
    return requestReleaseVersionsInto(list, true);
}

bool LauncherMainService::requestReleaseVersionsInto(std::vector<std::string>& versions) {
    return requestReleaseVersionsInto(versions, false);
}

// Every path is checked before the list is taken, so `files` stays unchanged when any path is
// refused.
bool LauncherMainService::requestGameFilesInto(std::vector<Protocol::LauncherFileItem>& files,
                                               const std::string& version) {
    auto response = checkedResponse(requestGameInfo(commandLine().getAppId(), version),
                                    {1, 23, 24, "failed to get the game files information of version " + version, "",
                                     true});
    if (!response) return false;
    const std::vector<Protocol::LauncherFileItem>& list = response->getFiles();
    // A list that names a path outside the game folder is unreadable as a whole.
    for (const auto& item : list) {
        if (!SafePath::isSafeRelativePath(item.path)) {
            logger().print(1, "game file list of version %s names an unsafe path: %s", version.c_str(),
                           item.path.c_str());
            setErrorText(gameError(23));
            return false;
        }
    }
    files = response->takeFiles();
    return true;
}

bool LauncherMainService::requestGameFiles(const std::string& version) {
    return requestGameFilesInto(gameFiles_, version);
}

// Sums the newest version's file sizes, e.g. files of 100, 200 and 300 bytes need 600. The sum is
// stored for the install-path page.
bool LauncherMainService::computeInstallSize() {
    if (!requestGameVersions() || !requestGameFiles(firstVersion())) return false;
    uint64_t total = 0;
    for (const auto& file : gameFiles_) total += file.fileSize;
    requiredSize_ = total;
    return true;
}

// Failures are only logged; the images collected so far stay in `info`, and the main window shows
// whatever it holds.
bool LauncherMainService::requestPromotions(const std::shared_ptr<Core::LauncherGamePromotionInfo>& info) {
    auto request = requestGamePromotion(commandLine().getAppId());
    if (!request || !request->getResponse()) {
        logger().print(1, "exception occurred while getting game promotion information.");
        return false;
    }
    auto response = request->getResponse();
    if (!response->isSuccess()) {
        logger().print(1, "failed to get the game promotion information");
        return false;
    }
    for (const auto& image : response->getPromotionInfo()->getImageList()) info->addImage(image.link, image.image_src);
    return true;
}

// ---- the second step and the windows ------------------------------------------

void LauncherMainService::execute() {
    // Nothing is shown after an Error. The step set at start-up picks the window, and a patch is
    // started through the strand so the run is queued in command order.
    if (getState() == Error) return;
    switch (mainStep_.load()) {
    case InstallReady:
        showInstallGameWindow();
        break;
    case InstallResume:
        showMainWindow();
        queueGameFileUpdate();
        break;
    case PatchReady:
        showMainWindow();
        onStrand([](LauncherMainService& service) {
            service.startRun(GameRun::Kind::Patch, [](LauncherMainService& s, GameRun& run) { s.patchGame(run); });
        });
        break;
    case Ready:
        showMainWindow();
        break;
    default:
        break;
    }
}

// Promotions are fetched before the window is built. The buttons reach the service only through a
// weak pointer, and the model and view are stored under viewMutex_ before the view is shown.
void LauncherMainService::showMainWindow() {
    setState(MainWindow);
    auto promotions = std::make_shared<Core::LauncherGamePromotionInfo>();
    requestPromotions(promotions);
    auto model = std::make_shared<UI::ZELKLauncher>(commandLine().getGameName(), text(128));
    for (const auto& image : promotions->getImageList()) model->addBanner(image.image_src, image.link);
    const UI::WindowSize size = model->getWindowSize();
    LauncherPlatform::resizeWindow(Platform::LauncherWindowType::Launcher, size.width, size.height);
    std::weak_ptr<LauncherMainService> weak = self();
    model->setStartButtonCallback([weak] {
        if (auto service = weak.lock()) service->onMainButtonClicked();
    });
    model->setFileUpdateCallback([weak] {
        if (auto service = weak.lock()) service->onFileUpdateClicked();
    });
    auto view = makeView(screens().main, model, "main window");
    {
        std::lock_guard<std::mutex> lock(viewMutex_);
        mainModel_ = model;
        mainView_ = view;
    }
    view->show();
}

// Builds the install confirmation page; its confirm button reaches the service through a weak
// pointer.
void LauncherMainService::showInstallGameWindow() {
    setState(InstallGameWindow);
    auto model = std::make_shared<UI::ZELKLauncherInstallGame>(text(117), text(115) + "\n" + text(116));
    const UI::WindowSize size = model->getWindowSize();
    LauncherPlatform::resizeWindow(Platform::LauncherWindowType::Launcher, size.width, size.height);
    std::weak_ptr<LauncherMainService> weak = self();
    model->setConfirmCallback([weak] {
        if (auto service = weak.lock()) service->onInstallPageConfirmed();
    });
    auto view = makeView(screens().installGame, model, "install confirmation");
    {
        std::lock_guard<std::mutex> lock(viewMutex_);
        installGameModel_ = model;
        installGameView_ = view;
    }
    view->show();
}

// The label is split at its first '/': the first part ends before it and the second starts with
// it, e.g. "A / B" gives "A " and "/ B". Without a '/', the second part is empty.
void LauncherMainService::showSelectPathWindow() {
    setState(SelectPathWindow);
    std::string label = text(114);
    if (platformManager()->getOsLanguage() == "ar") {
        label = Core::StringUtil::replaceAll(Core::StringUtil::replaceAll(label, "00", ""), "GB", "");
    } else {
        label = Core::StringUtil::replaceAll(Core::StringUtil::replaceAll(label, "00 GB", ""), "00 Go", "");
    }
    label = Core::StringUtil::replaceAll(label, ")", "");
    const std::size_t slash = label.find('/');
    const std::string labelFirst = label.substr(0, slash);
    const std::string labelSecond = slash == std::string::npos ? "" : label.substr(slash);

    // Bytes are turned into GiB by dividing by 2^30, e.g. 1610612736 bytes gives 1.5 and "1.50
    // GB".
    const std::string requiredText = formatSizeText(static_cast<double>(requiredSize_.load()) / (1ull << 30), true);
    const std::string defaultFolder = LauncherPlatform::getDefaultInstallPath();
    const double freeSpace = LauncherPlatform::getDiskRemainSize(defaultFolder);
    auto model = std::make_shared<UI::ZELKLauncherSelectPath>(text(112), text(113), text(110), text(111), labelFirst,
                                                              labelSecond, defaultFolder,
                                                              GameFolderPlace::ofLink().belowChosen(), requiredText,
                                                              formatSizeText(freeSpace, false));
    const UI::WindowSize size = model->getWindowSize();
    LauncherPlatform::resizeWindow(Platform::LauncherWindowType::Launcher, size.width, size.height);
    std::weak_ptr<LauncherMainService> weak = self();
    model->setConfirmCallback([weak] {
        if (auto service = weak.lock()) service->onInstallPathConfirmed();
    });
    model->setDiskRemainSize(freeSpace);
    model->setRequiredSizeText(requiredText);
    auto view = makeView(screens().selectPath, model, "install-path page");
    {
        std::lock_guard<std::mutex> lock(viewMutex_);
        selectPathModel_ = model;
        selectPathView_ = view;
    }
    view->show();
}

std::string LauncherMainService::formatSizeText(double gigabytes, bool twoDecimals) const {
    const bool french = platformManager()->getOsLanguage() == "fr";
    double value = gigabytes;
    std::string unit = french ? "Go" : "GB";
    if (gigabytes < 1) {
        value = gigabytes * 1024;
        unit = french ? "Mo" : "MB";
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, twoDecimals ? "%.2f" : "%.0f", value);
    return buffer + unit;
}

}  // namespace ZELK::Service
