#pragma once

// The window models of the launcher's six screens: the UI core's view models
// completed with what each button does, the page each screen loads, its
// window size, and what showing it means for the host window. The services
// make and hold them; the views (launcher_views.h) hold them weakly.
//
// Threads: the services set values from their workers and timer; show runs
// on the thread that reports a finished page load; commands on the UI
// thread. Flags read across these threads are atomic; the install-path
// model's fields are under its mutex.

#include "platform/window_manager.h"
#include "ui/launcher_view_models.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace ZELK::UI {

struct WindowSize {
    unsigned int width = 0;
    unsigned int height = 0;
};

// The page path of a launcher page: the program's folder + "/resources/" +
// `page`, with "_ar" appended when the UI language is exactly "ar".
std::string launcherPagePath(const std::string& page, const std::string& uiLanguage);
// The UI language of the process (the command-line manager's).
std::string launcherUiLanguage();

// Waits until no ending of this install's updater (which the launcher's
// screens start on a thread of its own) runs, or `limit` passed; true when
// none runs.
bool waitForUpdaterEnding(std::chrono::milliseconds limit);

// The updater's progress screen.
class ZELKLauncherUpdate : public ZELKLauncherUpdateViewModel {
public:
    explicit ZELKLauncherUpdate(std::string buttonText);

    // Sets the shown flag and reveals the updater's window (1025).
    void show();
    void onViewLoaded() override { show(); }
    std::string getPagePath() override;
    WindowSize getWindowSize() const { return {628, 478}; }
    bool isShown() const { return shown.load(); }
    // Both texts reach the page once the screen is shown; before, nothing.
    void updateProgress(const std::string& percentText, const std::string& stateText);

    void onClose() override;
    void onMinimize() override;
    bool canClose() override { return true; }
    bool canMinimize() override { return true; }

private:
    std::atomic<bool> shown{false};
};

// The release notice before a launcher update.
class ZELKLauncherUpdateNotice : public ZELKLauncherUpdateNoticeViewModel {
public:
    // Texts: close label, confirm label, heading, message, notice title,
    // notice contents (server-trusted HTML).
    ZELKLauncherUpdateNotice(std::string closeButtonText, std::string confirmButtonText, std::string heading,
                             std::string message, std::string noticeTitle, std::string noticeContents);

    void show();
    void onViewLoaded() override { show(); }
    std::string getPagePath() override;
    WindowSize getWindowSize() const { return {628, 478}; }
    void setConfirmCallback(std::function<void()> callback);

    void onClose() override;
    void onMinimize() override;
    // Runs the confirm callback; nothing when none is set.
    void onConfirm() override;
    bool canClose() override { return true; }
    bool canMinimize() override { return true; }
    bool canConfirm() override { return true; }

private:
    std::mutex callbackMutex_;  // guards confirmCallback
    std::function<void()> confirmCallback;
};

// The launcher's main window. Setters act only once the window has been
// shown, and only on a change from the value they last applied.
class ZELKLauncher : public ZELKLauncherViewModel {
public:
    // (unit, amount), e.g. {"MB", "12.5"}.
    using SizeText = std::pair<std::string, std::string>;

    ZELKLauncher(std::string title, std::string fileUpdateText);

    // The first call reveals window 0 (1025); every call ends the updater of
    // this install twice, on a thread of its own (show returns at once).
    void show();
    void onViewLoaded() override { show(); }
    std::string getPagePath() override;
    WindowSize getWindowSize() const { return {628, 478}; }
    bool isShown() const { return shown.load(); }

    bool hasNoBanners() override;
    void addBanner(std::string imageAddress, std::string link) override;
    std::vector<Banner> getBanners() override;

    void setStartButtonCallback(std::function<void()> callback);
    void setFileUpdateCallback(std::function<void()> callback);

    // Called from one thread at a time (the service's progress tick).
    void setStartButtonText(const std::string& text);
    void setStartButtonEnabled(bool enabled);
    void setStateText(const std::string& text);
    void setStateComplete(bool complete);
    void setDownloadInfoVisible(bool visible);
    void setDownloadProgress(const std::string& percentText, const SizeText& processed, const SizeText& total);

    void onClose() override;
    void onMinimize() override;
    void onStart() override;
    void onFileUpdate() override;
    bool canClose() override { return true; }
    bool canMinimize() override { return true; }
    bool canStart() override { return true; }
    bool canFileUpdate() override { return true; }

private:
    std::function<void()> callbackCopy(const std::function<void()>& which);

    std::atomic<bool> shown{false};
    std::mutex mutex_;  // guards banners and the two callbacks
    std::vector<Banner> banners;
    std::function<void()> startButtonCallback;
    std::function<void()> fileUpdateCallback;

