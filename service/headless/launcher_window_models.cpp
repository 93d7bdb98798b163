/*
 * Implements the headless window models. Each model holds what its page would show behind its own
 * mutex, logs changes through the shared launcher logger, and turns each click* call into the
 * button callback stored for it. The update window and most main-window setters ignore calls until
 * the window is shown, and they drop repeated values, so the log records only changes. Callbacks
 * and observers are copied under the lock and invoked after it is released, so they can call back
 * into the same model without deadlocking on the non-recursive mutex.
 */
#include "service/headless/launcher_window_models.h"

#include <filesystem>

#include "core/constants.h"
#include "core/launcher_logger.h"
#include "platform/launcher_platform.h"
#include "platform/process_util.h"

namespace ZELK::UI {

namespace {

// Every model message is logged at level 0 with the "[Headless] " prefix.
void logLine(const std::string& text) {
    Core::Singleton<Core::LauncherLogger>::getInstance().printText(0, "[Headless] " + text);
}

const char* yesNo(bool value) { return value ? "yes" : "no"; }

// Runs a stored button action outside the model's lock.
bool run(const std::function<void()>& action) {
    // An empty std::function runs nothing, and the false result tells the caller the click had no
    // effect.
    if (!action) return false;
    action();
    return true;
}

}  // namespace

// --- update window ---------------------------------------------------------

ZELKLauncherUpdate::ZELKLauncherUpdate(std::string buttonText) : buttonText_(std::move(buttonText)) {}

bool ZELKLauncherUpdate::isShown() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return shown_;
}

void ZELKLauncherUpdate::setShown(bool shown) {
    std::lock_guard<std::mutex> lock(mutex_);
    shown_ = shown;
}

void ZELKLauncherUpdate::updateProgress(const std::string& percentText, const std::string& detailText) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Progress sent before setShown(true) is dropped rather than stored, so the getters keep
        // the last values seen while the window was shown.
        if (!shown_) return;
        // An identical pair of texts returns early, so repeated progress ticks produce no extra
        // log lines.
        if (percentText == percentText_ && detailText == detailText_) return;
        percentText_ = percentText;
        detailText_ = detailText;
    }
    // Logging after the lock is released keeps the logger's work out of the critical section.
    logLine("update window: " + percentText + "% " + detailText);
}

std::string ZELKLauncherUpdate::getButtonText() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return buttonText_;
}

std::string ZELKLauncherUpdate::getPercentText() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return percentText_;
}

std::string ZELKLauncherUpdate::getDetailText() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return detailText_;
}

// --- release notice --------------------------------------------------------

ZELKLauncherUpdateNotice::ZELKLauncherUpdateNotice(std::string text1, std::string text2, std::string text3,
                                                   std::string text4, std::string title, std::string contents)
    : texts_{std::move(text1), std::move(text2), std::move(text3),
             std::move(text4), std::move(title), std::move(contents)} {}

void ZELKLauncherUpdateNotice::setConfirmCallback(std::function<void()> callback) {
    std::lock_guard<std::mutex> lock(mutex_);
    confirm_ = std::move(callback);
}

bool ZELKLauncherUpdateNotice::clickConfirm() {
    std::function<void()> action;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Copying the callback under the lock means a concurrent setConfirmCallback cannot replace
        // it while it runs.
        action = confirm_;
    }
    // texts_[1] is the button label in the order given by the constructor. texts_ is const, so it
    // is read without the lock.
    logLine("update notice: \"" + texts_[1] + "\" pressed");
    return run(action);
}

// Returns a copy without locking, which is possible because texts_ never changes after
// construction.
std::vector<std::string> ZELKLauncherUpdateNotice::getTexts() const { return texts_; }

// --- main window -----------------------------------------------------------

ZELKLauncher::ZELKLauncher(std::string gameName, std::string fileUpdateText)
    : gameName_(std::move(gameName)), fileUpdateText_(std::move(fileUpdateText)) {}

bool ZELKLauncher::isShown() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return shown_;
}

void ZELKLauncher::markShown() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only the first call logs, shows the window and ends the updater; every later call
        // returns here.
        if (shown_) return;
        shown_ = true;
    }
    logLine("main window shown: " + gameName_);
    // Asks the platform to show the Launcher window type.
    Core::LauncherPlatform::showWindow(Platform::LauncherWindowType::Launcher);
    // The updater of this install waits for this window; twice, as a second
    // one may have been started meanwhile.
    for (int i = 0; i < 2; ++i) {
        // Each pass builds the path from the current directory joined with the updater executable
        // name, and ends the process running from that path.
        Platform::ProcessorUtil::terminateProcessAt(std::filesystem::path(Core::LauncherPlatform::getCurrentPath()) /
                                                   Core::LauncherConstants::updaterExeName);
    }
}

