#pragma once

// Stands in for the launcher's window models (the state behind the update,
// notice, main, install-path, install-game and error screens). Headless: each
// model keeps its state, logs what a page would show, and offers the clicks
// of its buttons (click*) so the stand-in user and tests can press them.
// Not emulated: the pages, their layout and localisation.
//
// Thread-safety: every member may be called from any thread; one mutex per
// model guards its state. Button callbacks run outside that lock.

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/window_manager.h"

namespace ZELK::UI {

struct WindowSize {
    unsigned int width = 0;
    unsigned int height = 0;
};

// The update window: progress bar and the line below it.
class ZELKLauncherUpdate {
public:
    explicit ZELKLauncherUpdate(std::string buttonText);

    WindowSize getWindowSize() const { return {628, 478}; }
    bool isShown() const;
    void setShown(bool shown);
    // Publishes both texts when the window is shown.
    void updateProgress(const std::string& percentText, const std::string& detailText);

    std::string getButtonText() const;
    std::string getPercentText() const;
    std::string getDetailText() const;

private:
    mutable std::mutex mutex_;  // guards the members below
    std::string buttonText_;
    bool shown_ = false;
    std::string percentText_;
    std::string detailText_;
};

// The release-notice pop-up. Texts in order: close label, button label,
// headline, sub-headline, notice title, notice contents.
class ZELKLauncherUpdateNotice {
public:
    ZELKLauncherUpdateNotice(std::string text1, std::string text2, std::string text3, std::string text4,
                             std::string title, std::string contents);

    WindowSize getWindowSize() const { return {628, 478}; }
    void setConfirmCallback(std::function<void()> callback);
    // The pop-up's button; false when no action is set.
    bool clickConfirm();

    std::vector<std::string> getTexts() const;

private:
    mutable std::mutex mutex_;  // guards confirm_
    const std::vector<std::string> texts_;
    std::function<void()> confirm_;
};

// The main launcher window.
class ZELKLauncher {
public:
    struct Banner {
        std::string link;
        std::string imageAddress;
    };
    // {unit, number}, e.g. {"MB", "12.5"}.
    using SizeText = std::pair<std::string, std::string>;

    ZELKLauncher(std::string gameName, std::string fileUpdateText);

    WindowSize getWindowSize() const { return {628, 478}; }
    bool isShown() const;
    // The first show reveals window 0 and ends the updater by name twice.
    void markShown();

    void addBanner(Banner banner);
    void setStartButtonCallback(std::function<void()> callback);
    void setFileUpdateCallback(std::function<void()> callback);
    // Act only when the window is shown and the value changed.
    void setDownloadInfoVisible(bool visible);
    void setStartButtonEnabled(bool enabled);
    void setStartButtonText(const std::string& text);
    void setStateText(const std::string& text);
    void setStateComplete(bool complete);
    void setDownloadProgress(const std::string& percentText, const SizeText& processedSize,
                             const SizeText& totalSize);

    // The buttons; false when no action is set (or the start button is off).
    bool clickStartButton();
    bool clickFileUpdateButton();

    std::string getGameName() const;
    std::vector<Banner> getBanners() const;
    bool isDownloadInfoVisible() const;
    bool isStartButtonEnabled() const;
    std::string getStartButtonText() const;
    std::string getStateText() const;
    bool isStateComplete() const;
    std::string getPercentText() const;

    // Called (outside the lock) when the shown window becomes ready to start
    // the game: the start button enabled and the state complete, whichever
    // comes last. While the install runs the same button cancels it, so the
    // headless view presses it only then.
    void setStartEnabledObserver(std::function<void()> observer);
    // Called (outside the lock) with the state text and the start button's
    // text whenever either changes on the shown window.
    void setTextObserver(std::function<void(const std::string& state, const std::string& button)> observer);

private:
    mutable std::mutex mutex_;  // guards the members below
    const std::string gameName_;
    const std::string fileUpdateText_;
    bool shown_ = false;
    std::vector<Banner> banners_;
    std::function<void()> start_;
    std::function<void()> fileUpdate_;
    std::function<void()> startEnabledObserver_;
    std::function<void(const std::string&, const std::string&)> textObserver_;
    bool downloadInfoVisible_ = false;
    bool startButtonEnabled_ = true;  // as the page starts: enabled until told otherwise
    std::string startButtonText_;
    std::string stateText_;
    bool stateComplete_ = false;
    std::string percentText_;
};

// The install-path page.
class ZELKLauncherSelectPath {
public:
    ZELKLauncherSelectPath(std::string titleText, std::string changeFolderText, std::string okText,
                           std::string cancelText, std::string diskLabelFirst, std::string diskLabelSecond,
                           std::string defaultInstallFolder, std::string installSubPathText,
                           std::string requiredSizeText, std::string freeSpaceText);

    WindowSize getWindowSize() const { return {512, 324}; }
    // The page runs the action on a thread of its own.
    void setConfirmCallback(std::function<void()> callback);
    void setDiskRemainSize(double gigabytes);
    void setRequiredSizeText(const std::string& text);
    // Free space of the chosen folder's drive in GiB.
    double getDiskRemainSize() const;
    std::string getSelectedPath() const;

    // The page's folder choice and its OK button.
    void selectPath(const std::string& folder);
    bool clickConfirm();

    std::string getDefaultInstallFolder() const;
    std::string getRequiredSizeText() const;

private:
    mutable std::mutex mutex_;  // guards the members below
    const std::vector<std::string> texts_;
    const std::string defaultInstallFolder_;
    std::string requiredSizeText_;
    std::string selectedPath_;
    double shownRemainSize_ = 0;
    std::function<void()> confirm_;
};

// The install-game page.
class ZELKLauncherInstallGame {
public:
    ZELKLauncherInstallGame(std::string title, std::string text);

    WindowSize getWindowSize() const { return {512, 380}; }
    void setConfirmCallback(std::function<void()> callback);
    bool clickConfirm();

    std::string getTitle() const { return title_; }
    std::string getText() const { return text_; }

private:
    mutable std::mutex mutex_;  // guards confirm_
    const std::string title_;
    const std::string text_;
    std::function<void()> confirm_;
};

// The error pop-up over window `windowType`; `tall` chooses the scrolling
// layout. Its close button closes that window, which ends the program.
class ZELKLauncherErrorPopup {
public:
    ZELKLauncherErrorPopup(std::string text, std::string closeLabel, Platform::LauncherWindowType windowType,
                           bool tall);

    WindowSize getWindowSize() const { return tall_ ? WindowSize{512, 704} : WindowSize{512, 380}; }
    void clickClose();

    const std::string& getText() const { return text_; }
    const std::string& getCloseLabel() const { return closeLabel_; }
    Platform::LauncherWindowType getWindowType() const { return windowType_; }
    bool isTall() const { return tall_; }

private:
    const std::string text_;
    const std::string closeLabel_;
    const Platform::LauncherWindowType windowType_;
    const bool tall_;
};

}  // namespace ZELK::UI
