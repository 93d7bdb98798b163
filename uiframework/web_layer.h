#pragma once

#include "uiframework/cef_adapter.h"
#include "uiframework/javascript_processor.h"
#include "uiframework/zelk_window.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ZELK::Core {
class IHTTPRequest;
}

namespace ZELK::UI {

class ZELKWebViewWindow;

// One shown web view: the window side of a layer joined to one browser of
// the engine. It owns the browser client (a CefAdapter), asks the engine for
// the browser at its first (creating) load, forwards its window's input and
// IME to the client and the web view's page-script and history calls to the
// browser. Its destruction closes the browser.
//
// Threads: construction, loads, script and history calls and destruction on
// the thread that calls the web view; ILayer, input and IME on the thread of
// the window that receives the messages.
class WebLayer : public ZELKWindow {
public:
    using RequestList = std::vector<std::shared_ptr<Core::IHTTPRequest>>;

    // What the user's closing runs, on the layer window's thread, with the
    // layer held for the call; either may be empty.
    struct CloseCallbacks {
        std::function<void()> windowClosed;  // the own window was closed (Window style)
        std::function<void()> closeButtonClicked;
    };

    // Makes the layer with its callbacks and only then lets its own window
    // reach it, so the window's thread never sees them being set.
    static std::shared_ptr<WebLayer> create(std::shared_ptr<ZELKWebViewWindow> webView, WindowStyle windowStyle,
                                            int width, int height, bool closeButton, Platform::WindowHandle hostWindow,
                                            void* hookModule, unsigned openGLSleepTime, bool steamDeckKeyboard,
                                            CloseCallbacks callbacks);
    ~WebLayer() override;

    // ILayer
    void onLayerStateChanged(bool isTop, std::size_t layerCount) override;
    void processImeInput(int type, const std::wstring& text, int* selectionStart, int* selectionEnd) override;
    void onSteamDeckKeyboardClosed() override;
    // ZELKWindow
    void onResized(ClientRect clientRect, int width, int height) override;
    void onMaximizeOrRestore() override;
    void onHostWindowDestroyed() override;
    void onWindowClose() override;
    // IIMEEvents: the window's IME messages, read through the client's IME
    // handler (headless there is no input method and nothing to read).
    void onImeSetContext() override;
    void onImeStartComposition() override;
    void onImeComposition(LParam lParam) override;
    void onImeEndComposition() override;
    // IInputEvents
    void onMouseClick(int button, bool mouseUp, int x, int y) override;
    void onMouseMove(int x, int y, std::uint32_t modifiers) override;
    void onMouseWheel(WParam wParam, int x, int y, bool horizontal) override;
    void onMouseLeave() override;
    void onKeyEvent(unsigned int message, WParam wParam, LParam lParam) override;

    void setIframeRequests(RequestList requests);
    void addJavascriptHandler(std::string name, JavascriptProcessor::Handler handler);
    void addJavascriptMessage(std::string name, std::string message);
    void evaluateJavascript(std::string requestId, std::string script, JavascriptProcessor::Callback callback);
    void goBack();
    void goForward();
    bool canGoBack() const;
    bool canGoForward() const;
    // The top document's URL from the browser's history cache; "" before
    // the browser exists or has committed a page.
    std::string topDocumentUrl() const;

    // Page loading: the creating form (inPlace false) asks the engine for
    // the browser with the address; the in-place form loads it into the
    // browser's main frame. An HTML text is served from the page overlay
    // under the made-up host, whatever its length.
    void loadHTMLString(std::string_view html, std::string_view base, bool inPlace);
    void loadIframeRequests(std::string name, const RequestList& requests, bool inPlace);
    void loadLocalHTML(std::string name, bool inPlace);
    void loadRequest(std::shared_ptr<Core::IHTTPRequest> request, bool inPlace);

    std::shared_ptr<CefAdapter> adapter() const { return adapter_; }

private:
    WebLayer(std::shared_ptr<ZELKWebViewWindow> webView, WindowStyle windowStyle, int width, int height,
             bool closeButton, Platform::WindowHandle hostWindow, void* hookModule, unsigned openGLSleepTime,
             bool steamDeckKeyboard);

    void createBrowser(const std::string& url);
    void loadInPlace(const std::string& url);

    std::shared_ptr<CefAdapter> adapter_;
    std::function<void()> windowCloseCallback_;
    // The overlay page of the last HTML text loaded: replaced by the next
    // one, removed with the layer.
    std::optional<std::filesystem::path> generatedPage_;
};

}  // namespace ZELK::UI