void ZELKLauncher::addBanner(Banner banner) {
    std::lock_guard<std::mutex> lock(mutex_);
    banners_.push_back(std::move(banner));
}

void ZELKLauncher::setStartButtonCallback(std::function<void()> callback) {
    std::lock_guard<std::mutex> lock(mutex_);
    start_ = std::move(callback);
}

void ZELKLauncher::setFileUpdateCallback(std::function<void()> callback) {
    std::lock_guard<std::mutex> lock(mutex_);
    fileUpdate_ = std::move(callback);
}

void ZELKLauncher::setStartEnabledObserver(std::function<void()> observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    startEnabledObserver_ = std::move(observer);
}

void ZELKLauncher::setTextObserver(std::function<void(const std::string&, const std::string&)> observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    textObserver_ = std::move(observer);
}

void ZELKLauncher::setDownloadInfoVisible(bool visible) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The shown and no-change checks run together under the lock, so a hidden window keeps the
        // default value.
        if (!shown_ || downloadInfoVisible_ == visible) return;
        downloadInfoVisible_ = visible;
    }
    logLine(std::string("main window: download info visible ") + yesNo(visible));
}

void ZELKLauncher::setStartButtonEnabled(bool enabled) {
    std::function<void()> observer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!shown_ || startButtonEnabled_ == enabled) return;
        startButtonEnabled_ = enabled;
        // The observer is chosen only on the step to enabled while the state is already complete.
        // Together with setStateComplete, this fires the observer once each time both become true,
        // whichever comes last. For example, if complete is already true and enabled goes from
        // false to true, it fires here.
        if (enabled && stateComplete_) observer = startEnabledObserver_;
    }
    logLine(std::string("main window: start button enabled ") + yesNo(enabled));
    // The observer runs after the lock is released, so it may call clickStartButton.
    if (observer) observer();
}

void ZELKLauncher::setStartButtonText(const std::string& text) {
    std::function<void(const std::string&, const std::string&)> observer;
    std::string state, button;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!shown_ || startButtonText_ == text) return;
        startButtonText_ = text;
        observer = textObserver_;
        // Both texts are captured under the same lock, so the observer gets a pair that matches.
        state = stateText_;
        button = startButtonText_;
    }
    logLine("main window: start button \"" + text + "\"");
    // The observer receives the state first and the button text second, the same order used by
    // setStateText.
    if (observer) observer(state, button);
}

void ZELKLauncher::setStateText(const std::string& text) {
    std::function<void(const std::string&, const std::string&)> observer;
    std::string state, button;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Same guard as setStartButtonText, and a change to either text notifies the same
        // observer.
        if (!shown_ || stateText_ == text) return;
        stateText_ = text;
        observer = textObserver_;
        state = stateText_;
        button = startButtonText_;
    }
    logLine("main window: state \"" + text + "\"");
    if (observer) observer(state, button);
}

void ZELKLauncher::setStateComplete(bool complete) {
    std::function<void()> observer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!shown_ || stateComplete_ == complete) return;
        stateComplete_ = complete;
        // This mirrors setStartButtonEnabled: it fires only when the state becomes complete while
        // the button is already enabled.
        if (complete && startButtonEnabled_) observer = startEnabledObserver_;
    }
    logLine(std::string("main window: state complete ") + yesNo(complete));
    if (observer) observer();
}

void ZELKLauncher::setDownloadProgress(const std::string& percentText, const SizeText& processedSize,
                                       const SizeText& totalSize) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Unlike the other setters, this one does not check shown_, so progress is stored and
        // logged even before markShown. Only a change in the percent text counts, so new sizes
        // with the same percent are not logged.
        if (percentText_ == percentText) return;
        percentText_ = percentText;
    }
    // SizeText is {unit, number}, so .second is printed before .first. For example, {"MB", "12.5"}
    // prints as "12.5 MB".
    logLine("main window: " + percentText + "% (" + processedSize.second + " " + processedSize.first + " of " +
            totalSize.second + " " + totalSize.first + ")");
}

bool ZELKLauncher::clickStartButton() {
    std::function<void()> action;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A disabled start button returns false without running the callback, even when one is
        // set.
        if (!startButtonEnabled_) return false;
        action = start_;
    }
    logLine("main window: start button pressed");
    return run(action);
}

bool ZELKLauncher::clickFileUpdateButton() {
    std::function<void()> action;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The file-update button has no enabled state, so only a missing callback makes it return
        // false.
        action = fileUpdate_;
    }
    logLine("main window: \"" + fileUpdateText_ + "\" pressed");
    return run(action);
}

