/*
 * ZELKWebViewUI backs a screen with an IZELKWebView: content set before the first show is stored
 * and loaded by that show, and later loads go straight to the web view. Web-view callbacks arrive
 * through ZELKWebViewDelegateUIProxy, which reaches the view only while it lives, and show and
 * close notices for the UI delegate are posted to the UI manager's thread. Scripts and element
 * reads and writes run as commands on a one-worker script pool, while event listeners wait in
 * pendingCommands until the next navigation completes. closeState_, shared with showSync waiters,
 * counts shows and closed shows, so each waiter returns when its show closes or the view is
 * destroyed.
 */
#include "ui/web_view_ui.h"

#include "core/logger.h"
#include "core/string_util.h"
#include "core/thread_pool.h"
#include "ui/page_localizer.h"
#include "ui/ui_language.h"
#include "ui/ui_library.h"
#include "ui/ui_manager.h"
#include "uiframework/page_overlay.h"

#include <filesystem>
#include <optional>
#include <utility>

namespace ZELK::UI {

// ---- proxy ----

void ZELKWebViewDelegateUIProxy::bindOwner(const std::weak_ptr<ZELKWebViewUI>& owner) {
    std::lock_guard<std::mutex> lock(ownerMutex_);
    // The first binding wins; registerDelegates calls this on every show and load, and the
    // repeated calls change nothing.
    if (ownerBound_) return;
    owner_ = owner;
    ownerBound_ = true;
}

std::shared_ptr<ZELKWebViewUI> ZELKWebViewDelegateUIProxy::target() {
    std::lock_guard<std::mutex> lock(ownerMutex_);
    // Once bound, a destroyed view yields null and every forwarder below does nothing. The unbound
    // branch uses the aliasing constructor with an empty owner: the pointer is non-null but owns
    // nothing.
    if (ownerBound_) return owner_.lock();
    // Not bound yet: the view is alive, since it owns this proxy and only
    // hands it out after binding or from its own thread.
    return std::shared_ptr<ZELKWebViewUI>(std::shared_ptr<ZELKWebViewUI>(), view);
}

void ZELKWebViewDelegateUIProxy::navigationStarting(const IZELKWebView* webView,
                                                    const ZELKWebViewNavigation* navigation) {
    if (auto owner = target()) owner->navigationStarting(webView, navigation);
}

void ZELKWebViewDelegateUIProxy::navigationFailed(const IZELKWebView* webView,
                                                  const ZELKWebViewNavigation* navigation,
                                                  const std::error_code& error) {
    if (auto owner = target()) owner->navigationFailed(webView, navigation, error);
}

void ZELKWebViewDelegateUIProxy::navigationCompleted(const IZELKWebView* webView,
                                                     const ZELKWebViewNavigation* navigation) {
    // The qualified call bypasses virtual dispatch, so the base step that runs the commands queued
    // for OnPageLoaded runs even if a subclass overrides navigationCompleted; subclasses react
    // through onLoadDoneWebViewUI.
    if (auto owner = target()) owner->ZELKWebViewUI::navigationCompleted(webView, navigation);
}

bool ZELKWebViewDelegateUIProxy::navigationSchemeProcess(const IZELKWebView* webView, const std::string& url) {
    auto owner = target();
    // With no live view, false is returned and onSchemeProcess is not called.
    return owner && owner->navigationSchemeProcess(webView, url);
}

void ZELKWebViewDelegateUIProxy::performNativeClose() {
    if (auto owner = target()) owner->performNativeClose();
}

void ZELKWebViewDelegateUIProxy::onShow(const IZELKView* shownView) {
    if (auto owner = target()) owner->onShow(shownView);
}

void ZELKWebViewDelegateUIProxy::onClose(const IZELKView* closedView) {
    if (auto owner = target()) owner->onClose(closedView);
}

// ---- construction ----

namespace {

std::shared_ptr<IZELKWebView> makeWebView() { return createWebViewDefault(); }

}  // namespace

ZELKWebViewUI::ZELKWebViewUI() : ZELKWebViewUI(std::string_view()) {}

ZELKWebViewUI::ZELKWebViewUI(const std::string_view& pagePath) : ZELKWebViewUI(pagePath, RequestList()) {}

// The other constructors delegate here. Each view owns two one-worker pools, so callCommand jobs
// run one at a time in order, and so do immediate script commands. The proxy keeps a raw this, and
// lifeToken_ serves as the owner that weakSelf uses when no shared_ptr owns the view.
ZELKWebViewUI::ZELKWebViewUI(const std::string_view& pagePath, RequestList iframeRequests)
    : webView(makeWebView()),
      commandThreadPool(std::make_shared<Core::ThreadPool>(1)),
      scriptThreadPool(std::make_shared<Core::ThreadPool>(1)),
      delegateProxy(std::make_shared<ZELKWebViewDelegateUIProxy>(this)),
      lifeToken_(std::make_shared<char>(0)) {
    // Content is only stored here; the first show() picks what to load from it.
    stored.pagePath = std::string(pagePath);
    stored.iframeRequests = std::move(iframeRequests);
    uiLocale = Core::LocaleID(getUILanguage());
}

ZELKWebViewUI::ZELKWebViewUI(std::shared_ptr<Core::IHTTPRequest> request) : ZELKWebViewUI(std::string_view()) {
    // A request is checked first in show(), so it wins over any other stored content.
    stored.request = std::move(request);
}

ZELKWebViewUI::~ZELKWebViewUI() {
    Core::Logger::Log("On Destroy ZELKWebViewUI");
    // Weak pointers that weakSelf made from the token expire here, so queued jobs and page
    // listeners no longer reach this view.
    lifeToken_.reset();
    {
        // destroying releases every showSync waiter, including one whose show's close notice will
        // never run. The waiters hold closeState_ themselves, so it outlives the view.
        std::lock_guard<std::mutex> lock(closeState_->mutex);
        closeState_->destroying = true;
    }
    closeState_->closed.notify_all();
}

std::weak_ptr<ZELKWebViewUI> ZELKWebViewUI::weakSelf() {
    // During construction weak_from_this is still empty, so bindings made then fall back to the
    // token.
    std::weak_ptr<ZELKWebViewUI> owner = weak_from_this();
    if (!owner.expired()) return owner;
    return std::shared_ptr<ZELKWebViewUI>(lifeToken_, this);
}

bool ZELKWebViewUI::postToUIThread(std::function<void(ZELKWebViewUI&)> job) {
    auto manager = getUIManager();
    if (!manager) return false;
    // The job holds only a weak self and is skipped if the view is gone by the time it runs. The
    // result is false with no manager, or when post refuses the job.
    return manager->post([self = weakSelf(), work = std::move(job)]() {
        if (auto alive = self.lock()) work(*alive);
    });
}

// ---- view operations ----

void ZELKWebViewUI::registerDelegates() {
    // The proxy is bound only when a shared_ptr owns the view; otherwise target() keeps using its
    // raw pointer.
    if (!weak_from_this().expired()) delegateProxy->bindOwner(weak_from_this());
    // The web view gets only weak pointers to the proxy, and the proxy is held by this view's
    // delegateProxy member.
    webView->setUIDelegate(std::weak_ptr<ZELKViewDelegate>(std::shared_ptr<ZELKViewDelegate>(delegateProxy)));
    webView->setWebViewDelegate(
        std::weak_ptr<ZELKWebViewDelegate>(std::shared_ptr<ZELKWebViewDelegate>(delegateProxy)));
}

void ZELKWebViewUI::show() {
    registerDelegates();
    // Only the first show loads the stored content. shown is set first, so the load calls below go
    // straight to the web view instead of storing the content again.
    if (!contentLoaded.exchange(true)) {
        shown = true;
        StoredContent content;
        {
            std::lock_guard<std::mutex> lock(contentMutex_);
            // A copy is taken because each load clears stored through clearLoadData.
            content = stored;
        }
        // The order of precedence is request, then page with iframes, then local page, then the
        // HTML string, which may be empty. For example, a path "news" with two iframe requests and
        // no request goes to loadIframeRequests.
        if (content.request)
            loadRequest(content.request);
        else if (!content.pagePath.empty() && !content.iframeRequests.empty())
            loadIframeRequests(content.pagePath, content.iframeRequests);
        else if (!content.pagePath.empty())
            loadLocalHTML(content.pagePath);
        else
            loadHTMLString(content.htmlText, content.baseURL);
    }
    {
        std::lock_guard<std::mutex> lock(closeState_->mutex);
        // Every show adds one to shows; showSync and onClose use this count to pair closes with
        // shows.
        ++closeState_->shows;
        shown = true;
    }
    webView->show();
}

void ZELKWebViewUI::showSync() {
    // Only the shared state is read once shown: the view may be destroyed
    // while this waits.
    const std::shared_ptr<CloseState> state = closeState_;
    show();
    std::unique_lock<std::mutex> lock(state->mutex);
    // mine is read after show(), so it counts this call's show. Example: two shows make shows 1
    // and 2; one close records closedShow 2, which releases both the waiter holding 1 and the
    // waiter holding 2.
    const unsigned long mine = state->shows;
    state->closed.wait(lock, [&] { return state->closedShow >= mine || state->destroying; });
}

void ZELKWebViewUI::close() {
    // shown is cleared only by finishClose for the latest show, so a close before any show does
    // nothing.
    if (shown) webView->close();
}

void ZELKWebViewUI::setUIDelegate(std::weak_ptr<ZELKViewDelegate> delegate) {
    std::lock_guard<std::mutex> lock(delegateMutex_);
    // Only a weak reference is kept; the delegate is not kept alive by this view.
    uiDelegate = std::move(delegate);
}

void ZELKWebViewUI::setWindowSize(float width, float height) { webView->setWindowSize(width, height); }

void ZELKWebViewUI::setShowTarget(IZELKView::ShowTarget target) { webView->setShowTarget(target); }

void ZELKWebViewUI::goBack() { webView->goBack(); }
void ZELKWebViewUI::goForward() { webView->goForward(); }
bool ZELKWebViewUI::isCanGoBack() const { return webView->canGoBack(); }
bool ZELKWebViewUI::isCanGoForward() const { return webView->canGoForward(); }
void ZELKWebViewUI::setRequestList(RequestList requests) { webView->setRequestList(std::move(requests)); }

// ---- navigation ----

void ZELKWebViewUI::navigationStarting(const IZELKWebView*, const ZELKWebViewNavigation*) {
    // onLoadStartWebViewUI fires once per load, because each load call and clearLoadData reset the
    // flag; onLoadStart fires on every navigation start.
    if (!loadStartNotified.load()) {
        onLoadStartWebViewUI();
        loadStartNotified = true;
    }
    onLoadStart();
}

void ZELKWebViewUI::navigationFailed(const IZELKWebView*, const ZELKWebViewNavigation*,
                                     const std::error_code& error) {
    onLoadError(error.value());
}

void ZELKWebViewUI::navigationCompleted(const IZELKWebView*, const ZELKWebViewNavigation*) {
    // navigationMutex serialises completions. Pending commands are taken out under pendingMutex_,
    // so commands queued while they run wait for the next completion.
    std::lock_guard<std::mutex> navigation(navigationMutex);
    std::vector<std::shared_ptr<ICommand>> due;
    {
        std::lock_guard<std::mutex> lock(pendingMutex_);
        due.swap(pendingCommands);
    }
    for (const auto& command : due) {
        // Each queued command gets one chance, on the thread that reports the completion; one that
        // cannot execute then is dropped.
        if (command->canExcute()) command->excute();
    }
    onLoadDoneWebViewUI();
}

bool ZELKWebViewUI::navigationSchemeProcess(const IZELKWebView*, const std::string& url) {
    return onSchemeProcess(url);
}

void ZELKWebViewUI::performNativeClose() {
    // The web view is closed before the subclass hears of it through onNativeClose.
    close();
    onNativeClose();
}

// By default no scheme is handled here, and load errors are ignored.
bool ZELKWebViewUI::onSchemeProcess(const std::string&) { return false; }

void ZELKWebViewUI::onLoadError(int) {}

// ---- notices ----

void ZELKWebViewUI::onShow(const IZELKView*) {
    // The delegate is looked up when the job runs and called outside delegateMutex_.
    postToUIThread([](ZELKWebViewUI& view) {
        std::shared_ptr<ZELKViewDelegate> delegate;
        {
            std::lock_guard<std::mutex> lock(view.delegateMutex_);
            delegate = view.uiDelegate.lock();
        }
        if (delegate) delegate->onShow(&view);
    });
}

void ZELKWebViewUI::finishClose(unsigned long closedShow) {
    {
        std::lock_guard<std::mutex> lock(closeState_->mutex);
        // closedShow only moves forward, so a late notice for an earlier show cannot lower it.
        if (closedShow > closeState_->closedShow) closeState_->closedShow = closedShow;
        // Example: a close records shows as 2, then another show makes it 3; finishClose(2) leaves
        // shown true for that later show.
        if (closedShow == closeState_->shows) shown = false;  // else a later show keeps the view shown
    }
    // The notification is sent after the lock is released; waiters recheck their condition under
    // the mutex.
    closeState_->closed.notify_all();
}

void ZELKWebViewUI::onClose(const IZELKView*) {
    unsigned long closedShow;
    {
        std::lock_guard<std::mutex> lock(closeState_->mutex);
        // The count is taken when the notice arrives, so this close covers every show made up to
        // now.
        closedShow = closeState_->shows;
    }
    bool hasDelegate;
    {
        std::lock_guard<std::mutex> lock(delegateMutex_);
        hasDelegate = !uiDelegate.expired();
    }
    // With no delegate there is nothing to post, so waiters are released at once on this thread.
    if (!hasDelegate) return finishClose(closedShow);
    const bool posted = postToUIThread([closedShow](ZELKWebViewUI& view) {
        std::shared_ptr<ZELKViewDelegate> delegate;
        {
            std::lock_guard<std::mutex> lock(view.delegateMutex_);
            delegate = view.uiDelegate.lock();
        }
        try {
            if (delegate) delegate->onClose(&view);
        } catch (...) {
            // waiters are released even when the delegate throws.
            view.finishClose(closedShow);
            throw;  // kept in the job's future, as any job's exception
        }
        view.finishClose(closedShow);
    });
    // The UI thread has stopped: the close ends here, without the notice.
    if (!posted) finishClose(closedShow);
}

// ---- content ----

void ZELKWebViewUI::clearLoadData() {
    {
        std::lock_guard<std::mutex> lock(contentMutex_);
        // This drops every stored field, including an htmlText set by makeHeaderByLanguage.
        stored = StoredContent();
    }
    loadStartNotified = false;
}

void ZELKWebViewUI::storeContent(StoredContent content) {
    // Each stored load replaces all earlier stored content; for example, loadLocalHTML("a") then
    // loadRequest(r) before show leaves only r to load.
    clearLoadData();
    std::lock_guard<std::mutex> lock(contentMutex_);
    stored = std::move(content);
}

void ZELKWebViewUI::handToWebView(const std::function<void(IZELKWebView&)>& load) {
    // The earlier page is replaced: its bindings go before the new page's
    // first navigation start binds again.
    std::vector<std::shared_ptr<Core::ChangeVariableSubscriber<std::string>>> earlier;
    // No bindings are dropped on the first load, so those made before it survive. Every later load
    // detaches all variable subscribers, and variables then stop writing into page elements.
    if (webViewHasPage_.exchange(true)) {
        std::lock_guard<std::mutex> lock(subscribersMutex_);
        earlier.swap(bindSubscribers);
    }
    earlier.clear();  // detaches outside the lock
    // The loader runs before this call returns, so reference captures in the callers' lambdas
    // still refer to their arguments.
    load(*webView);
    // After a direct load, getPagePath and getHtmlText return empty strings.
    clearLoadData();
}

void ZELKWebViewUI::loadLocalHTML(const std::string_view& pagePath) {
    registerDelegates();
    loadStartNotified = false;
    // While shown, the page goes straight to the web view; otherwise it replaces the stored
    // content that the first show() loads.
    if (shown) return handToWebView([&](IZELKWebView& view) { view.loadLocalHTML(std::string(pagePath)); });
    StoredContent content;
    content.pagePath = std::string(pagePath);
    storeContent(std::move(content));
}

void ZELKWebViewUI::loadRequest(const std::shared_ptr<Core::IHTTPRequest>& request) {
    registerDelegates();
    loadStartNotified = false;
    if (shown) return handToWebView([&](IZELKWebView& view) { view.loadRequest(request); });
    StoredContent content;
    content.request = request;
    storeContent(std::move(content));
}

void ZELKWebViewUI::loadIframeRequests(std::string pagePath, const RequestList& requests) {
    registerDelegates();
    loadStartNotified = false;
    if (shown) return handToWebView([&](IZELKWebView& view) { view.loadIframeRequests(pagePath, requests); });
    StoredContent content;
    content.pagePath = std::move(pagePath);
    content.iframeRequests = requests;
    storeContent(std::move(content));
}

void ZELKWebViewUI::loadHTMLString(std::string_view html, std::string_view baseURL) {
    registerDelegates();
    loadStartNotified = false;
    if (shown) return handToWebView([&](IZELKWebView& view) { view.loadHTMLString(html, baseURL); });
    StoredContent content;
    content.htmlText = std::string(html);
    content.baseURL = std::string(baseURL);
    storeContent(std::move(content));
}

std::string ZELKWebViewUI::getHtmlText() const {
    std::lock_guard<std::mutex> lock(contentMutex_);
    return stored.htmlText;
}

std::string ZELKWebViewUI::getPagePath() const {
    std::lock_guard<std::mutex> lock(contentMutex_);
    return stored.pagePath;
}

void ZELKWebViewUI::makeHeaderByLanguage() {
    namespace fs = std::filesystem;
    const std::string pagePath = getPagePath();
    // For example, the page path "news" reads news.html in the local HTML resource directory.
    const fs::path pageFile = getLocalHTMLResourcePath() / (pagePath + ".html");

    // The overlay's page (localised before) or the shipped file.
    PageOverlay& overlay = PageOverlay::instance();
    std::optional<std::string> text = overlay.readPage(pageFile);
    if (!text) {
        std::error_code existsError;
        const bool exists = fs::exists(pageFile, existsError);
        // A missing file is not an error here; any other error from exists is thrown as a
        // filesystem_error.
        if (existsError && existsError != std::errc::no_such_file_or_directory)
            throw fs::filesystem_error("exists", pageFile, existsError);
        if (!exists) webView->reportMissingPage(pagePath);
        // When the overlay has no page, the text stays empty, and a missing page is reported to
        // the web view as well.
        text = std::string();
    }
    std::optional<std::string> localized = localizePageText(*text, pageLanguageTag());
    // A localised text is also put into the overlay under pageFile; without one, the unlocalised
    // text is stored.
    if (localized) overlay.put(pageFile, *localized);
    std::lock_guard<std::mutex> lock(contentMutex_);
    stored.htmlText = localized ? std::move(*localized) : std::move(*text);
}

// ---- JavaScript controller ----

void ZELKWebViewUI::executeCommand(const std::shared_ptr<ICommand>& command, WhenExecuteCommand when) {
    // A null command is ignored, and so is any value other than the two listed, since the aliases
    // share their values.
    if (!command) return;
    if (when == Immediately) {
        scriptThreadPool->enqueue([command]() {
            // canExcute is checked when the job runs on the script pool, not when the command is
            // queued.
            if (command->canExcute()) command->excute();
        });
    } else if (when == OnPageLoaded) {
        std::lock_guard<std::mutex> lock(pendingMutex_);
        pendingCommands.push_back(command);
    }
}

void ZELKWebViewUI::callCommand(ICommand& command) {
    // Only a reference is captured, so the command must stay alive until its job has run on
    // commandThreadPool.
    commandThreadPool->enqueue([&command]() {
        if (command.canExcute()) command.excute();
    });
}

void ZELKWebViewUI::callScript(const std::string& script) { callScript(script.c_str()); }

void ZELKWebViewUI::callScript(const char* script) {
    // Scripts share the script pool with the other immediate commands and run in the order they
    // were queued.
    executeCommand(std::make_shared<JavascriptCallCommand>(webView, std::string(script)), Immediately);
}

void ZELKWebViewUI::getElementProperty(const JavascriptElementDescriptor& element, const std::string& property,
                                       std::function<void(std::string)> callback) {
    auto command = std::make_shared<JavascriptElementGetPropertyCommand>(webView, property, element);
    command->setCallback([done = std::move(callback)](std::string result, std::string error) {
        // On failure the error is logged and the callback gets an empty string, so it cannot tell
        // a failed read from an empty property.
        if (!error.empty()) {
            Core::Logger::Log("ZELKWebViewUI::getElementProperty fail");
            Core::Logger::Log(result);
            Core::Logger::Log(error);
            if (done) done(std::string());
            return;
        }
        if (done) done(std::move(result));
    });
    executeCommand(command, Immediately);
}

void ZELKWebViewUI::setElementProperty(const JavascriptElementDescriptor& element, const std::string& value,
                                       const std::string& property) {
    auto command = std::make_shared<JavascriptElementSetPropertyCommand>(
        webView, Core::StringUtil::replaceAll(value, "\n", "<br />"), property, element);
    command->setCallback([](std::string result, std::string error) {
        if (error.empty()) return;
        Core::Logger::Log("ZELKWebViewUI::setElementProperty fail");
        Core::Logger::Log(result);
        Core::Logger::Log(error);
    });
    executeCommand(command, Immediately);
}

void ZELKWebViewUI::queueListener(const JavascriptElementDescriptor& element,
                                  JavascriptElementEventListnerCommand::Event event,
                                  std::function<void(ZELKWebViewUI&)> onEvent) {
    auto listener = [self = weakSelf(), work = std::move(onEvent)](const JavascriptElementDescriptor&,
                                                                   const JavascriptElementEventListnerCommand::Event&) {
        auto alive = self.lock();
        if (!alive) return;  // a page event after the view has gone
        // Page events hold only a weak self, and every event posts a copy of the work to the UI
        // thread.
        alive->postToUIThread(work);
    };
    // The listener is queued for the next completed navigation only: the pending list is emptied
    // when it runs, so a later page does not get this listener again.
    executeCommand(std::make_shared<JavascriptElementEventListnerCommand>(webView, event, listener, element),
                   OnPageLoaded);
}

void ZELKWebViewUI::bindCommand(ICommand* command, const JavascriptElementDescriptor& element,
                                std::function<void()> action) {
    queueListener(element, JavascriptElementEventListnerCommand::Click,
                  [command, action = std::move(action)](ZELKWebViewUI&) {
                      // A null command runs only the action. canExcute is checked again after the
                      // action, which may change it.
                      if ((!command || command->canExcute()) && action) action();
                      if (command && command->canExcute()) command->excute();
                  });
}

void ZELKWebViewUI::bindCommand(const std::shared_ptr<ICommand>& command, const JavascriptElementDescriptor& element,
                                std::function<void()> action) {
    queueListener(element, JavascriptElementEventListnerCommand::Click,
                  [weakCommand = std::weak_ptr<ICommand>(command), action = std::move(action)](ZELKWebViewUI&) {
                      auto alive = weakCommand.lock();
                      // The binding becomes inert once the command is destroyed; a null command
                      // runs neither the command nor the action.
                      if (!alive) return;
                      if (alive->canExcute() && action) action();
                      if (alive->canExcute()) alive->excute();
                  });
}

void ZELKWebViewUI::bindCommandWithXPath(ICommand* command, const std::string& xpath, std::function<void()> action) {
    // The XPath form uses the raw-pointer overload, so a null command there still runs the action.
    bindCommand(command, make_javascriptXPathElement(xpath), std::move(action));
}

namespace {

// What the page last reported for a bound variable, so that the variable's
// notice does not write the same text straight back into the element.
struct PageEcho {
    std::mutex mutex;  // guards text
    std::optional<std::string> text;

