#pragma once

#include "uiframework/cef_rect.h"
#include "uiframework/engine_facade.h"
#include "uiframework/input_forwarder.h"
#include "uiframework/input_gate.h"
#include "uiframework/javascript_processor.h"
#include "uiframework/render/graphics_hooker.h"
#include "uiframework/render/osr_renderer.h"
#include "uiframework/render/screencast_controller.h"
#include "uiframework/render/screencast_decoder.h"
#include "uiframework/x11/x11_surfaces.h"

#include "platform/message_loop.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ZELK::Core {
class IHTTPRequest;
}

namespace ZELK::UI {

// The browser client of one web layer: the engine calls it back for one
// browser. It owns the browser's JavaScript bridge processor and a monitor
// thread that wakes every 100 ms to drive painting, and it forwards the
// layer window's input to the page. The web layer creates its subclass, the
// navigation adapter.
//
// Threads: construction, closeBrowser, getBrowser and the request list on
// the thread that calls the web view; input on the thread of the window
// that receives it (held input may go from the engine or monitor thread,
// under inputMutex_); the EngineClient callbacks on the engine thread; the
// monitor loop on its own thread. The flags read across threads are atomic;
// browser_ is guarded by mutex_.
class CefHandler : public EngineClient {
public:
    using RequestList = std::vector<std::shared_ptr<Core::IHTTPRequest>>;

    // Closes a browser on the engine thread, whatever thread asked.
    class CloseBrowserTask {
    public:
        explicit CloseBrowserTask(std::shared_ptr<EngineBrowser> browser) : browser_(std::move(browser)) {}
        void Execute() const;

    private:
        std::shared_ptr<EngineBrowser> browser_;
    };

    // window: the layer window's handle (may be null); windowMode: 0 drawn
    // inside the host main window, 1 a window of its own; hookModule: the
    // graphics-hook library or null, with the OpenGL sleep time handed to
    // it; hooker: the bridge to that library (the process's). The first
    // client of a bridge binds it. The monitor thread starts with
    // startMonitor, once the object (a subclass included) is whole.
    CefHandler(Platform::WindowHandle window, int windowMode, bool closeButton, void* hookModule,
               unsigned openGLSleepTime,
               std::shared_ptr<ZELKGraphicsHooker> hooker = ZELKGraphicsHooker::instance());
    // Destroyed without closeBrowser: the monitor thread is stopped and
    // joined here.
    ~CefHandler() override;
    CefHandler(const CefHandler&) = delete;
    CefHandler& operator=(const CefHandler&) = delete;

    // Starts the monitor thread; its ticks make virtual calls, so no
    // constructor starts it. Once; nothing after closeBrowser. Throws
    // std::system_error when the thread cannot start.
    void startMonitor();
    // Ends the monitor thread and asks the engine to close the browser. A
    // second call finds nothing to join or close.
    void closeBrowser();
    std::shared_ptr<EngineBrowser> getBrowser() const;
    std::shared_ptr<JavascriptProcessor> getJavascriptProcessor() const { return javascriptProcessor_; }
    void onHostWindowDestroyed();
    // The host main window's WM_DESTROY, for the process's graphics-hook
    // bridge (nothing while none is bound). Host window's thread.
    static void forwardHostWindowMessage(const Platform::WindowHandle& window, unsigned message,
                                         std::uint64_t wParam, std::int64_t lParam);
    // Paints the last frame again and brings the view size in line with the
    // window; nothing once stopped, below the top or without a browser.
    // Monitor thread.
    void invalidateView();

    // Requests whose method, headers and body apply to matching loads.
    virtual void setIframeRequests(RequestList requests);
    RequestList getIframeRequests() const;

    // View geometry: the layer has no window (its size is the desktop's),
    // it came to or left the top of the stack, its window was resized
    // (device pixels), it was maximised or restored.
    void setWindowless(bool windowless) { windowless_.store(windowless); }
    bool isWindowless() const { return windowless_.load(); }
    void onLayerStateChanged(bool isTop, std::size_t layerCount);
    bool isTop() const { return isTop_.load(); }
    // Device pixels of the layer window's client area (the desktop's for a
    // windowless layer).
    void onResize(int width, int height);
    void startResizeNudge();

