// Button commands, the file-update job, stop, the progress refresh and the
// reports of the launcher's main service.
#include <algorithm>
#include <cstdio>
#include <thread>

#include "core/launcher_logger.h"
#include "core/timer.h"
#include "platform/launcher_commandline_manager.h"
#include "platform/launcher_platform.h"
#include "service/launcher_main_internal.h"
#include "service/launcher_main_service.h"

namespace ZELK::Service {

using Core::LauncherPlatform;
using namespace MainServiceInternal;

// The two ready steps let one click through at a time: the first click sets processing_ and goes
// on, and any later click is logged and dropped while the flag is still set. In a running step a
// stop click is only honoured while processing_ is set, so the flag is what tells a real run apart
// from a stale screen.
void LauncherMainService::onMainButtonClicked() {
    int step = mainStep_.load();
    if (step == InstallReady || step == PatchReady) {
        if (processing_.exchange(true)) {
            logger().print(0, "duplicate click ignored - mainStep: %d", step);
            return;
        }
    }
    // The step is loaded again because it may have moved since the first load, for example between
    // the exchange and this check.
    step = mainStep_.load();
    if ((step == Installing || step == PatchStarting || step == Patching) && !processing_.load()) {
        logger().print(0, "stop ignored because not processing - mainStep: %d", step);
        return;
    }
    // The command itself runs later on the strand and switches on the step as it is then, not on
    // the step this click saw.
    onStrand([](LauncherMainService& service) { service.runMainButtonCommand(); });
}

// Ready steps start an install or patch run. Running steps stop the run and fall back to their
// ready step. Ready either patches first or starts the game.
void LauncherMainService::runMainButtonCommand() {
    bool started = false;
    switch (mainStep_.load()) {
    case InstallReady:
        logger().print(0, "install game button is clicked");
        started = startRun(GameRun::Kind::Install,
                           [](LauncherMainService& service, GameRun& run) { service.installThenPatch(run); });
        break;
    case Installing:
        logger().print(0, "stop install game button is clicked");
        stopRun(InstallReady);
        break;
    case PatchReady:
        logger().print(0, "patch game button is clicked");
        started = startRun(GameRun::Kind::Patch, [](LauncherMainService& service, GameRun& run) { service.patchGame(run); });
        break;
    case PatchStarting:
    case Patching:
        logger().print(0, "stop patch game button is clicked");
        stopRun(PatchReady);
        break;
    case Ready:
        logger().print(0, "start game button is clicked");
        // Starting the game needs a fresh version list; without one the launcher closes with an
        // error.
        if (!requestGameVersions()) {
            stopWithError();
        } else if (currentRecord().appVersion != firstVersion()) {
            resetPatchPlan();
            processing_ = true;
            started = startRun(GameRun::Kind::Patch,
                               [](LauncherMainService& service, GameRun& run) { service.patchGame(run); });
        } else {
            startGame();
        }
        break;
    default:
        break;
    }
    // A started run releases the click when it ends.
    if (!started) releaseProcessingAtRest();
}

// The view pointer is copied under viewMutex_ and closed outside the lock, so close() never runs
// while the mutex is held.
void LauncherMainService::onInstallPageConfirmed() {
    std::shared_ptr<UI::ZELKViewRef> view;
    {
        std::lock_guard<std::mutex> lock(viewMutex_);
        view = installGameView_;
    }
    if (view) view->close();
    LauncherPlatform::hideWindow(Platform::LauncherWindowType::Launcher);
    showSelectPathWindow();
    logger().print(0, "the confirm button of need install page is clicked");
}

void LauncherMainService::onFileUpdateClicked() { confirmGameFileUpdate(); }

void LauncherMainService::confirmGameFileUpdate() {
    // Every answer except 2 queues the update; 2 leaves things as they are.
    const int answer = LauncherPlatform::showConfirmationDialog(Platform::LauncherWindowType::Launcher, text(100),
                                                                text(129), text(130), text(131), text(109), text(111));
    if (answer != 2) queueGameFileUpdate();
}

void LauncherMainService::queueGameFileUpdate() {
    // The update runs as an Install run on the strand, with updateGameFiles as its body.
    onStrand([](LauncherMainService& service) {
        service.startRun(GameRun::Kind::Install,
                         [](LauncherMainService& s, GameRun& run) { s.updateGameFiles(run); });
    });
}

void LauncherMainService::updateGameFiles(GameRun& run) {
    // A second call while fileUpdateRunning_ is set returns at once and starts nothing.
    if (fileUpdateRunning_.exchange(true)) return;
    resetPatchPlan();
    enterStep(Preparing, &run);
    // The release versions and the file list of the first version are fetched before anything on
    // disk changes; a failure of either ends the run with an error.
    if (!requestReleaseVersions() || !requestGameFiles(firstVersion())) {
        finishWithError();
        return;
    }
    const std::string released = firstVersion();
    if (!computeInstallSize()) {
        finishWithError();
        return;
    }
    // The record gets the released version and the request for latest data before installThenPatch
    // runs, so the install and patch steps read the new version from it.
    Core::InstalledAppInfo record = currentRecord();
    record.appVersion = released;
    record.needUpdateLatestData = true;
    writeRecord(record);
    installThenPatch(run);
}

void LauncherMainService::stop() {
    const int step = mainStep_.load();
    // Outside the main window, or at Ready, there is no run to stop: only the main model is
    // dropped. Otherwise the current run is cancelled and waited for before the stop is logged.
    if (getState() != MainWindow || step == Ready) {
        std::lock_guard<std::mutex> lock(viewMutex_);
        mainModel_.reset();
        return;
    }
    if (auto run = currentRun()) {
        run->cancel();
        run->wait();
    }
    logger().print(0, "launcher stop");
}

std::shared_ptr<Core::ITimer> LauncherMainService::createTimer() {
    // The timer holds only a weak pointer, so it never keeps the service alive, and once the
    // service is gone its ticks do nothing.
    std::weak_ptr<LauncherMainService> weak = self();
    return std::make_shared<Core::Timer>(
        [weak](Core::ITimer&) {
            if (auto service = weak.lock()) service->refreshProgress();
        },
        1, true);
}

void LauncherMainService::refreshProgress() {
    std::string stateText, buttonText;
    {
        std::lock_guard<std::mutex> lock(textMutex_);
        stateText = stateText_;
        buttonText = buttonText_;
    }
    // The dots are counted on the text stored by the previous tick. While installing or patching,
    // 0, 1 and 2 dots become 1, 2 and 3 appended dots, and 3 appends none, so the text cycles
    // through four frames. Dots already in the base text are counted too and shorten the cycle.
    const auto dots = std::count(stateText.begin(), stateText.end(), '.');
    std::string percent = "0";
    uint64_t processed = 0, total = 0;
    // The percent stays "0" and both sizes stay 0 unless a run's calculator applies to this step.
    getProgressFigures(percent, processed, total);
    getStepTexts(stateText, buttonText, percent);

    std::shared_ptr<UI::ZELKLauncher> model;
    {
        std::lock_guard<std::mutex> lock(viewMutex_);
        model = mainModel_;
    }
    const int step = mainStep_.load();
    if (model && model->isShown()) {
        if (dots <= 2 && (step == Installing || step == Patching)) stateText += std::string(dots + 1, '.');
        // The bar stops at 99 until Ready, so only Ready shows 100. getStepTexts sets that value.
        if (percent == "100" && step != Ready) percent = "99";
        // Preparing replaces the step texts and keeps the button disabled whatever the step texts
        // said.
        if (step == Preparing) {
            model->setDownloadInfoVisible(false);
            stateText = text(124);
            model->setStartButtonEnabled(false);
            buttonText = text(111);
        }
        model->setDownloadProgress(percent, formatProgressSize(processed, true), formatProgressSize(total, false));
        model->setStartButtonText(buttonText);
        model->setStateText(stateText);
        // shownStep_ makes these visibility and enable changes run once per step change instead of
        // on every tick.
        if (step != shownStep_) {
            shownStep_ = step;
            if (step == Installing) {
                model->setDownloadInfoVisible(true);
                model->setStateComplete(false);
                model->setStartButtonEnabled(true);
            } else if (step == Ready) {
                model->setDownloadInfoVisible(true);
                // The button starts the game now; a window that opened at
                // this step has never had it enabled.
                model->setStartButtonEnabled(true);
                model->setStateComplete(true);
            }
        }
    }
    // The dotted text is stored back so the next tick counts its dots from it.
    std::lock_guard<std::mutex> lock(textMutex_);
    stateText_ = stateText;
    buttonText_ = buttonText;
}

void LauncherMainService::getProgressFigures(std::string& percentText, uint64_t& processed, uint64_t& total) {
    const std::shared_ptr<GameRun> run = currentRun();
    const std::shared_ptr<IFileProcessingPercentageCalculator> calculator = run ? run->calculator() : nullptr;
    const int step = mainStep_.load();
    // With no run, no calculator, or a step other than these four, the outputs keep what the
    // caller passed in.
    if (!calculator || !(step == InstallReady || step == Installing || step == PatchReady || step == Patching)) return;
    percentText = calculator->getPercentText();
    processed = calculator->getProcessedSize();
    total = calculator->getTotalSize();
}

void LauncherMainService::getStepTexts(std::string& stateText, std::string& buttonText,
                                       std::string& percentText) const {
    switch (mainStep_.load()) {
    case InstallReady:
        stateText = text(125);
        buttonText = text(122);
        break;
    case Installing:
        // Installing shows text 107 once the calculator reports "100", and text 127 before that.
        stateText = text(percentText == "100" ? 107 : 127);
        buttonText = text(111);
        break;
    case PatchReady:
        stateText = text(126);
        buttonText = text(122);
        break;
    case PatchStarting:
    case Patching:
        stateText = text(104);
        buttonText = text(111);
        break;
    case Ready:
        stateText = text(106);
        buttonText = text(123);
        percentText = "100";
        break;
    default:
        break;
    }
}

// The result is the unit and then the number. Sizes of 1 GiB or more use GB unless megabytesOnly
// is set, so the processed figure is always in MB. For 1610612736 bytes the total reads
// {"GB","1.50"} and the processed figure {"MB","1,536.00"}. An OS language of "fr" gives Go and
// Mo.
std::pair<std::string, std::string> LauncherMainService::formatProgressSize(uint64_t bytes, bool megabytesOnly) const {
    const bool french = platformManager()->getOsLanguage() == "fr";
    const double gigabytes = static_cast<double>(bytes) / (1ull << 30);
    if (gigabytes >= 1 && !megabytesOnly) return {french ? "Go" : "GB", formatGroupedNumber(gigabytes)};
    return {french ? "Mo" : "MB", formatGroupedNumber(static_cast<double>(bytes) / (1ull << 20))};
}

// The number is printed with two decimals, and a comma goes after any integer digit that still has
// a multiple of three digits to follow. For example, 1234567.891 becomes "1234567.89" and then
// "1,234,567.89": commas follow the 1 (6 digits left) and the 4 (3 digits left).
std::string LauncherMainService::formatGroupedNumber(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    std::string number = buffer;
    std::size_t point = number.find('.');
    if (point == std::string::npos) point = number.size();
    // A leading minus sign is copied first so that no comma falls between it and the digits:
    // -1234.5 gives "-1,234.50".
    const std::size_t firstDigit = (!number.empty() && number[0] == '-') ? 1 : 0;
    std::string grouped = number.substr(0, firstDigit);
    for (std::size_t i = firstDigit; i < point; ++i) {
        grouped += number[i];
        const std::size_t left = point - i - 1;  // digits still to come before the point
        if (left > 0 && left % 3 == 0) grouped += ',';
    }
    return grouped.append(number, point, std::string::npos);
}

void LauncherMainService::postLauncherStatus(const std::string& detail) {
    const Core::InstalledAppInfo record = currentRecord();
    const std::vector<std::string> versions = getVersions();
    // Install steps report 3 when game data was found and 2 otherwise, patch steps 4, Ready 5, and
    // any other step 0 with the launcher's own version.
    int status = 0;
    std::string version;
    switch (mainStep_.load()) {
    case Preparing:
    case InstallReady:
    case InstallResume:
    case Installing:
        status = gameDataFound_ ? 3 : 2;
        version = versions.empty() ? record.appVersion : versions.front();
        break;
    case PatchReady:
    case PatchStarting:
        status = 4;
        version = record.appVersion;
        break;
    case Patching: {
        status = 4;
        std::lock_guard<std::mutex> lock(textMutex_);
        // The patch target is read under textMutex_, the lock that guards it.
        version = patchTargetVersion_;
        break;
    }
    case Ready:
        status = 5;
        version = record.appVersion;
        break;
    default:
        version = platformManager()->getAppVersion();
        break;
    }
    const std::string appId = commandLine().getAppId();
    // Everything the report needs is captured by value, so it does not depend on the service's
    // state when it is sent.
    postReport([status, appId, version, detail](LauncherService& service) {
                   return service.requestLauncherStatusInfo(status, appId, version, detail);
               },
               "failed to post information of game launcher",
               "failed to respond to posting information of game launcher");
}

void LauncherMainService::finishWithError() {
    const std::string code = getErrorCodeText();
    // Code "200-90" is still sent to analytics, but it skips the status post, the error log line
    // and the base class's error handling.
    if (code != "200-90") postLauncherStatus(code);
    postReport([code](LauncherService& service) { return service.requestLauncherStatusInfoForAnalytics(code); },
               "failed to post error log of game launcher",
               "failed to respond to posting error log of game launcher");
    if (code != "200-90") {
        logger().print(1, "launcher error - %s", getErrorText().c_str());
        LauncherService::finishWithError();
    }
}

void LauncherMainService::stopWithError() {
    LauncherPlatform::hideWindow(Platform::LauncherWindowType::Launcher);
    stopTimer();
    std::shared_ptr<UI::ZELKViewRef> view;
    {
        std::lock_guard<std::mutex> lock(viewMutex_);
        // Moving mainView_ out leaves it empty, so a later call finds no view to close.
        view = std::move(mainView_);
    }
    if (view) view->close();
    finishWithError();
}

}  // namespace ZELK::Service
