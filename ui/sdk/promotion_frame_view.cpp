/*
 * Handles the promotion frame's load failures and provides helpers for them. RateLimit lets a call
 * pass only when enough time has gone by on a replaceable millisecond clock; the error page and
 * the frame both use it. The error page sets its frame source, binds close and optional
 * not-show-today buttons, and forwards retry and goback navigations, each to a weakly held refresh
 * delegate. PromotionFrameView records whether the last load failed and swaps itself for an error
 * page on codes -105 and -106. A background wait later closes that page and shows the frame again
 * if the latest load succeeded; stateMutex_ guards the flags and the page.
 */
#include "ui/sdk/promotion_frame_view.h"

#include "core/logger.h"
#include "core/string_util.h"
#include "core/thread_join.h"
#include "core/url.h"
#include "ui/command.h"
#include "ui/javascript_command.h"
#include "ui/sdk/lock_or_false.h"
#include "ui/sdk/scheme_message.h"
#include "ui/ui_language.h"

#include <utility>

namespace ZELK::UI {

// The steady clock never goes back, so intervals measured with it hold across wall-clock changes.
std::int64_t steadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// ---- RateLimit ----

RateLimit::RateLimit(MillisecondClock clock, std::int64_t intervalMs) : clock_(std::move(clock)), interval_(intervalMs) {}

// The first call passes; later ones pass only when more than the interval has gone by since the
// last pass, and a rejected call does not move the mark. With 1000 ms, a pass at 5000 rejects 6000
// and passes 6001.
bool RateLimit::tryPass() {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::int64_t now = clock_();
    if (last_ && now - *last_ <= interval_) return false;
    last_ = now;
    return true;
}

void RateLimit::setClock(MillisecondClock clock) {
    std::lock_guard<std::mutex> lock(mutex_);
    clock_ = std::move(clock);
    // Forgets the last pass, since readings of two clocks cannot be compared; the next call
    // passes.
    last_.reset();
}

// ---- language tags ----

std::string makeLocaleLangTag() {
    // A locale text such as en_US becomes en-US.
    return Core::StringUtil::replaceAll(getUILocaleID().toString(), "_", "-");
}

std::string makeShortLangTag() {
    const Core::LocaleID locale(getUILanguage());
    // Chinese is split by script: exactly hant gives zh-hant and any other script, empty included,
    // gives zh-hans; every other language gives its bare language code.
    if (locale.getLanguage() == "zh") return locale.getScript() == "hant" ? "zh-hant" : "zh-hans";
    return locale.getLanguage();
}

// ---- the error page ----

namespace {

// A command whose run is a function; can-execute always answers true.
class ActionCommand : public ICommand {
public:
    explicit ActionCommand(std::function<void()> action) : action_(std::move(action)) {}
    void excute() override { action_(); }
    bool canExcute() override { return true; }

private:
    std::function<void()> action_;
};

template <typename Action>
void withDelegate(const std::weak_ptr<IWebviewRefreshDelegate>& delegate, const char* where, Action&& action) {
    // Runs the action only while the delegate is still alive, inside Guarded under the given
    // label.
    Guarded(where, [&] {
        if (auto alive = delegate.lock()) action(*alive);
    });
}

}  // namespace

ZELKPromotionErrorPageView::ZELKPromotionErrorPageView(Layout layout,
                                                       std::weak_ptr<IWebviewRefreshDelegate> refreshDelegate,
                                                       MillisecondClock clock)
    : ZELKWebViewUI(layout.pagePath),
      layout_(std::move(layout)),
      refreshDelegate_(std::move(refreshDelegate)),
      notShowTodayLimit_(std::move(clock), 1000) {
    // The commands outlive no view: they are bound weakly and reach the view
    // only while a click is delivered, which the view's lifetime bounds.
    closeCommand_ = std::make_shared<ActionCommand>([this] { runClose(); });
    notShowTodayCommand_ = std::make_shared<ActionCommand>([this] { runNotShowToday(); });
}

void ZELKPromotionErrorPageView::runClose() {
    close();
    withDelegate(refreshDelegate_, "ZELKPromotionErrorPageView close",
                 [](IWebviewRefreshDelegate& view) { view.onClose(); });
}

void ZELKPromotionErrorPageView::runNotShowToday() {
    // Rate limited so a double click closes once and notifies the delegate once.
    if (!notShowTodayLimit_.tryPass()) return;
    close();
    withDelegate(refreshDelegate_, "ZELKPromotionErrorPageView not-show-today",
                 [](IWebviewRefreshDelegate& view) { view.onNotShowToday(); });
}

void ZELKPromotionErrorPageView::onLoadStartWebViewUI() {
    setElementProperty(make_javascriptXPathElement(layout_.frameXPath), layout_.frameSource, "src");
    bindCommand(closeCommand_, make_javascriptXPathElement(layout_.closeButtonXPath), {});
    // The not-show-today button is bound only when the layout names one.
    if (!layout_.notShowTodayXPath.empty())
        bindCommand(notShowTodayCommand_, make_javascriptXPathElement(layout_.notShowTodayXPath), {});
}

bool ZELKPromotionErrorPageView::onSchemeProcess(const std::string& url) {
    // Only the scheme is checked here; the host must then be retry, case ignored, or the
    // navigation is left unanswered.
    const SchemeMessage retry(url, SchemeRule{"zelkpromotion", LetterCase::Ignore, "", LetterCase::Ignore,
                                              LetterCase::Ignore});
    if (retry.accepted()) {
        if (!sameText(retry.url().getHost(), "retry", LetterCase::Ignore)) return false;
        withDelegate(refreshDelegate_, "ZELKPromotionErrorPageView retry",
                     [](IWebviewRefreshDelegate& view) { view.refresh(); });
        return true;
    }
    // Any other navigation matching the app rule is answered, but only the goback button reaches
    // the delegate.
    const SchemeMessage app(url, SchemeRule::appAnyCase());
    if (!app.accepted()) return false;
    if (app.isButton("goback"))
        withDelegate(refreshDelegate_, "ZELKPromotionErrorPageView goback",
                     [](IWebviewRefreshDelegate& view) { view.onGoBack(); });
    return true;
}

// ---- the promotion frame ----

PromotionFrameView::~PromotionFrameView() { stopRecoveryWait(); }

// The limiter gets its copy and forgets its last pass; the frame's own clock is swapped under
// clockMutex_.
void PromotionFrameView::setClock(MillisecondClock clock) {
    refreshLimit_.setClock(clock);
    std::lock_guard<std::mutex> lock(clockMutex_);
    clock_ = std::move(clock);
}

MillisecondClock PromotionFrameView::clock() const {
    std::lock_guard<std::mutex> lock(clockMutex_);
    return clock_;
}

bool PromotionFrameView::isLoadFailed() const {
    std::lock_guard<std::mutex> lock(stateMutex_);
    return loadFailed_;
}

std::shared_ptr<ZELKPromotionErrorPageView> PromotionFrameView::currentErrorPage() const {
    std::lock_guard<std::mutex> lock(stateMutex_);
    return errorPage_;
}

std::weak_ptr<IWebviewRefreshDelegate> PromotionFrameView::delegateHandle() {
    std::weak_ptr<ZELKWebViewUI> self = weak_from_this();
    if (auto alive = self.lock())
        return std::shared_ptr<IWebviewRefreshDelegate>(alive, static_cast<PromotionFrameView*>(alive.get()));
    return {};
}

void PromotionFrameView::refresh() {
    // Rate limited; an empty script is not sent.
    if (!refreshLimit_.tryPass()) return;
    const std::string script = refreshScript();
    if (!script.empty()) callScript(script);
}

void PromotionFrameView::onLoadStart() {
    if (!hasModel()) return;
    std::lock_guard<std::mutex> lock(stateMutex_);
    // A new load clears the failure, which later lets the recovery wait restore the frame.
    loadFailed_ = false;
}

void PromotionFrameView::onLoadError(int errorCode) {
    if (!hasModel()) return;
    onLoadErrorWithModel(errorCode);
    // Code -3 is passed to the model but neither marks the load failed nor raises a page.
    if (errorCode == -3) return;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        loadFailed_ = true;
        // Every other code marks the load failed, but only -105 and -106 raise the page, and only
        // when none is shown or being made; raising_ makes a second error arriving meanwhile
        // return here.
        if ((errorCode != -105 && errorCode != -106) || errorPage_ || raising_) return;
        raising_ = true;
    }
    // Made outside the lock: the page maker writes pages and builds a view.
    std::shared_ptr<ZELKPromotionErrorPageView> raised;
    // If the maker gives nothing, errorPage_ stays empty and raising_ is cleared, so a later error
    // tries again.
    Guarded("PromotionFrameView error page", [&] { raised = makeErrorPage(); });
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        errorPage_ = raised;
        raising_ = false;
    }
    if (!raised) return;
    Core::Logger::Log("PromotionFrameView: load error " + std::to_string(errorCode) + ", error page shown");
    // The page is shown before the frame closes.
    raised->show();
    close();
}