    void set(const std::string& reported) {
        std::lock_guard<std::mutex> lock(mutex);
        text = reported;
    }
    // True (and forgotten) when `value` is what the page just reported.
    bool consume(const std::string& value) {
        std::lock_guard<std::mutex> lock(mutex);
        const bool echo = text && *text == value;
        // The remembered text is cleared on every call, so it suppresses at most one notice; a
        // second notice with the same text is written to the page.
        text.reset();
        return echo;
    }
};

}  // namespace

void ZELKWebViewUI::bindData(std::shared_ptr<Core::ObservableVariable<std::string>> variable,
                             const JavascriptElementDescriptor& element, const std::string& property) {
    if (!variable) return;
    auto echo = std::make_shared<PageEcho>();
    // Variable to page: each change notice is written into the element, unless it matches what the
    // page just reported. The subscriber holds only a weak self and lives in bindSubscribers until
    // a later load replaces the page.
    auto subscriber = Core::ChangeVariableSubscriber<std::string>::create(
        variable, [self = weakSelf(), element, property, echo](const std::string& value) {
            if (echo->consume(value)) return;
            if (auto alive = self.lock()) alive->setElementProperty(element, value, property);
        });
    {
        std::lock_guard<std::mutex> lock(subscribersMutex_);
        bindSubscribers.push_back(std::move(subscriber));
    }
    // Page to variable: each input event reads the property on the UI thread and sets it into the
    // variable. Example: typing "ab" records "ab" as the echo; if the variable's notice carries
    // "ab", it is skipped. A failed read sets an empty string.
    queueListener(element, JavascriptElementEventListnerCommand::Input,
                  [variable, element, property, echo](ZELKWebViewUI& view) {
                      view.getElementProperty(element, property, [variable, echo](std::string text) {
                          echo->set(text);
                          variable->setValue(text);
                      });
                  });
}

void ZELKWebViewUI::bindDataWithXPath(std::shared_ptr<Core::ObservableVariable<std::string>> variable,
                                      const std::string& xpath, const std::string& property) {
    // The XPath string is turned into an element descriptor and bound the same way.
    bindData(std::move(variable), make_javascriptXPathElement(xpath), property);
}

}  // namespace ZELK::UI
