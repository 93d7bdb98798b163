#pragma once

#include "uiframework/zelk_web_view.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ZELK::UI {

class WebLayer;

// The web view createWebViewDefault hands out: a thin owner of one web
// layer, built at the first show from the size, target, close-button choice
// and content given before it. Later loads, scripts and history moves go
// straight to the layer; a layer-target view goes on the layer manager's
// stack while shown. It passes the browser's navigation events on to its
// delegate.
//
// Threads: the IZELKWebView operations from the thread that uses the view,
// one at a time (no lock of its own); the navigation operations and the
// script callbacks on the engine thread; the layer's close callbacks on its
// window's thread. closing_ is atomic and the delegates are guarded by
// delegateMutex_ for the latter.
class ZELKWebViewWindow : public IZELKWebView,
                          public ZELKWebViewDelegate,
                          public std::enable_shared_from_this<ZELKWebViewWindow> {
public:
    ZELKWebViewWindow();
    virtual ~ZELKWebViewWindow();

    // IZELKView
    void show() override;
    void showSync() override;
    void close() override;
    void setUIDelegate(std::weak_ptr<ZELKViewDelegate> delegate) override;
    void setWindowSize(float width, float height) override;
    void setShowTarget(ShowTarget target) override;
    // IZELKWebView
    void setWebViewDelegate(std::weak_ptr<ZELKWebViewDelegate> delegate) override;
    void loadLocalHTML(std::string page) override;
    void loadRequest(const std::shared_ptr<Core::IHTTPRequest>& request) override;
    void loadHTMLString(std::string_view html, std::string_view base) override;
    void loadIframeRequests(std::string page,
                            const std::vector<std::shared_ptr<Core::IHTTPRequest>>& requests) override;
    void reportMissingPage(std::string page) override;
    void evaluateJavascript(std::string script, std::function<void(std::string, std::string)> callback) override;
    void addJavascriptHandler(std::string name, std::function<void(std::string)> handler) override;
    std::string addJavascriptMessage(std::string name, std::string message) override;
    void goBack() override;
    bool canGoBack() override;
    void goForward() override;
    bool canGoForward() override;
    bool deleteCookies(std::string text) override;
    void setRequestList(std::vector<std::shared_ptr<Core::IHTTPRequest>> requests) override;
    void setCloseButtonEnabled(bool enabled) override;
    std::string topDocumentUrl() override;

    // ZELKWebViewDelegate: to the view's delegate while it exists.
    void navigationStarting(const IZELKWebView* view, const ZELKWebViewNavigation* navigation) override;
    void navigationFailed(const IZELKWebView* view, const ZELKWebViewNavigation* navigation,
                          const std::error_code& error) override;
    void navigationCompleted(const IZELKWebView* view, const ZELKWebViewNavigation* navigation) override;
    bool navigationSchemeProcess(const IZELKWebView* view, const std::string& url) override;

    // The binding script addJavascriptMessage returns.
    static std::string bindingScript(const std::string& name, const std::string& message);
    // A request id in the GUID text form "{XXXXXXXX-XXXX-xxxx-XXXX-XXXXXXXXXXXX}".
    static std::string newRequestId();

    // The layer, once shown (for tests and the screens' engine tier).
    std::shared_ptr<WebLayer> layer() const { return layer_; }

private:
    // A mutex owned by the thread that took it, which may take it again
    // (the host's mutex semantics); release elsewhere has no effect.
    class ShowMutex {
    public:
        void acquire();
        void release();

    private:
        std::mutex mutex_;
        std::condition_variable released_;
        std::thread::id owner_;
        int depth_ = 0;
    };

    bool makeLayer();
    // The delegates while they exist; any thread (called outside the lock).
    std::shared_ptr<ZELKWebViewDelegate> webViewDelegate() const;
    std::shared_ptr<ZELKViewDelegate> uiDelegate() const;

    mutable std::mutex delegateMutex_;  // guards webViewDelegate_ and uiDelegate_
    std::weak_ptr<ZELKWebViewDelegate> webViewDelegate_;
    std::weak_ptr<ZELKViewDelegate> uiDelegate_;
    std::shared_ptr<WebLayer> layer_;
    std::shared_ptr<Core::IHTTPRequest> pendingRequest_;
    std::vector<std::shared_ptr<Core::IHTTPRequest>> pendingFrameRequests_;
    std::string pendingPage_;
    std::string pendingHtml_;
    ShowTarget showTarget_ = ShowTarget::Layer;
    ShowMutex showMutex_;
    bool layerReady_ = false;
    std::atomic<bool> closing_{false};
    int width_ = 0;
    int height_ = 0;
    bool closeButtonEnabled_ = false;
};

}  // namespace ZELK::UI
