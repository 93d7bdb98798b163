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
#include "platform/launcher_commandline_manager.h"
#include "platform/launcher_platform.h"
#include "platform/process_util.h"
#include "service/safe_path.h"

namespace ZELK::Service {

namespace fs = std::filesystem;
using Core::LauncherPlatform;
using namespace MainServiceInternal;

LauncherMainService::LauncherMainService(Platform::LauncherWindowType windowType)
    : LauncherService(windowType),
      taskPool_(std::make_unique<Core::ThreadPool>(10)),
      resultPromise_(std::make_unique<std::promise<int>>()) {}

LauncherMainService::~LauncherMainService() {
    shutdown();
    stopRequested_ = true;
    {
        std::lock_guard<std::mutex> lock(workerMutex_);
        if (downloader_) downloader_->stop();
        if (patcher_) patcher_->stop();
    }
    taskPool_.reset();
}

std::shared_ptr<LauncherMainService> LauncherMainService::self() {
    return std::static_pointer_cast<LauncherMainService>(shared_from_this());
}

void LauncherMainService::setResult(int value) {
    std::lock_guard<std::mutex> lock(resultMutex_);
    if (!resultPromise_) return;
    try {
        resultPromise_->set_value(value);
    } catch (const std::future_error&) {
        // already set by this run
    }
}

void LauncherMainService::setCalculator(std::shared_ptr<IFileProcessingPercentageCalculator> calculator) {
    std::lock_guard<std::mutex> lock(calculatorMutex_);
    progressCalculator_ = std::move(calculator);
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

std::string LauncherMainService::firstVersion() {
    std::lock_guard<std::mutex> lock(dataMutex_);
    return versions_.empty() ? std::string() : versions_.front();
}

std::string LauncherMainService::getGameInstallPathName() { return commandLine().getGameInstallPath(); }

Core::InstalledAppInfo LauncherMainService::currentRecord() {
    std::lock_guard<std::mutex> lock(dataMutex_);
    if (!installedInfo_) return {};
    return installedInfo_->getApplicationInfo(commandLine().getAppId());
}

// ---- start-up ---------------------------------------------------------------

void LauncherMainService::getLaucherCommandline() {
    if (!createCommandlineManager()) return;
    if (!checkDuplicateRun()) return;

    fs::path folder = Core::InstalledInfo::defaultFolder();
    if (!commandLine().getEnvi().empty()) folder /= commandLine().getEnvi();
    auto info = std::make_shared<Core::InstalledInfo>(folder);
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
    if (getState() == Error) return;
    bool running = false;
    try {
        running = !executable.empty() && Platform::ProcessorUtil::isAppRunning(executable);
    } catch (const std::exception& e) {
        logger().print(1, "failed to check the game process - %s", e.what());
    }

    if (commandLine().isGameInstantExecution()) {
        Platform::ProcessorUtil::terminateProcess(Core::LauncherConstants::updaterExeName);
        if (running) {
            Platform::ProcessorUtil::terminateProcess(Platform::ProcessorUtil::getCurrentProcessorID());
        } else {
            startGame();
        }
        return;
    }
    if (running) {
        const int startPoint = commandLine().getStartPoint();
        if (!(commandLine().isMultipleExecution() && (startPoint < 2 || startPoint > 4))) {
            forwardToRunningGame(executable);
        }
    }
}

bool LauncherMainService::createCommandlineManager() {
    commandLine().parse("");
    int error = commandLine().getErrorCode();
    // An empty game folder name would install into the chosen folder itself.
    if (error == 0 && commandLine().getGameInstallPath().empty()) {
        logger().print(1, "game install path is empty");
        error = 4;
    }
    setDevMode(commandLine().isDevMode());
    if (error == 0) return true;
    setErrorText(gameError(1) + " - " + std::to_string(error));
    finishWithError();
    logger().print(1, "commandline manager create error");
    return false;
}

bool LauncherMainService::checkDuplicateRun() {
    if (!LauncherPlatform::isDuplicateRun()) return true;
    setErrorText(gameError(0));
    finishWithError();
    logger().print(1, "already run");
    logger().print(1, "terminate launcher.exe");
    std::this_thread::sleep_for(std::chrono::seconds(3));
    Platform::ProcessorUtil::terminateProcess(Core::LauncherConstants::updaterExeName);
    Platform::ProcessorUtil::terminateProcess(Core::LauncherConstants::updaterExeName);
    Platform::ProcessorUtil::terminateProcess(Platform::ProcessorUtil::getCurrentProcessorID());
    return false;
}

std::string LauncherMainService::getAppComplete(const Core::InstalledAppInfo& record) {
    return record.appComplete.empty() ? "n" : record.appComplete;
}

bool LauncherMainService::hasGameFiles(const std::string& folder) {
    if (!fs::exists(folder)) return false;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file() && entry.path().filename() != ".DS_Store") return true;
    }
    return false;
}

