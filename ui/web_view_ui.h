#pragma once

// The base of every web-view screen: it owns one web view from
// createWebViewDefault, keeps the screen's content until the first show,
// turns the web view's navigation events into hooks for the screen, passes
// show and close notices to a UI delegate on the UI thread, and is the
// screen's content loader and JavaScript controller.
//
// Threads: constructors, show, showSync, close, the setters and the load
// operations run on the caller's thread; the navigation hooks (onLoadStart to
// onLoadError, onSchemeProcess) on the engine thread; onNativeClose on the web
// view's window thread; delegate notices and bound clicks on the UI thread;
// commands on the view's two one-worker pools.
//
// Lifetime: screens are made shared (make_shared), so that posted work,
// listeners and subscriptions hold the view weakly and skip it once it is
// gone; the web view calls back through ZELKWebViewDelegateUIProxy, which the
// view owns, so its weak pointers expire with the view.

#include "ui/web_view_controller.h"
#include "uiframework/zelk_web_view.h"

#include "core/locale_id.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace ZELK::Core {
class ThreadPool;
}

namespace ZELK::UI {

class ZELKWebViewUI;

// What the web view calls back. Forwards to its view, holding the view alive
// for the call when the view is shared-owned.
class ZELKWebViewDelegateUIProxy : public ZELKWebViewDelegate, public ZELKViewDelegate {
public:
    explicit ZELKWebViewDelegateUIProxy(ZELKWebViewUI* owner) : view(owner) {}
    virtual ~ZELKWebViewDelegateUIProxy() = default;

    void navigationStarting(const IZELKWebView* webView, const ZELKWebViewNavigation* navigation) override;
    void navigationFailed(const IZELKWebView* webView, const ZELKWebViewNavigation* navigation,
                          const std::error_code& error) override;
    void navigationCompleted(const IZELKWebView* webView, const ZELKWebViewNavigation* navigation) override;
    bool navigationSchemeProcess(const IZELKWebView* webView, const std::string& url) override;
    void performNativeClose() override;
    void onShow(const IZELKView* shownView) override;
    void onClose(const IZELKView* closedView) override;

    // Ties the proxy to the view's shared owner (once it has one).
    void bindOwner(const std::weak_ptr<ZELKWebViewUI>& owner);

private:
    // The view for one call: held alive when shared-owned, else the plain
    // pointer; null once the shared owner is gone.
    std::shared_ptr<ZELKWebViewUI> target();