void PromotionFrameView::stopRecoveryWait() {
    // threadMutex_ keeps a stop and a restart from handling the thread at once; the flag is set
    // under stateMutex_ so the waiter's predicate sees it when notified.
    std::lock_guard<std::mutex> threadLock(threadMutex_);
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        recoveryStop_ = true;
    }
    recoveryCondition_.notify_all();
    Core::joinUnlessSelf(recoveryThread_);
}

void PromotionFrameView::restartRecoveryWait() {
    stopRecoveryWait();
    std::lock_guard<std::mutex> threadLock(threadMutex_);
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        recoveryStop_ = false;
    }
    // The stop flag is cleared before the thread starts, so the new wait is not ended at once by
    // the previous stop.
    recoveryThread_ = std::thread([this] { recoveryWait(); });
}

void PromotionFrameView::recoveryWait() {
    {
        std::unique_lock<std::mutex> lock(stateMutex_);
        // Ends early when stopped; otherwise gives up after kRecoveryWait.
        recoveryCondition_.wait_for(lock, kRecoveryWait, [this] { return recoveryStop_; });
        if (recoveryStop_) return;
    }
    // The lock is released before restoring because leaveErrorPage takes stateMutex_ again.
    restoreFromErrorPage();
}

bool PromotionFrameView::restoreFromErrorPage() {
    // The page is closed outside the lock, and only when one was actually taken.
    const std::shared_ptr<ZELKPromotionErrorPageView> restored = leaveErrorPage(true);
    if (!restored) return false;
    Core::Logger::Log("PromotionFrameView: load recovered, error page closed");
    Guarded("PromotionFrameView recovery", [&] { restored->close(); });
    return true;
}

std::shared_ptr<ZELKPromotionErrorPageView> PromotionFrameView::leaveErrorPage(bool onlyAfterGoodLoad) {
    // The screen is shown under the lock: an error decides to raise its page
    // only after this show, so its close of the screen comes after it too.
    std::lock_guard<std::mutex> lock(stateMutex_);
    // Nothing happens without a page, or, when a good load is required, while the latest load
    // failed; the exchange empties the slot so a second caller gets null.
    if ((onlyAfterGoodLoad && loadFailed_) || !errorPage_) return nullptr;
    Guarded("PromotionFrameView return from the error page", [&] { show(); });
    return std::exchange(errorPage_, nullptr);
}

}  // namespace ZELK::UI