    // The view rectangle in view pixels (at least 1 x 1; the resize nudge
    // of Direct3D 11 mode applies) and the device scale.
    CefRect GetViewRect();
    float GetScreenInfo() const { return scaleFactor_; }
    // A whole frame (premultiplied BGRA) for the renderer. Decoder and
    // monitor threads.
    virtual void OnPaint(int type, const std::vector<CefRect>& dirtyRects, const void* buffer, int width,
                         int height);
    void OnPopupShow(bool show);
    // rect in view pixels.
    void OnPopupSize(const CefRect& rect);
    // The screencast runs: the layer is on top and something draws frames.
    bool framesWanted() const;

    // Input of the layer window in device pixels (input_forwarder.h),
    // dropped while there is no browser and after closeBrowser, held from a
    // new top document's commit until its first paint (at most 500 ms).
    // button: 0 left, 1 middle, 2 right.
    void sendMouseClickEvent(int button, bool mouseUp, int x, int y);
    void sendMouseMove(int x, int y, std::uint32_t modifiers);
    // wParam as a wheel message carries it (delta in the high word); x, y
    // in screen coordinates.
    void sendMouseWheel(std::uint64_t wParam, int x, int y, bool horizontal);
    void sendMouseLeave();
    // WM_(SYS)KEYDOWN/UP and WM_(SYS)CHAR.
    void sendKeyEvent(unsigned message, std::uint64_t wParam, std::int64_t lParam);
    // The window's IME messages, through the client's IME handler.
    void onImeSetContext();
    void onImeStartComposition();
    void onImeComposition(std::int64_t lParam);
    void onImeCancelComposition();
    // The host program's own composition: type 0 cancels, 1 sets the
    // composition, 2 commits.
    void processImeInput(int type, const std::wstring& text, int* selectionStart, int* selectionEnd);

    float scaleFactor() const { return scaleFactor_; }
    int windowMode() const { return windowMode_; }
    const Platform::WindowHandle& window() const { return window_; }

    // EngineClient
    void OnAfterCreated(const std::shared_ptr<EngineBrowser>& browser) override;
    bool OnProcessMessageReceived(const std::shared_ptr<EngineBrowser>& browser,
                                  const std::shared_ptr<EngineFrame>& frame, ProcessId source,
                                  const ProcessMessage& message) override;
    void OnEngineEvent(const std::shared_ptr<EngineBrowser>& browser, const std::string& sessionId,
                       const std::string& method, const std::string& event) override;
    // Frames go to the decoder by move.
    void OnScreencastFrame(const std::shared_ptr<EngineBrowser>& browser, const std::string& sessionId,
                           std::string event) override;
    // The stream and the view size are given to the new page again.
    void OnPageRestored(const std::shared_ptr<EngineBrowser>& browser) override;
    void OnBeforeClose(const std::shared_ptr<EngineBrowser>& browser) override;
    // The page's CSS cursor: kept for isResizeCursor and shown on the
    // window (posted as WM_SETCURSOR 1124 in window mode 0 with the hook
    // library, so the window's thread sets it). After closeBrowser the
    // arrow it put back stays.
    void OnCursorChange(const std::shared_ptr<EngineBrowser>& browser, const std::string& cursor) override;
    // The composition's character bounds (view pixels) place the input
    // method's candidate window through the IME handler.
    void OnImeCompositionRangeChanged(const std::shared_ptr<EngineBrowser>& browser,
                                      const std::vector<CefRect>& characterBounds) override;

protected:
    // Makes the layer's own renderer once its window exists: with the
    // graphics-hook library the mode it reported (0 and 1 the Direct3D
    // 11-shaped one; none while it is still unknown), else OpenGL. A
    // renderer that cannot be made (no display) is tried again each tick.
    // Constructor and monitor thread.
    virtual void ensureRenderer();
    std::shared_ptr<IOsrRenderer> renderer() const;
    // Frames are wanted without a renderer or the hook library: the setting
    // ui.headlessFrames, or a subclass that takes OnPaint itself. Any thread.
    virtual bool drawsWithoutRenderer() const { return headlessFrames_; }
    bool isStopped() const { return stopped_.load(); }

private:
    void monitorLoop();
    // OnPaint of a whole frame, one at a time: the decoder's new frames and
    // the monitor's repaints would otherwise reach the renderer at once
    // (its GL context is made at the first paint and used by one thread at
    // a time).
    void paint(const BgraFrame& frame);
    // Binds the graphics-hook library again while it has not reported its
    // mode. Monitor thread.
    void retryHookBinding();
    void stopMonitor();
    // The graphics-hook library stops drawing the host window's layer.
    void hideHookDrawing();
    // The view leaves its window: the renderer is told and the window's
    // client area erased.
    void leaveWindow();
    // Brings the screencast in line with framesWanted and the view size.
    void updateScreencast();
    // Starts the stream again after the engine refused its start (the page
    // was between documents). Engine and monitor threads.
    void restartRefusedScreencast();
    // The page's top document: a commit tells the stream and the decoder
    // which frames are the replaced document's, its first paint or load
    // asks for the stream again when none of its frames came. Engine thread.
    void onTopDocumentCommitted(const std::string& event);
    void onTopLifecycleEvent(const std::shared_ptr<EngineBrowser>& browser, const std::string& event);
    // The current document's frames go to the screen from its first paint
    // on (nothing: every frame). Under screencastMutex_.
    void showFramesFrom(std::optional<double> firstPaint);
    // `answer`, when set, gets the engine's reply on the engine thread under
    // screencastMutex_.
    void sendToPage(const std::string& method, const std::string& params, ScreencastController::Answer answer);
    // Runs an input call on the forwarder once the gate lets it through.
    void forward(std::function<void(InputForwarder&)> call);

