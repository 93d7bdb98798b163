#pragma once

// The window layer. Stands in for Win32 windows and their message queues:
// each window belongs to the message loop of the thread that created it (a
// thread-safe queue), and PostMessage/SendMessage-style calls from any thread
// queue a message that the loop hands to the window's procedure on its own
// thread. A visible surface can be attached by the UI framework; without one
// the window is headless: it keeps its visibility, minimised state and
// rectangle, and everything else works. Not emulated: window classes, styles,
// owner/child trees, the Z order beyond "bring to front", message filters.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ZELK::Platform {

// Message ids, with the values the programs have always used.
namespace WindowMessageId {
inline constexpr unsigned int kActivate = 0x0006;  // WM_ACTIVATE: the window came to the front
inline constexpr unsigned int kClose = 0x0010;     // WM_CLOSE
inline constexpr unsigned int kCopyData = 0x004A;  // WM_COPYDATA: `data` holds the block
inline constexpr unsigned int kShow = 1025;        // WM_USER+1: show and bring to the front
inline constexpr unsigned int kEndProgram = 1026;  // WM_USER+2: the program ends
inline constexpr unsigned int kReconnect = 2024;   // the remote launch agent reconnects
}  // namespace WindowMessageId

struct WindowMessage {
    unsigned int id = 0;
    std::uint64_t wParam = 0;
    std::int64_t lParam = 0;
    std::uint64_t dataTag = 0;  // WM_COPYDATA's dwData
    std::string data;           // WM_COPYDATA's block; data.size() is cbData
};

struct WindowRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const WindowRect&) const = default;
};

// The primary screen as a surface reports it.
struct ScreenMetrics {
    int width = 1920;
    int height = 1080;
    int dpiX = 96;
    int dpiY = 96;
};

struct ConfirmationTexts {
    std::string title;
    std::string instruction;
    std::string content;
    std::string footer;
    std::string firstButton;   // answers 1
    std::string secondButton;  // answers 2, as does closing the dialog
};

// The icon of a message box (MB_ICONERROR, MB_ICONWARNING, MB_ICONINFORMATION).
enum class MessageBoxIcon { Error, Warning, Information };

// A message box with one OK button.
struct MessageBoxTexts {
    std::string title;
    std::string text;
    MessageBoxIcon icon = MessageBoxIcon::Error;
};

class WindowHandle;

// A visible surface for a window, supplied by the UI framework. Its methods
// are called from any thread and must be thread-safe.
class IWindowSurface {
public:
    virtual ~IWindowSurface() = default;
    virtual void setVisible(bool visible) = 0;
    virtual void setMinimized(bool minimized) = 0;
    virtual void setRect(const WindowRect& rect) = 0;
    virtual void bringToFront() = 0;
    virtual ScreenMetrics screenMetrics() const = 0;
    // Modal yes/no question; nothing when it cannot be shown.
    virtual std::optional<int> showConfirmationDialog(const ConfirmationTexts& texts) = 0;
    // Modal message box; returns once the user closed it. False when it
    // cannot be shown (a headless surface shows none).
    virtual bool showMessageBox(const MessageBoxTexts& texts) {
        (void)texts;
        return false;
    }

    // The window list's attributes as they change (a headless surface keeps
    // none of them). `styleBits` are WindowStyle bits (window_list.h); the
    // owner is the null handle for an unowned window.
    virtual void setTitle(const std::string& utf8Title) { (void)utf8Title; }
    virtual void setLayeredAlpha(unsigned char alpha) { (void)alpha; }
    virtual void setStyle(unsigned styleBits, const WindowHandle& owner, const std::string& className) {
        (void)styleBits;
        (void)owner;
        (void)className;
    }
    // A system cursor by its IDC_ number (window_input.h).
    virtual void setCursor(int cursorId) { (void)cursorId; }
    // InvalidateRect of the whole client area: with `erase` the background
    // is painted over it first; the window then gets WM_PAINT.
    virtual void invalidate(bool erase) { (void)erase; }
    // Puts 0xAARRGGBB pixels, row by row, at the window's top-left corner
    // (alpha ignored: the window is opaque). Headless: nothing.
    virtual void drawPixels(int width, int height, const std::vector<std::uint32_t>& argb) {
        (void)width;
        (void)height;
        (void)argb;
    }
};

class Window;
class MessageLoop;

namespace detail {
class MessageQueue;
}

// A weak, copyable reference to a window, the stand-in for HWND. A default
// handle is the null handle; a handle outlives its window harmlessly: posting
// to it then does nothing.
class WindowHandle {
public:
    WindowHandle() = default;
    explicit WindowHandle(const std::shared_ptr<Window>& window) : window_(window) {}

    std::shared_ptr<Window> lock() const { return window_.lock(); }
    // Null, or the window is gone.
    bool isNull() const { return window_.expired(); }
    bool operator==(const WindowHandle& other) const { return lock() == other.lock(); }
    // Queues a message for the window's loop; false when the window or its
    // loop is gone.
    bool post(WindowMessage message) const;

private:
    std::weak_ptr<Window> window_;
};

// A message loop: one per thread, made on first use by current(). Windows
// created on a thread belong to that thread's loop.
//
// Thread-safety: post, postTask, quit, setHook and mainWindow may be called
// from any thread; run only on the loop's own thread.
class MessageLoop {
public:
    using Hook = std::function<void(const WindowMessage&)>;