    ZELKWebViewUI* view;
    std::mutex ownerMutex_;  // guards owner_ and ownerBound_
    std::weak_ptr<ZELKWebViewUI> owner_;
    bool ownerBound_ = false;
};

class ZELKWebViewUI : public IZELKView,
                      public ZELKWebViewDelegate,
                      public ZELKViewDelegate,
                      public IZELKWebViewContentLoader,
                      public IZELKWebViewJavascriptController,
                      public std::enable_shared_from_this<ZELKWebViewUI> {
public:
    using RequestList = std::vector<std::shared_ptr<Core::IHTTPRequest>>;

    // Each obtains a web view and two one-worker pools and stores its content;
    // nothing is loaded or registered until show. Let through: a failing
    // web-view creation or pool, and an empty or malformed UI language.
    explicit ZELKWebViewUI(const std::string_view& pagePath);
    ZELKWebViewUI(const std::string_view& pagePath, RequestList iframeRequests);
    explicit ZELKWebViewUI(std::shared_ptr<Core::IHTTPRequest> request);
    ZELKWebViewUI();
    virtual ~ZELKWebViewUI();
    ZELKWebViewUI(const ZELKWebViewUI&) = delete;
    ZELKWebViewUI& operator=(const ZELKWebViewUI&) = delete;

    // IZELKView
    // Registers the delegates; the first show hands the stored content to the
    // web view; every show shows the web view.
    void show() override;
    // show, then wait until the close has been handled or the view is being
    // destroyed. Never on the UI thread when the view has a UI delegate.
    void showSync() override;
    // Closes the web view when shown; the close notice clears the state.
    void close() override;
    void setUIDelegate(std::weak_ptr<ZELKViewDelegate> delegate) override;
    void setWindowSize(float width, float height) override;
    void setShowTarget(IZELKView::ShowTarget target) override;

    // Localises the page named by the page path for the UI language into the
    // HTML text and the UI library's page overlay, which serves it in place
    // of the file (the file on disk is never rewritten). A page
    // without `<html lang="` stays as it is. A missing file is reported to
    // the web view; a failing existence check throws filesystem_error.
    virtual void makeHeaderByLanguage();

    // ZELKWebViewDelegate (the proxy forwards here).
    void navigationStarting(const IZELKWebView* webView, const ZELKWebViewNavigation* navigation) override;
    void navigationFailed(const IZELKWebView* webView, const ZELKWebViewNavigation* navigation,
                          const std::error_code& error) override;
    // Runs the commands queued for this load once, in order, then
    // onLoadDoneWebViewUI; serialised by navigationMutex.
    void navigationCompleted(const IZELKWebView* webView, const ZELKWebViewNavigation* navigation) override;
    bool navigationSchemeProcess(const IZELKWebView* webView, const std::string& url) override;
    void performNativeClose() override;

    // ZELKViewDelegate: notices from the web view, passed to the UI delegate
    // on the UI thread.
    void onShow(const IZELKView* view) override;
    void onClose(const IZELKView* view) override;

    // IZELKWebViewContentLoader: stored before the first show, loaded at once
    // afterwards; every call makes the next navigation start call
    // onLoadStartWebViewUI again.
    void loadLocalHTML(const std::string_view& pagePath) override;
    void loadRequest(const std::shared_ptr<Core::IHTTPRequest>& request) override;
    void loadIframeRequests(std::string pagePath, const RequestList& requests) override;
    void loadHTMLString(std::string_view html, std::string_view baseURL) override;

    // IZELKWebViewJavascriptController
    void callScript(const std::string& script) override;
    void callScript(const char* script) override;
    void executeCommand(const std::shared_ptr<ICommand>& command, WhenExecuteCommand when) override;
    void bindData(std::shared_ptr<Core::ObservableVariable<std::string>> variable,
                  const JavascriptElementDescriptor& element, const std::string& property) override;
    void bindDataWithXPath(std::shared_ptr<Core::ObservableVariable<std::string>> variable, const std::string& xpath,
                           const std::string& property) override;
    // `command` is not owned: the caller keeps it alive while the page can
    // send clicks (or uses the shared_ptr form).
    void bindCommand(ICommand* command, const JavascriptElementDescriptor& element,
                     std::function<void()> action) override;
    void bindCommandWithXPath(ICommand* command, const std::string& xpath, std::function<void()> action) override;
    // The command is held weakly: a click after it is gone runs nothing.
    void bindCommand(const std::shared_ptr<ICommand>& command, const JavascriptElementDescriptor& element,
                     std::function<void()> action);
    void getElementProperty(const JavascriptElementDescriptor& element, const std::string& property,
                            std::function<void(std::string)> callback) override;
    // Line feeds become "<br />"; the value goes in as a string literal.
    void setElementProperty(const JavascriptElementDescriptor& element, const std::string& value,
                            const std::string& property) override;
    // Runs the command on the view's command worker; the caller keeps it alive
    // until then.
    void callCommand(ICommand& command);

    std::weak_ptr<IZELKWebView> getWebView() const { return webView; }
    void goBack();
    void goForward();
    bool isCanGoBack() const;
    bool isCanGoForward() const;
    void setRequestList(RequestList requests);

    bool isShown() const { return shown.load(); }

protected:
    // Hooks of the screens.
    virtual void onLoadStart() {}
    // First navigation start after each load operation: bind elements here.
    virtual void onLoadStartWebViewUI() {}
    // Each completed load: fill contents here.
    virtual void onLoadDoneWebViewUI() {}
    // A page-to-native address; true when handled (the navigation is cancelled).
    virtual bool onSchemeProcess(const std::string& url);
    virtual void onLoadError(int errorCode);
    virtual void onNativeClose() {}

    // The stored HTML text (the localised page after makeHeaderByLanguage).
    std::string getHtmlText() const;
    std::string getPagePath() const;

    const Core::LocaleID& getUILocale() const { return uiLocale; }

private:
    friend class ZELKWebViewDelegateUIProxy;

    struct StoredContent {
        std::string pagePath;
        std::shared_ptr<Core::IHTTPRequest> request;
        RequestList iframeRequests;
        std::string htmlText;
        std::string baseURL;
    };

    void registerDelegates();
    void clearLoadData();
    void storeContent(StoredContent content);
    // Loads into the web view (shown); a page loaded before loses its
    // bindings.
    void handToWebView(const std::function<void(IZELKWebView&)>& load);
    // The view held weakly: its shared owner when it has one, else a token
    // that dies first in the destructor.
    std::weak_ptr<ZELKWebViewUI> weakSelf();
    // False when the UI thread takes no more jobs (the job is dropped).
    bool postToUIThread(std::function<void(ZELKWebViewUI&)> job);
    // Ends the close of show number `closedShow`: releases showSync callers
    // waiting for it, and clears the shown state unless a later show came.
    void finishClose(unsigned long closedShow);
    void queueListener(const JavascriptElementDescriptor& element, JavascriptElementEventListnerCommand::Event event,
                       std::function<void(ZELKWebViewUI&)> onEvent);

    // Destroyed last: pools and the proxy go before it.
    std::shared_ptr<IZELKWebView> webView;
    Core::LocaleID uiLocale;

    std::mutex pendingMutex_;  // guards pendingCommands
    std::vector<std::shared_ptr<ICommand>> pendingCommands;
    std::mutex subscribersMutex_;  // guards bindSubscribers
    // The current page's bindings: a load replacing a page drops them.
    std::vector<std::shared_ptr<Core::ChangeVariableSubscriber<std::string>>> bindSubscribers;
    std::mutex delegateMutex_;  // guards uiDelegate
    std::weak_ptr<ZELKViewDelegate> uiDelegate;
    mutable std::mutex contentMutex_;  // guards stored
    StoredContent stored;

    // Shows and closes, numbered. Shared with a waiting showSync, which may
    // wake after the view is gone.
    struct CloseState {
        std::mutex mutex;  // guards the three below; closed waits on it
        std::condition_variable closed;
        unsigned long shows = 0;        // the number of the latest show
        unsigned long closedShow = 0;   // the number of the latest show a close notice finished
        bool destroying = false;
    };
    const std::shared_ptr<CloseState> closeState_ = std::make_shared<CloseState>();

    std::atomic<bool> loadStartNotified{false};
    std::atomic<bool> shown{false};
    std::atomic<bool> contentLoaded{false};
    std::atomic<bool> webViewHasPage_{false};  // some content went to the web view
    std::mutex navigationMutex;  // serialises navigationCompleted

    std::shared_ptr<Core::ThreadPool> commandThreadPool;
    std::shared_ptr<Core::ThreadPool> scriptThreadPool;
    std::shared_ptr<ZELKWebViewDelegateUIProxy> delegateProxy;
    std::shared_ptr<char> lifeToken_;  // see weakSelf
};

}  // namespace ZELK::UI