    // The last values applied; the progress tick's thread only.
    std::string lastProgress;
    std::string lastStateText;
    std::string lastStartButtonText;
    bool lastStartButtonEnabled = false;
    std::string lastProcessed;
    std::string lastTotal;
    bool lastDownloadInfoVisible = true;
    bool lastStateComplete = false;
};

// What the install-path model asks of the system; the defaults use the
// platform (folder chooser, free space, an error message for the user).
struct SelectPathSystem {
    std::function<std::string(const std::string& startFolder)> chooseFolder;
    std::function<double(const std::string& folder)> freeGigabytes;
    std::function<void(const std::string& message)> showError;

    static SelectPathSystem platform();
};

// Why a chosen folder is refused; Usable when it is not.
enum class InstallFolderCheck { Usable, Empty, ForbiddenCharacter };
InstallFolderCheck checkInstallFolder(const std::string& folder);
// Free space as the page shows it: whole gigabytes above 1.0 ("234GB"), else
// whole megabytes ("1024MB"); "Go"/"Mo" for the language "fr".
std::string remainingSizeText(double gigabytes, const std::string& uiLanguage);

// The install-path page.
class ZELKLauncherSelectPath : public ZELKLauncherSelectPathViewModel {
public:
    ZELKLauncherSelectPath(std::string selectFolderText, std::string changeFolderText, std::string okText,
                           std::string cancelText, std::string requiredSizeLabel, std::string remainingSizeLabel,
                           std::string installFolder, std::string gameFolder, std::string requiredSizeText,
                           std::string remainingSizeText, SelectPathSystem system = SelectPathSystem::platform());

    // Waits one second, then reveals window 0 (1025).
    void show();
    void onViewLoaded() override { show(); }
    std::string getPagePath() override;
    WindowSize getWindowSize() const { return {512, 324}; }

    void setConfirmCallback(std::function<void()> callback);
    void setDiskRemainSize(double gigabytes);
    void setRequiredSizeText(const std::string& text);
    std::string getSelectedPath();
    double getDiskRemainSize();

    void onClose() override;
    void onMinimize() override;
    // Runs the confirm callback on a detached thread of its own.
    void onConfirm() override;
    void onCancel() override;
    // The folder change: the chooser, then selectFolder.
    void onBrowse() override;
    // Takes `folder` when it passes the check (else tells the user, unless
    // it is empty): the install path, the free space and both size texts
    // follow it. False when refused.
    bool selectFolder(const std::string& folder);
    bool canClose() override { return true; }
    bool canMinimize() override { return true; }
    bool canConfirm() override { return true; }
    bool canCancel() override { return true; }
    bool canBrowse() override { return true; }

    // Pauses of show; a test shortens it.
    void setShowDelay(std::chrono::milliseconds delay) { showDelay = delay; }

private:
    const SelectPathSystem system;
    const std::string gameFolder;
    const std::string uiLanguage;
    std::chrono::milliseconds showDelay{1000};

    std::mutex mutex_;  // guards the members below
    std::function<void()> confirmCallback;
    std::string selectedFolder;
    std::string requiredSizeText;
    double remainingSpace = 0;
};

// The install confirmation.
class ZELKLauncherInstallGame : public ZELKLauncherInstallGameViewModel {
public:
    ZELKLauncherInstallGame(std::string buttonText, std::string message);

    // Reveals window 0 and ends the updater of this install twice, each time,
    // on a thread of its own.
    void show();
    void onViewLoaded() override { show(); }
    std::string getPagePath() override;
    WindowSize getWindowSize() const { return {512, 380}; }
    void setConfirmCallback(std::function<void()> callback);

    void onClose() override;
    void onMinimize() override;
    // Runs the confirm callback on the calling (UI) thread.
    void onInstall() override;
    bool canClose() override { return true; }
    bool canMinimize() override { return true; }
    bool canInstall() override { return true; }

private:
    std::mutex mutex_;  // guards confirmCallback
    std::function<void()> confirmCallback;
};

// The error pop-up over the window of `windowType`; `tall` chooses the
// scrolling layout. Its buttons but minimise close that window.
class ZELKLauncherErrorPopup : public ZELKLauncherErrorPopupViewModel {
public:
    ZELKLauncherErrorPopup(std::string message, std::string buttonText, Platform::LauncherWindowType windowType,
                           bool tall);

    // Reveals the window; in window 0 also ends the updater of this install
    // twice, on a thread of its own.
    void show();
    void onViewLoaded() override { show(); }
    std::string getPagePath() override;
    WindowSize getWindowSize() { return isLongText() ? WindowSize{512, 704} : WindowSize{512, 380}; }
    Platform::LauncherWindowType getWindowType() const { return windowType; }

    void onClose() override;
    void onMinimize() override;
    void onConfirm() override;
    bool canClose() override { return true; }
    bool canMinimize() override { return true; }
    bool canConfirm() override { return true; }

private:
    const Platform::LauncherWindowType windowType;
};

}  // namespace ZELK::UI