bool LauncherMainService::checkInstalled(const Core::InstalledAppInfo& record) {
    if (getAppComplete(record) == "y") return true;
    logger().print(0, "game need install");
    bool hasFiles = false;
    try {
        hasFiles = hasGameFiles(record.installedPath);
    } catch (const fs::filesystem_error& e) {
        logger().print(1, "failed to look into the game folder - %s", e.what());
    }
    if (!hasFiles) {
        // Only a record file of the records folder is ever removed.
        const fs::path recordFile = fs::path(record.filePath).lexically_normal();
        if (!record.filePath.empty() && recordFile.parent_path() == installedInfo_->folder().lexically_normal()) {
            int ignored = 0;
            Core::FileUtil::remove(recordFile, 0, ignored);
        }
        const std::string appId = commandLine().getAppId();
        Core::InstalledAppInfo fresh(appId, "", "n", commandLine().getGameInstallPath(),
                                     commandLine().getGameFolderName(), "", record.needUpdateLatestData, false);
        std::error_code ec;
        gameDataFound_ = fs::exists(fs::symlink_status(Core::FileUtil::getApplicationSupportPath() / appId, ec));
        std::lock_guard<std::mutex> lock(dataMutex_);
        installedInfo_->setApplicationInfo(appId, fresh);
    }
    mainStep_ = InstallReady;
    if (!computeInstallSize()) finishWithError();
    return false;
}

