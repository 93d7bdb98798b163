/*
 * Implements the window models behind the launcher's screens: each derives from a screen's view
 * model, names its page, shows, closes and minimizes its platform window, and turns presses into
 * stored callbacks or platform calls. Callbacks are replaced under a mutex and copied out before
 * they run, so a press never runs inside the lock. The main screen, the install confirmation and a
 * Launcher-window error popup also request, on each show, a background ending of this install's
 * updater; waitForUpdaterEnding lets a caller wait for it. The install-path model reaches the
 * folder chooser, disk space and error box only through a SelectPathSystem table of functions.
 */
#include "ui/launcher_window_models.h"

#include "core/constants.h"
#include "core/launcher_logger.h"
#include "platform/launcher_commandline_manager.h"
#include "platform/launcher_platform.h"
#include "platform/process_util.h"
#include "platform/window_manager.h"

#include <condition_variable>
#include <exception>
#include <filesystem>
#include <thread>

namespace ZELK::UI {

using Core::LauncherPlatform;
using Platform::LauncherWindowType;

namespace {

// Prefix of the updater's page folder under resources; both updater pages, the progress page and
// the notice, are built on it.
constexpr const char* kUpdaterPages = "updater_2023.01.04.001/";

// Ends the updater of this install twice: a second one may have started
// meanwhile, and a call that finds none does nothing. Only the copy run from
// this program's folder is ended, never another install's (or test's).
void endUpdaterTwice() {
    const std::filesystem::path updater =
        std::filesystem::path(LauncherPlatform::getCurrentPath()) / Core::LauncherConstants::updaterExeName;
    for (int i = 0; i < 2; ++i) Platform::ProcessorUtil::terminateProcessAt(updater);
}

// Ending a process may take seconds (SIGTERM, a wait, SIGKILL, a wait), and
// show() runs on the thread that reports page loads: the ending runs on a
// thread of its own. One runs at a time; a request made meanwhile runs
// again once it is done, so an updater started in between is ended too.
struct UpdaterEnding {
    std::mutex mutex;  // guards the two below
    std::condition_variable idle;
    // True from the moment a caller claims the ending until the worker finds no repeat request;
    // waitForUpdaterEnding waits for it to turn false.
    bool running = false;
    // Set by a caller that finds the worker busy; the worker clears it and makes one more pass, so
    // any number of such calls during one pass add only one pass.
    bool again = false;
};

// Every caller reaches the same object, created on first use; the worker thread captures a raw
// pointer to it.
UpdaterEnding& updaterEnding() {
    static UpdaterEnding* const ending = new UpdaterEnding;  // kept to the end: the thread may outlive statics
    return *ending;
}

// Example: three calls while a pass runs. The first started the worker, and the next two only set
// again. When the pass ends, the worker sees again, clears it and makes exactly one more pass,
// then marks itself idle.
void endUpdaterInBackground() {
    UpdaterEnding* const ending = &updaterEnding();
    {
        std::lock_guard<std::mutex> lock(ending->mutex);
        if (ending->running) {
            ending->again = true;
            return;
        }
        // Claimed under the lock before the thread starts, so two simultaneous callers cannot both
        // start a worker.
        ending->running = true;
    }
    // Detached: no caller joins it, and the only way to learn that it has finished is
    // waitForUpdaterEnding.
    std::thread([ending] {
        for (;;) {
            // Caught here because an exception leaving a thread's function ends the program;
            // either way, the loop goes on to check for a repeat request.
            try {
                endUpdaterTwice();
            } catch (const std::exception& e) {
                Core::Singleton<Core::LauncherLogger>::getInstance().print(1, "the updater was not ended: %s",
                                                                           e.what());
            }
            // The lock is taken only after a pass, so new requests can register while processes
            // are being ended.
            std::lock_guard<std::mutex> lock(ending->mutex);
            if (!ending->again) {
                ending->running = false;
                // Wakes every waiter in waitForUpdaterEnding; running is already false under the
                // same lock, so their predicate holds.
                ending->idle.notify_all();
                return;
            }
            ending->again = false;
        }
    }).detach();
}

// Copies the function under the lock and returns the copy, so the caller runs it after the lock is
// released; a callback that sets a new callback would otherwise lock the same non-recursive
// std::mutex twice.
std::function<void()> copyUnder(std::mutex& mutex, const std::function<void()>& callback) {
    std::lock_guard<std::mutex> lock(mutex);
    return callback;
}

}  // namespace

// Returns true at once when no worker runs, true when the worker goes idle within limit, and false
// when the limit passes first; the predicate absorbs spurious wakeups.
bool waitForUpdaterEnding(std::chrono::milliseconds limit) {
    UpdaterEnding& ending = updaterEnding();
    std::unique_lock<std::mutex> lock(ending.mutex);
    return ending.idle.wait_for(lock, limit, [&] { return !ending.running; });
}

// Read from the command-line manager singleton on each call; the install-path model reads it once
// at construction and keeps it.
std::string launcherUiLanguage() {
    return Core::Singleton<Core::LauncherCommandlineManager>::getInstance().getLanguage();
}

// Example: page "html/player_patcher" with language "ar" gives the program folder followed by
// /resources/html/player_patcher_ar; any other language leaves the page name as it is.
std::string launcherPagePath(const std::string& page, const std::string& uiLanguage) {
    std::string path = LauncherPlatform::getCurrentPath() + "/resources/" + page;
    if (uiLanguage == "ar") path += "_ar";
    return path;
}

// ---- update ----

ZELKLauncherUpdate::ZELKLauncherUpdate(std::string buttonText) : ZELKLauncherUpdateViewModel(std::move(buttonText)) {}

// shown is set before the window is asked to appear, so progress reported during that call is
// already applied.
void ZELKLauncherUpdate::show() {
    shown.store(true);
    LauncherPlatform::showWindow(LauncherWindowType::Updater);
}

std::string ZELKLauncherUpdate::getPagePath() {
    return launcherPagePath(std::string(kUpdaterPages) + "html/player", launcherUiLanguage());
}

void ZELKLauncherUpdate::updateProgress(const std::string& percentText, const std::string& stateText) {
    // Reports made before the first show are dropped, not queued: the variables keep their
    // starting values until a report arrives after show.
    if (!shown.load()) return;
    getProgress()->setValue(percentText);
    getStateText()->setValue(stateText);
}

void ZELKLauncherUpdate::onClose() { LauncherPlatform::closeWindow(LauncherWindowType::Updater); }
void ZELKLauncherUpdate::onMinimize() { LauncherPlatform::minimizeWindow(LauncherWindowType::Updater); }

// ---- release notice ----

ZELKLauncherUpdateNotice::ZELKLauncherUpdateNotice(std::string closeButtonText, std::string confirmButtonText,
                                                   std::string heading, std::string message, std::string noticeTitle,
                                                   std::string noticeContents)
    : ZELKLauncherUpdateNoticeViewModel(std::move(closeButtonText), std::move(confirmButtonText), std::move(heading),
                                        std::move(message), std::move(noticeTitle), std::move(noticeContents)) {}

// Shows the same Updater window type as the progress model, but keeps no shown flag.
void ZELKLauncherUpdateNotice::show() { LauncherPlatform::showWindow(LauncherWindowType::Updater); }

std::string ZELKLauncherUpdateNotice::getPagePath() {
    return launcherPagePath(std::string(kUpdaterPages) + "html/player_notice", launcherUiLanguage());
}

// Replaces any earlier callback; the lock pairs with the copy taken in onConfirm.
void ZELKLauncherUpdateNotice::setConfirmCallback(std::function<void()> callback) {
    std::lock_guard<std::mutex> lock(callbackMutex_);
    confirmCallback = std::move(callback);
}

void ZELKLauncherUpdateNotice::onClose() { LauncherPlatform::closeWindow(LauncherWindowType::Updater); }
void ZELKLauncherUpdateNotice::onMinimize() { LauncherPlatform::minimizeWindow(LauncherWindowType::Updater); }

void ZELKLauncherUpdateNotice::onConfirm() {
    // With no callback set, the copy is empty and the press does nothing.
    if (auto callback = copyUnder(callbackMutex_, confirmCallback)) callback();
}

// ---- main window ----

ZELKLauncher::ZELKLauncher(std::string title, std::string fileUpdateText)
    : ZELKLauncherViewModel(std::move(title), std::move(fileUpdateText)) {}

void ZELKLauncher::show() {
    // exchange returns the previous value, so only the first call shows the window, while every
    // call, the first included, requests the updater ending again.
    if (!shown.exchange(true)) LauncherPlatform::showWindow(LauncherWindowType::Launcher);
    endUpdaterInBackground();
}

std::string ZELKLauncher::getPagePath() { return launcherPagePath("html/player_patcher", launcherUiLanguage()); }

bool ZELKLauncher::hasNoBanners() {
    std::lock_guard<std::mutex> lock(mutex_);
    return banners.empty();
}

void ZELKLauncher::addBanner(std::string imageAddress, std::string link) {
    std::lock_guard<std::mutex> lock(mutex_);
    banners.emplace_back(std::move(imageAddress), std::move(link));
}

// Returns a copy, so the caller can iterate while another thread adds banners.
std::vector<ZELKLauncher::Banner> ZELKLauncher::getBanners() {
    std::lock_guard<std::mutex> lock(mutex_);
    return banners;
}

void ZELKLauncher::setStartButtonCallback(std::function<void()> callback) {
    std::lock_guard<std::mutex> lock(mutex_);
    startButtonCallback = std::move(callback);
}

void ZELKLauncher::setFileUpdateCallback(std::function<void()> callback) {
    std::lock_guard<std::mutex> lock(mutex_);
    fileUpdateCallback = std::move(callback);
}

namespace {

// The setters' one pattern: nothing before the first show or when the value
// is the one last applied; else the variable is set (which notifies).
template <typename T>
void applyChange(bool shown, T& last, const T& value, const std::shared_ptr<Core::ObservableVariable<T>>& variable) {
    // Before the first show, neither the variable nor last changes. Example: if the last applied
    // text is "B", setStateText("A") sets the variable and records "A", and a second
    // setStateText("A") returns without notifying.
    if (!shown || value == last) return;
    variable->setValue(value);
    last = value;
}

}  // namespace

void ZELKLauncher::setStartButtonText(const std::string& text) {
    applyChange(shown.load(), lastStartButtonText, text, getStartButtonText());
}

void ZELKLauncher::setStartButtonEnabled(bool enabled) {
    applyChange(shown.load(), lastStartButtonEnabled, enabled, getStartButtonEnabled());
}

void ZELKLauncher::setStateText(const std::string& text) {
    applyChange(shown.load(), lastStateText, text, ZELKLauncherViewModel::getStateText());
}

void ZELKLauncher::setStateComplete(bool complete) {
    applyChange(shown.load(), lastStateComplete, complete, getStateComplete());
}

void ZELKLauncher::setDownloadInfoVisible(bool visible) {
    applyChange(shown.load(), lastDownloadInfoVisible, visible, getDownloadInfoVisible());
}

void ZELKLauncher::setDownloadProgress(const std::string& percentText, const SizeText& processed,
                                       const SizeText& total) {
    // As in applyChange, nothing is set or remembered before the first show.
    if (!shown.load()) return;
    // The sizes go first: whoever reads them on a change of the percent
    // reads the sizes of the same refresh. Units alone never cause an update.
    if (processed.second != lastProcessed || total.second != lastTotal) {
        // One setValue carries both lines, and the remembered sizes are updated only after it.
        getDownloadTexts()->setValue(DownloadTexts{processed.second, processed.first, total.second, total.first});
        lastProcessed = processed.second;
        lastTotal = total.second;
    }
    // Example: a refresh with unchanged sizes and a new percent sets only the progress variable;
    // one with new sizes and the same percent sets only the download texts.
    if (percentText != lastProgress) {
        getProgress()->setValue(percentText);
        lastProgress = percentText;
    }
}

// The same copy-under-lock as copyUnder, but on mutex_, which also guards the banners, so a
// running callback can call addBanner or a setter without locking mutex_ twice.
std::function<void()> ZELKLauncher::callbackCopy(const std::function<void()>& which) {
    std::lock_guard<std::mutex> lock(mutex_);
    return which;
}

void ZELKLauncher::onClose() { LauncherPlatform::closeWindow(LauncherWindowType::Launcher); }
void ZELKLauncher::onMinimize() { LauncherPlatform::minimizeWindow(LauncherWindowType::Launcher); }

void ZELKLauncher::onStart() {
    // An unset callback copies as empty, and the press is ignored.
    if (auto callback = callbackCopy(startButtonCallback)) callback();
}

void ZELKLauncher::onFileUpdate() {
    if (auto callback = callbackCopy(fileUpdateCallback)) callback();
}

// ---- install path ----

SelectPathSystem SelectPathSystem::platform() {
    // Each field of the table is a lambda over a LauncherPlatform call; the model calls only the
    // table, so it can be built with a different one.
    SelectPathSystem system;
    system.chooseFolder = [](const std::string& start) { return LauncherPlatform::getSelectedDirectory(start); };
    system.freeGigabytes = [](const std::string& folder) { return LauncherPlatform::getDiskRemainSize(folder); };
    system.showError = [](const std::string& message) {
        const Platform::MessageBoxTexts box{"Quillmere Launcher", message, Platform::MessageBoxIcon::Error};
        if (Platform::showMessageBox(LauncherWindowType::Launcher, box)) return;
        // Headless: nobody sees a box, so the refusal goes to the log.
        Core::Singleton<Core::LauncherLogger>::getInstance().printText(1, "[SelectPath] " + message);
    };
    return system;
}

InstallFolderCheck checkInstallFolder(const std::string& folder) {
    // Example: "" is Empty, "C:/a#b" and "C:/a;b" are ForbiddenCharacter, and "C:/games" is
    // Usable; nothing else is checked here, not even whether the folder exists.
    if (folder.empty()) return InstallFolderCheck::Empty;
    if (folder.find_first_of("#;") != std::string::npos) return InstallFolderCheck::ForbiddenCharacter;
    return InstallFolderCheck::Usable;
}

std::string remainingSizeText(double gigabytes, const std::string& uiLanguage) {
    const bool french = uiLanguage == "fr";
    // Whole units are truncated, not rounded: 2.7 gives "2GB", 1.0 is not above 1 and gives
    // "1024MB", and 0.5 gives "512MB"; with language "fr" the suffixes are "Go" and "Mo".
    if (gigabytes > 1.0) return std::to_string(static_cast<long long>(gigabytes)) + (french ? "Go" : "GB");
    return std::to_string(static_cast<long long>(gigabytes * 1024)) + (french ? "Mo" : "MB");
}

// The base is built first, so installFolder + "/" + gameFolderName is formed before either string
// is moved into a member; the variable holds the full path while selectedFolder keeps only the
// parent folder.
ZELKLauncherSelectPath::ZELKLauncherSelectPath(std::string selectFolderText, std::string changeFolderText,
                                               std::string okText, std::string cancelText,
                                               std::string requiredSizeLabel, std::string remainingSizeLabel,
                                               std::string installFolder, std::string gameFolderName,
                                               std::string requiredSize, std::string remainingSize,
                                               SelectPathSystem systemCalls)
    : ZELKLauncherSelectPathViewModel(std::move(selectFolderText), std::move(changeFolderText), std::move(okText),
                                      std::move(cancelText), std::move(requiredSizeLabel),
                                      std::move(remainingSizeLabel), installFolder + "/" + gameFolderName,
                                      std::move(requiredSize), std::move(remainingSize)),
      system(std::move(systemCalls)),
      gameFolder(std::move(gameFolderName)),
      uiLanguage(launcherUiLanguage()),
      selectedFolder(std::move(installFolder)) {}

void ZELKLauncherSelectPath::show() {
    // The delay blocks the calling thread for showDelay before the window is asked to appear.
    std::this_thread::sleep_for(showDelay);
    LauncherPlatform::showWindow(LauncherWindowType::Launcher);
}

std::string ZELKLauncherSelectPath::getPagePath() { return launcherPagePath("html/player_popup_1", uiLanguage); }

void ZELKLauncherSelectPath::setConfirmCallback(std::function<void()> callback) {
    std::lock_guard<std::mutex> lock(mutex_);
    confirmCallback = std::move(callback);
}

// Only the stored number changes; the page's free-space text stays as it is until the next
// successful selectFolder.
void ZELKLauncherSelectPath::setDiskRemainSize(double gigabytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    remainingSpace = gigabytes;
}

// Stored for the next successful selectFolder, the only place that pushes it into the
// required-size variable.
void ZELKLauncherSelectPath::setRequiredSizeText(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    requiredSizeText = text;
}

std::string ZELKLauncherSelectPath::getSelectedPath() {
    std::lock_guard<std::mutex> lock(mutex_);
    return selectedFolder;
}

double ZELKLauncherSelectPath::getDiskRemainSize() {
    std::lock_guard<std::mutex> lock(mutex_);
    return remainingSpace;
}

void ZELKLauncherSelectPath::onClose() { LauncherPlatform::closeWindow(LauncherWindowType::Launcher); }
// Cancel does exactly what close does: the Launcher window closes.
void ZELKLauncherSelectPath::onCancel() { LauncherPlatform::closeWindow(LauncherWindowType::Launcher); }
void ZELKLauncherSelectPath::onMinimize() { LauncherPlatform::minimizeWindow(LauncherWindowType::Launcher); }

void ZELKLauncherSelectPath::onConfirm() {
    // The callback checks the space and starts the install: never on the UI
    // thread. The service keeps the model alive while it runs.
    std::thread([this] {
        try {
            // The copy is taken on the new thread, so the callback set when the thread runs, not
            // when the button was pressed, is the one called.
            if (auto callback = copyUnder(mutex_, confirmCallback)) callback();
        } catch (const std::exception& e) {
            // Nothing above this thread could catch it: the program would end.
            Core::Singleton<Core::LauncherLogger>::getInstance().print(1, "[SelectPath] install path action failed: %s",
                                                                       e.what());
        }
    }).detach();
}

// The chooser opens at the folder selected so far, and its answer goes through the same checks as
// any other folder.
void ZELKLauncherSelectPath::onBrowse() { selectFolder(system.chooseFolder(getSelectedPath())); }

// Returns false and changes nothing when the folder is empty or has a forbidden character;
// otherwise it stores the folder and its free space and refreshes all three variables.
bool ZELKLauncherSelectPath::selectFolder(const std::string& chosen) {
    switch (checkInstallFolder(chosen)) {
    case InstallFolderCheck::Empty:
        return false;  // the chooser was cancelled
    case InstallFolderCheck::ForbiddenCharacter:
        system.showError(LauncherPlatform::getString("313"));
        return false;
    case InstallFolderCheck::Usable:
        break;
    }
    // Queried before the lock is taken, so a slow disk query never holds mutex_.
    const double free = system.freeGigabytes(chosen);
    std::string required;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        selectedFolder = chosen;
        remainingSpace = free;
        required = requiredSizeText;
    }
    // Set after the lock is released, so nothing observers run during notification executes under
    // mutex_. Example: chosen "D:/Games", gameFolder "G" and 0.5 free give the install path
    // "D:/Games/G" and the free text "512MB".
    getInstallPath()->setValue(chosen + "/" + gameFolder);
    getFreeSpace()->setValue(remainingSizeText(free, uiLanguage));
    getRequiredSize()->setValue(required);
    return true;
}

