#pragma once

// Public interface of the UI framework library: web views and their
// navigation events. All texts are UTF-8.

#include "uiframework/zelk_view.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace ZELK::Core {
class IHTTPRequest;
}

namespace ZELK::UI {

class IZELKWebView;

// The navigation record of the delegate's operations; passed as null.
class ZELKWebViewNavigation;

// Receives a web view's navigation events.
class ZELKWebViewDelegate {
public:
    virtual void navigationStarting(const IZELKWebView* view, const ZELKWebViewNavigation* navigation) = 0;
    virtual void navigationFailed(const IZELKWebView* view, const ZELKWebViewNavigation* navigation,
                                  const std::error_code& error) = 0;
    virtual void navigationCompleted(const IZELKWebView* view, const ZELKWebViewNavigation* navigation) = 0;
    // True when the receiver handled the address; the navigation is then cancelled.
    virtual bool navigationSchemeProcess(const IZELKWebView* view, const std::string& url) = 0;
    virtual void performNativeClose() {}

protected:
    ~ZELKWebViewDelegate() = default;
};

// A web view, as createWebViewDefault makes it.
class IZELKWebView : public IZELKView {
public:
    virtual void setWebViewDelegate(std::weak_ptr<ZELKWebViewDelegate> delegate) = 0;
    virtual void loadLocalHTML(std::string page) = 0;
    virtual void loadRequest(const std::shared_ptr<Core::IHTTPRequest>& request) = 0;
    virtual void loadHTMLString(std::string_view html, std::string_view base) = 0;
    virtual void loadIframeRequests(std::string page,
                                    const std::vector<std::shared_ptr<Core::IHTTPRequest>>& requests) = 0;
    virtual void reportMissingPage(std::string page) = 0;
    // The callback receives (result text, error text).
    virtual void evaluateJavascript(std::string script, std::function<void(std::string, std::string)> callback) = 0;
    virtual void addJavascriptHandler(std::string name, std::function<void(std::string)> handler) = 0;
    // Returns the binding script.
    virtual std::string addJavascriptMessage(std::string name, std::string message) = 0;
    virtual void goBack() = 0;
    virtual bool canGoBack() = 0;
    virtual void goForward() = 0;
    virtual bool canGoForward() = 0;
    virtual bool deleteCookies(std::string text) = 0;
    virtual void setRequestList(std::vector<std::shared_ptr<Core::IHTTPRequest>> requests) = 0;
    virtual void setCloseButtonEnabled(bool enabled) = 0;
    // The URL of the top document as the browser last committed it; empty
    // before the first commit and where the web view cannot tell.
    virtual std::string topDocumentUrl() { return {}; }

protected:
    ~IZELKWebView() = default;
};

}  // namespace ZELK::UI