// gameName_ is const, so no lock is needed.
std::string ZELKLauncher::getGameName() const { return gameName_; }

std::vector<ZELKLauncher::Banner> ZELKLauncher::getBanners() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return banners_;
}

bool ZELKLauncher::isDownloadInfoVisible() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return downloadInfoVisible_;
}

bool ZELKLauncher::isStartButtonEnabled() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return startButtonEnabled_;
}

std::string ZELKLauncher::getStartButtonText() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return startButtonText_;
}

std::string ZELKLauncher::getStateText() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stateText_;
}

bool ZELKLauncher::isStateComplete() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stateComplete_;
}

std::string ZELKLauncher::getPercentText() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return percentText_;
}

// --- install-path page -----------------------------------------------------

ZELKLauncherSelectPath::ZELKLauncherSelectPath(std::string titleText, std::string changeFolderText,
                                               std::string okText, std::string cancelText,
                                               std::string diskLabelFirst, std::string diskLabelSecond,
                                               std::string defaultInstallFolder, std::string installSubPathText,
                                               std::string requiredSizeText, std::string freeSpaceText)
    : texts_{std::move(titleText),      std::move(changeFolderText),   std::move(okText),
             std::move(cancelText),     std::move(diskLabelFirst),     std::move(diskLabelSecond),
             std::move(installSubPathText), std::move(freeSpaceText)},
      defaultInstallFolder_(std::move(defaultInstallFolder)),
      requiredSizeText_(std::move(requiredSizeText)),
      selectedPath_(defaultInstallFolder_) {}

void ZELKLauncherSelectPath::setConfirmCallback(std::function<void()> callback) {
    std::lock_guard<std::mutex> lock(mutex_);
    confirm_ = std::move(callback);
}

void ZELKLauncherSelectPath::setDiskRemainSize(double gigabytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    shownRemainSize_ = gigabytes;
}

void ZELKLauncherSelectPath::setRequiredSizeText(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    requiredSizeText_ = text;
}

double ZELKLauncherSelectPath::getDiskRemainSize() const {
    // Asks the platform about the selected folder's drive on each call. getSelectedPath takes
    // mutex_, so this must not be called while that mutex is already held.
    return Core::LauncherPlatform::getDiskRemainSize(getSelectedPath());
}

std::string ZELKLauncherSelectPath::getSelectedPath() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return selectedPath_;
}

void ZELKLauncherSelectPath::selectPath(const std::string& folder) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Any folder string is accepted as given, including an empty one.
        selectedPath_ = folder;
    }
    logLine("install path: \"" + folder + "\" chosen");
}

bool ZELKLauncherSelectPath::clickConfirm() {
    std::function<void()> action;
    std::string folder;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        action = confirm_;
        // The folder is copied only so the log line names it outside the lock.
        folder = selectedPath_;
    }
    logLine("install path: OK pressed for \"" + folder + "\"");
    return run(action);
}

// The default folder is const, so it is read without locking.
std::string ZELKLauncherSelectPath::getDefaultInstallFolder() const { return defaultInstallFolder_; }

std::string ZELKLauncherSelectPath::getRequiredSizeText() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requiredSizeText_;
}

// --- install-game page -----------------------------------------------------

ZELKLauncherInstallGame::ZELKLauncherInstallGame(std::string title, std::string text)
    : title_(std::move(title)), text_(std::move(text)) {}

void ZELKLauncherInstallGame::setConfirmCallback(std::function<void()> callback) {
    std::lock_guard<std::mutex> lock(mutex_);
    confirm_ = std::move(callback);
}

bool ZELKLauncherInstallGame::clickConfirm() {
    std::function<void()> action;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        action = confirm_;
    }
    // The log names the page title; the callback decides what confirming does.
    logLine("install game: \"" + title_ + "\" confirmed");
    return run(action);
}

// --- error pop-up ----------------------------------------------------------

ZELKLauncherErrorPopup::ZELKLauncherErrorPopup(std::string text, std::string closeLabel,
                                               Platform::LauncherWindowType windowType, bool tall)
    : text_(std::move(text)), closeLabel_(std::move(closeLabel)), windowType_(windowType), tall_(tall) {}

// There is no callback. The close button closes the window type given at construction directly
// through the platform.
void ZELKLauncherErrorPopup::clickClose() {
    logLine("error pop-up: \"" + closeLabel_ + "\" pressed");
    Core::LauncherPlatform::closeWindow(windowType_);
}

}  // namespace ZELK::UI