// ---- install confirmation ----

ZELKLauncherInstallGame::ZELKLauncherInstallGame(std::string buttonText, std::string message)
    : ZELKLauncherInstallGameViewModel(std::move(buttonText), std::move(message)) {}

// Shows the Launcher window and, on every show, requests the updater ending.
void ZELKLauncherInstallGame::show() {
    LauncherPlatform::showWindow(LauncherWindowType::Launcher);
    endUpdaterInBackground();
}

std::string ZELKLauncherInstallGame::getPagePath() {
    return launcherPagePath("html/player_popup_2", launcherUiLanguage());
}

void ZELKLauncherInstallGame::setConfirmCallback(std::function<void()> callback) {
    std::lock_guard<std::mutex> lock(mutex_);
    confirmCallback = std::move(callback);
}

void ZELKLauncherInstallGame::onClose() { LauncherPlatform::closeWindow(LauncherWindowType::Launcher); }
void ZELKLauncherInstallGame::onMinimize() { LauncherPlatform::minimizeWindow(LauncherWindowType::Launcher); }

void ZELKLauncherInstallGame::onInstall() {
    if (auto callback = copyUnder(mutex_, confirmCallback)) callback();
}

// ---- error pop-up ----

ZELKLauncherErrorPopup::ZELKLauncherErrorPopup(std::string message, std::string buttonText,
                                               LauncherWindowType type, bool tall)
    : ZELKLauncherErrorPopupViewModel(std::move(message), std::move(buttonText), tall), windowType(type) {}

// windowType, fixed at construction, picks the window every operation addresses; only a popup on
// the Launcher window ends the updater, and one on the Updater window leaves it running.
void ZELKLauncherErrorPopup::show() {
    LauncherPlatform::showWindow(windowType);
    if (windowType == LauncherWindowType::Launcher) endUpdaterInBackground();
}

std::string ZELKLauncherErrorPopup::getPagePath() {
    return launcherPagePath("html/player_popup_3", launcherUiLanguage());
}

void ZELKLauncherErrorPopup::onClose() { LauncherPlatform::closeWindow(windowType); }
void ZELKLauncherErrorPopup::onMinimize() { LauncherPlatform::minimizeWindow(windowType); }
// Confirm and close both close the popup's own window.
void ZELKLauncherErrorPopup::onConfirm() { LauncherPlatform::closeWindow(windowType); }

}  // namespace ZELK::UI