bool LauncherMainService::checkPatchNeeded(const Core::InstalledAppInfo& record) {
    if (record.needUpdateLatestData) {
        mainStep_ = InstallResume;
        return false;
    }
    if (record.appVersion == firstVersion()) {
        mainStep_ = Ready;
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
    mainStep_ = PatchReady;
    logger().print(0, "game need patch");
    return true;
}

// ---- requests -----------------------------------------------------------------

bool LauncherMainService::requestGameVersions() {
    auto request = requestGameVersion(commandLine().getAppId());
    if (!request || !request->getResponse()) {
        setErrorText(gameError(19));
        return false;
    }
    auto response = request->getResponse();
    if (!response->isSuccess()) {
        setErrorText(gameError(20) + " - " + std::to_string(response->getStatusCode()));
        logger().print(1, "failed to get game version information");
        return false;
    }
    std::vector<std::string> list = response->getVersionList();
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

bool LauncherMainService::requestReleaseVersionsInto(std::vector<std::string>& out, bool intoMember) {
    auto request = requestGameVersion(commandLine().getAppId());
    if (!request || !request->getResponse()) {
        setErrorText(gameError(21));
        return false;
    }
    auto response = request->getResponse();
    if (!response->isSuccess()) {
        setErrorText(gameError(22) + " - " + std::to_string(response->getStatusCode()));
        logger().print(1, "failed to get game release version information");
        return false;
    }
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

bool LauncherMainService::requestGameFilesInto(std::vector<Protocol::LauncherFileItem>& files,
                                               const std::string& version) {
    auto request = requestGameInfo(commandLine().getAppId(), version);
    if (!request || !request->getResponse()) {
        setErrorText(gameError(23));
        return false;
    }
    auto response = request->getResponse();
    if (!response->isSuccess()) {
        setErrorText(gameError(24) + " - " + std::to_string(response->getStatusCode()));
        logger().print(1, "failed to get the game files information of version %s", version.c_str());
        return false;
    }
    std::vector<Protocol::LauncherFileItem> list = response->getFiles();
    // A list that names a path outside the game folder is unreadable as a whole.
    for (const auto& item : list) {
        if (!SafePath::isSafeRelativePath(item.path)) {
            logger().print(1, "game file list of version %s names an unsafe path: %s", version.c_str(),
                           item.path.c_str());
            setErrorText(gameError(23));
            return false;
        }
    }
    files = std::move(list);
    return true;
}

bool LauncherMainService::requestGameFiles(const std::string& version) {
    return requestGameFilesInto(gameFiles_, version);
}

bool LauncherMainService::computeInstallSize() {
    if (!requestGameVersions() || !requestGameFiles(firstVersion())) return false;
    uint64_t total = 0;
    for (const auto& file : gameFiles_) total += file.fileSize;
    requiredSize_ = total;
    return true;
}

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
        patchGame();
        break;
    case Ready:
        showMainWindow();
        break;
    default:
        break;
    }
}

void LauncherMainService::showMainWindow() {
    setState(MainWindow);
    auto promotions = std::make_shared<Core::LauncherGamePromotionInfo>();
    requestPromotions(promotions);
    auto model = std::make_shared<UI::ZELKLauncher>(commandLine().getGameName(), text(128));
    for (const auto& image : promotions->getImageList()) model->addBanner({image.link, image.image_src});
    const UI::WindowSize size = model->getWindowSize();
    LauncherPlatform::resizeWindow(Platform::LauncherWindowType::Launcher, size.width, size.height);
    std::weak_ptr<LauncherMainService> weak = self();
    model->setStartButtonCallback([weak] {
        if (auto service = weak.lock()) service->onMainButtonClicked();
    });
    model->setFileUpdateCallback([weak] {
        if (auto service = weak.lock()) service->onFileUpdateClicked();
    });
    auto view = UI::createLauncherView(model);
    {
        std::lock_guard<std::mutex> lock(viewMutex_);
        mainModel_ = model;
        mainView_ = view;
    }
    view->show();
}

void LauncherMainService::showInstallGameWindow() {
    setState(InstallGameWindow);
    auto model = std::make_shared<UI::ZELKLauncherInstallGame>(text(117), text(115) + "\n" + text(116));
    const UI::WindowSize size = model->getWindowSize();
    LauncherPlatform::resizeWindow(Platform::LauncherWindowType::Launcher, size.width, size.height);
    std::weak_ptr<LauncherMainService> weak = self();
    model->setConfirmCallback([weak] {
        if (auto service = weak.lock()) service->onInstallPageConfirmed();
    });
    auto view = UI::createLauncherInstallGameView(model);
    {
        std::lock_guard<std::mutex> lock(viewMutex_);
        installGameModel_ = model;
        installGameView_ = view;
    }
    view->show();
}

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

    const std::string requiredText = formatSizeText(static_cast<double>(requiredSize_.load()) / (1ull << 30), true);
    const std::string defaultFolder = LauncherPlatform::getDefaultInstallPath();
    const double freeSpace = LauncherPlatform::getDiskRemainSize(defaultFolder);
    const std::string subPath = commandLine().isCustomPath() ? "/" + commandLine().getGameInstallPath()
                                                             : "ZELK/" + commandLine().getGameInstallPath();
    auto model = std::make_shared<UI::ZELKLauncherSelectPath>(text(112), text(113), text(110), text(111), labelFirst,
                                                              labelSecond, defaultFolder, subPath, requiredText,
                                                              formatSizeText(freeSpace, false));
    const UI::WindowSize size = model->getWindowSize();
    LauncherPlatform::resizeWindow(Platform::LauncherWindowType::Launcher, size.width, size.height);
    std::weak_ptr<LauncherMainService> weak = self();
    model->setConfirmCallback([weak] {
        if (auto service = weak.lock()) service->onInstallPathConfirmed();
    });
    model->setDiskRemainSize(freeSpace);
    model->setRequiredSizeText(requiredText);
    auto view = UI::createLauncherSelectPathView(model);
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