    const Platform::WindowHandle window_;
    const int windowMode_;
    const bool closeButton_;
    void* const hookModule_;
    const unsigned openGLSleepTime_;
    const std::shared_ptr<ZELKGraphicsHooker> hooker_;
    const float scaleFactor_;
    const std::shared_ptr<JavascriptProcessor> javascriptProcessor_;

    mutable std::mutex mutex_;  // guards browser_ and requestList_
    std::shared_ptr<EngineBrowser> browser_;
    RequestList requestList_;

    std::atomic<bool> stopped_{false};
    std::atomic<bool> isTop_{true};
    std::atomic<bool> windowless_{false};
    std::atomic<bool> resizePending_{false};
    std::atomic<bool> resizeNudge_{false};
    std::atomic<int> nudgeCountdown_{10};
    std::atomic<bool> hostWindowDestroyed_{false};
    std::atomic<bool> closed_{false};  // closeBrowser ran: a browser reported later is closed at once

    const bool headlessFrames_;  // setting ui.headlessFrames: frames flow without a renderer
    std::atomic<int> clientWidth_{0};  // last onResize, device pixels
    std::atomic<int> clientHeight_{0};

    std::mutex paintMutex_;  // held while OnPaint runs
    mutable std::mutex rendererMutex_;  // guards renderer_
    std::shared_ptr<IOsrRenderer> renderer_;
    std::atomic<bool> rendererFailed_{false};  // logged once
    MapHold mapHold_;  // the window maps once this client has drawn a frame of the page; owner's thread

    std::mutex screencastMutex_;  // guards screencast_ (called on several threads, commands keep their order)
    ScreencastController screencast_;
    struct TopDocument {
        std::string loader;            // the committed document's loader id
        std::string firstEventLoader;  // the loader of the newest first lifecycle event
        double firstEventTime = 0;     // its time on the engine's monotonic clock, seconds
        // It loaded without a paint reported: when none comes, its frames
        // are shown all the same (a page may paint nothing of its own).
        std::optional<ScreencastController::Clock::time_point> loadedUnpainted;
    } document_;                       // guarded by screencastMutex_
    ScreencastDecoder decoder_;

    InputGate inputGate_;
    std::mutex cursorMutex_;  // orders the page's cursors before the arrow of closeBrowser
    std::mutex inputMutex_;  // guards forwarder_ and imeHandler_
    InputForwarder forwarder_;
    std::unique_ptr<OsrImeHandlerWin> imeHandler_;  // from construction until closeBrowser

    std::mutex monitorMutex_;  // guards the monitor's wake-up
    std::condition_variable monitorWake_;
    std::thread monitorThread_;
};

}  // namespace ZELK::UI