    // The calling thread's loop, made on first use; it lives as long as the
    // thread. Messages queued after the thread ended are dropped.
    static MessageLoop& current();

    MessageLoop(const MessageLoop&) = delete;
    MessageLoop& operator=(const MessageLoop&) = delete;
    ~MessageLoop();

    // Hands queued messages to their windows until quit(); returns quit's
    // code. Calls of quit() made before run() end the next run at once.
    int run();
    void quit(int exitCode = 0);

    // Runs `task` on the loop's thread; false when the loop is gone.
    bool postTask(std::function<void()> task);

    // Sees every message handed out by this loop, before the window's
    // procedure, on the loop's thread. One hook per loop; a later call
    // replaces it.
    void setHook(Hook hook);

    // Queues a message for the loop's main window (the first window created
    // on it that still exists), resolved when the message is handed out. The
    // hook sees it even when there is no window.
    bool postToMainWindow(WindowMessage message);

    // As postToMainWindow, then waits until the message was handed out or
    // `timeout` passed; true when it was handed out.
    bool sendToMainWindow(WindowMessage message, std::chrono::milliseconds timeout);

    std::shared_ptr<Window> mainWindow() const;
    std::thread::id threadId() const { return threadId_; }

    // The queue behind the loop, for platform code that must keep reaching
    // it safely after the loop's thread ended (the window endpoint).
    std::shared_ptr<detail::MessageQueue> sharedQueue() const { return queue_; }

private:
    friend class Window;
    MessageLoop();

    std::shared_ptr<detail::MessageQueue> queue_;
    std::thread::id threadId_;
};

// A window on a message loop. Its procedure runs on the loop's thread.
//
// Thread-safety: every method may be called from any thread. State changes
// (show, hide, minimise, rectangle) act at once, as ShowWindow and MoveWindow
// do, and are passed to the attached surface.
class Window : public std::enable_shared_from_this<Window> {
public:
    using Procedure = std::function<void(const WindowMessage&)>;

    // A hidden, headless window on `loop` (the calling thread's loop by
    // default).
    static std::shared_ptr<Window> create(Procedure procedure);
    static std::shared_ptr<Window> create(Procedure procedure, MessageLoop& loop);

    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    ~Window();

    WindowHandle handle() { return WindowHandle(shared_from_this()); }

    bool post(WindowMessage message);

    void show();
    void hide();
    void minimize();
    void restore();
    // When the window is visible: restores it, brings it to the front and
    // posts WM_ACTIVATE to it. A hidden window is left alone (false).
    bool activate();

    bool isVisible() const;
    bool isMinimized() const;
    WindowRect rect() const;
    void setRect(const WindowRect& rect);
    // The surface reports where the window system put the window (a window
    // manager or another client moved or resized it): stored as the
    // window's rectangle, not passed back to the surface.
    void surfaceMoved(const WindowRect& rect);

    // The surface's screen, or a 1920x1080 screen at 96 DPI when headless.
    ScreenMetrics screenMetrics() const;

    // The surface's answer; nothing when headless or the surface can't show
    // the dialog.
    std::optional<int> showConfirmationDialog(const ConfirmationTexts& texts);
    // The surface's message box; false when headless or not shown.
    bool showMessageBox(const MessageBoxTexts& texts);

    // Attaches (or, with null, detaches) the visible surface and brings it
    // to the window's current state.
    void attachSurface(std::shared_ptr<IWindowSurface> surface);
    // The attached surface, or null when headless.
    std::shared_ptr<IWindowSurface> attachedSurface() const { return surface(); }

    // Stands in for SetWindowSubclass: procedures that see each message of
    // the window before its own procedure, on the loop's thread, the one set
    // last first. A procedure that returns true consumes the message (with
    // `result` as its answer); false passes it on down the chain. Setting
    // works only on the thread that owns the window (false elsewhere); an id
    // already set is replaced in place. Removal works from any thread and
    // takes effect from the next message.
    using SubclassProcedure = std::function<bool(const WindowMessage& message, std::int64_t& result)>;
    bool setSubclass(std::uintptr_t id, SubclassProcedure procedure);
    bool removeSubclass(std::uintptr_t id);
    // Hands a message to the subclass chain and then the window's procedure,
    // as the loop does; on the loop's thread. Returns the consuming
    // subclass's result, else 0.
    std::int64_t dispatch(const WindowMessage& message);

private:
    friend class detail::MessageQueue;
    Window(Procedure procedure, std::shared_ptr<detail::MessageQueue> queue);

    std::shared_ptr<IWindowSurface> surface() const;
    // Sets a state flag under the lock, then passes it to the surface.
    void setFlag(bool Window::*flag, bool value, void (IWindowSurface::*apply)(bool));

    const Procedure procedure_;  // called on the loop's thread only
    const std::shared_ptr<detail::MessageQueue> queue_;

    mutable std::mutex mutex_;  // guards the members below
    std::vector<std::pair<std::uintptr_t, std::shared_ptr<const SubclassProcedure>>> subclasses_;  // oldest first
    bool visible_ = false;
    bool minimized_ = false;
    WindowRect rect_{};
    std::shared_ptr<IWindowSurface> surface_;
};

}  // namespace ZELK::Platform
