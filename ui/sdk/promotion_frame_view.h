#pragma once

// The promotion frame screens' shared part: the delegate an error page calls
// back, the error page screen, the rule that raises it on a network error,
// the frame's refresh and the recovery wait that brings the screen back.
//
// Threads: the hooks, refresh and onGoBack run on the engine thread; the
// error page's bound commands (and so onClose and onNotShowToday) on the UI
// thread; the recovery wait on a thread of its own. One mutex (stateMutex_)
// guards loadFailed, the error page and the wait's stop flag; the wait
// decides under it and shows or closes only after releasing it, so a hook
// that joins the wait never waits for a show or close that waits for it.

#include "ui/web_view_ui.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace ZELK::UI {

// Milliseconds of a monotonic clock, in 64 bits.
using MillisecondClock = std::function<std::int64_t()>;
std::int64_t steadyMilliseconds();

// Lets an action through when more than `intervalMs` have passed since the
// last one it let through (the first always passes). Thread-safe.
class RateLimit {
public:
    RateLimit(MillisecondClock clock, std::int64_t intervalMs);
    bool tryPass();
    void setClock(MillisecondClock clock);

private:
    std::mutex mutex_;  // guards clock_ and last_
    MillisecondClock clock_;
    std::int64_t interval_;
    std::optional<std::int64_t> last_;
};

// The language of the error embed pages. Locale: the UI locale text with
// every "_" turned into "-" ("zh-Hant_TW" -> "zh-Hant-TW"). Short: the
// language alone, except "zh", which gives "zh-hant" for the script "hant"
// (byte for byte) and "zh-hans" otherwise. Both throw std::invalid_argument
// for a UI language that LocaleID rejects.
std::string makeLocaleLangTag();
std::string makeShortLangTag();

// What the error page calls back on the screen that made it. Never deleted
// through this interface.
class IWebviewRefreshDelegate {
public:
    virtual void refresh() = 0;
    virtual void onClose() = 0;
    virtual void onGoBack() = 0;
    virtual void onNotShowToday() = 0;

protected:
    ~IWebviewRefreshDelegate() = default;
};

// The screen's page again, with its frame on a local error embed page, a
// retry message and working close and not-show-today elements. Made, shown
// and closed by its promotion screen only; not registered with the UI
// manager.
class ZELKPromotionErrorPageView : public ZELKWebViewUI {
public:
    struct Layout {
        std::string pagePath;
        std::string frameSource;  // relative to the page's folder
        std::string frameXPath;
        std::string closeButtonXPath;
        std::string notShowTodayXPath;  // empty: nothing bound
    };

    ZELKPromotionErrorPageView(Layout layout, std::weak_ptr<IWebviewRefreshDelegate> refreshDelegate,
                               MillisecondClock clock = steadyMilliseconds);

    const Layout& layout() const { return layout_; }

protected:
    void onLoadStartWebViewUI() override;
    // "zelkpromotion://retry" refreshes the screen; a "zelksdk" message with
    // the button "goback" calls onGoBack; letter case is ignored throughout.
    bool onSchemeProcess(const std::string& url) override;

private:
    void runClose();
    void runNotShowToday();

    Layout layout_;
    std::weak_ptr<IWebviewRefreshDelegate> refreshDelegate_;
    RateLimit notShowTodayLimit_;
    std::shared_ptr<ICommand> closeCommand_;
    std::shared_ptr<ICommand> notShowTodayCommand_;
};

// The base of the promotion frame screens. A derived screen supplies the
// model check, its error page and the model's commands; it calls
// stopRecoveryWait() first in its destructor.
class PromotionFrameView : public ZELKWebViewUI, public IWebviewRefreshDelegate {
public:
    static constexpr const char* kRefreshScript =
        "document.getElementById(\"iframe1\").contentDocument.location.reload(true);";
    static constexpr std::chrono::milliseconds kRecoveryWait{2000};

    using ZELKWebViewUI::ZELKWebViewUI;
    ~PromotionFrameView() override;

    // Reloads the frame (refreshScript) at most once a second.
    void refresh() override;

    // For tests: the clock of the refresh and not-show-today limits.
    void setClock(MillisecondClock clock);

    bool isLoadFailed() const;
    std::shared_ptr<ZELKPromotionErrorPageView> currentErrorPage() const;

protected:
    // Whether the model still exists.
    virtual bool hasModel() = 0;
    // Writes the screen's error pages and makes its error page (not shown).
    virtual std::shared_ptr<ZELKPromotionErrorPageView> makeErrorPage() = 0;
    // Run first by every load error while the model is alive, -3 included.
    virtual void onLoadErrorWithModel(int /*errorCode*/) {}
    // The frame-reload script of refresh(); empty: nothing is reloaded.
    virtual std::string refreshScript() const { return kRefreshScript; }

    // The shared steps.
    void onLoadStart() override;
    void onLoadError(int errorCode) override;

    // Stops the running recovery wait and starts a new one.
    void restartRecoveryWait();
    void stopRecoveryWait();
    // When no load failed since the last start and an error page is up:
    // shows the screen and drops the page (both under the state lock), then
    // closes the page. True when it did.
    bool restoreFromErrorPage();

    // When an error page is up (and, with `onlyAfterGoodLoad`, no load
    // failed since the last start): shows the screen and removes the page,
    // both under the state lock, and returns the page for the caller to
    // close; null otherwise.
    std::shared_ptr<ZELKPromotionErrorPageView> leaveErrorPage(bool onlyAfterGoodLoad);

    // The screen as the error page's delegate.
    std::weak_ptr<IWebviewRefreshDelegate> delegateHandle();
    // The page maker's clock.
    MillisecondClock clock() const;

private:
    void recoveryWait();

    mutable std::mutex stateMutex_;  // guards the four below; recoveryCondition_ waits on it
    bool loadFailed_ = false;
    std::shared_ptr<ZELKPromotionErrorPageView> errorPage_;
    bool raising_ = false;  // an error page is being made
    bool recoveryStop_ = false;
    mutable std::mutex clockMutex_;  // guards clock_
    MillisecondClock clock_ = steadyMilliseconds;
    std::condition_variable recoveryCondition_;
    std::mutex threadMutex_;  // serialises restart and stop of recoveryThread_
    std::thread recoveryThread_;
    RateLimit refreshLimit_{steadyMilliseconds, 1000};
};

}  // namespace ZELK::UI
