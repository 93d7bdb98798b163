#include "uiframework/x11/x11_surfaces.h"

#include "platform/key_state.h"
#include "platform/process_spawn_linux.h"
#include "platform/window_input.h"
#include "platform/window_list.h"
#include "platform/window_surface_factory.h"
#include "uiframework/ime_context.h"
#include "uiframework/render/surface_registry.h"
#include "uiframework/ui_utilities.h"
#include "uiframework/x11/cursors_and_dpi.h"
#include "uiframework/x11/event_translation.h"
#include "uiframework/x11/key_tables.h"
#include "uiframework/x11/keyboard_layout.h"
#include "uiframework/x11/xim_front_end.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace ZELK::UI {
namespace {

constexpr int kDefaultSide = 100;  // an X window needs a size before the first setRect
const char* const kDecoratedClass = "ZELKExtraWindowClass";

// The window classes registered with CS_DBLCLKS: the layer's own window and
// the handheld extra window's two windows. A second press soon after the
// first reaches their procedures as a double click.
bool classHasDoubleClicks(const std::string& className) {
    return className == kDecoratedClass || className == "ZELKWindowForCEFClass";
}

int ignoreXError(Display* display, XErrorEvent* error) {
    char text[160] = {};
    XGetErrorText(display, error->error_code, text, sizeof text);
    debugLog("X error ignored: %s (request %d)\n", text, static_cast<int>(error->request_code));
    return 0;
}

// A lost connection (the server ended) ends the event thread, not the
// process: Xlib's default handlers would exit(). Both the process-wide
// handler and the connection's exit handler return.
int reportConnectionLost(Display*) { return 0; }
void connectionLost(Display*, void*) { debugLog("X connection lost; windows stop reaching the screen\n"); }

struct Atoms {
    explicit Atoms(Display* d)
        : wmProtocols(XInternAtom(d, "WM_PROTOCOLS", False)),
          wmDeleteWindow(XInternAtom(d, "WM_DELETE_WINDOW", False)),
          netWmPid(XInternAtom(d, "_NET_WM_PID", False)),
          netWmName(XInternAtom(d, "_NET_WM_NAME", False)),
          utf8String(XInternAtom(d, "UTF8_STRING", False)),
          netWmIcon(XInternAtom(d, "_NET_WM_ICON", False)),
          netWmState(XInternAtom(d, "_NET_WM_STATE", False)),
          stateAbove(XInternAtom(d, "_NET_WM_STATE_ABOVE", False)),
          stateSkipTaskbar(XInternAtom(d, "_NET_WM_STATE_SKIP_TASKBAR", False)),
          stateMaxVert(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False)),
          stateMaxHorz(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False)),
          windowType(XInternAtom(d, "_NET_WM_WINDOW_TYPE", False)),
          typeNormal(XInternAtom(d, "_NET_WM_WINDOW_TYPE_NORMAL", False)),
          typeUtility(XInternAtom(d, "_NET_WM_WINDOW_TYPE_UTILITY", False)),
          activeWindow(XInternAtom(d, "_NET_ACTIVE_WINDOW", False)),
          opacity(XInternAtom(d, "_NET_WM_WINDOW_OPACITY", False)),
          motifHints(XInternAtom(d, "_MOTIF_WM_HINTS", False)) {}
    Atom wmProtocols, wmDeleteWindow, netWmPid, netWmName, utf8String, netWmIcon, netWmState, stateAbove,
        stateSkipTaskbar, stateMaxVert, stateMaxHorz, windowType, typeNormal, typeUtility, activeWindow, opacity,
        motifHints;
};

class Provider;

// What an X window listens to, besides what its input context filters.
constexpr long kEventMask = ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                            PointerMotionMask | LeaveWindowMask | StructureNotifyMask | FocusChangeMask |
                            PropertyChangeMask;

// The input context of one window, made, used and destroyed on the event
// thread only: Xlib's input-method calls are not thread-safe. XDestroyIC
// unlinks the context's event filter from the display's filter list without
// the display lock, and XCreateIC and XDestroyIC edit the input method's
// list of contexts without any lock, while the event thread walks the filter
// list in XFilterEvent for every event; a context destroyed on a window's
// thread corrupted that list. Other threads hand requests over (a candidate
// spot, a reset) and wake the event thread, which also answers an input
// method's round trips. Shared by the surface, the ImeContext's handlers
// (weakly) and, once the surface is gone, the provider's list of contexts
// to destroy.
struct InputContext {
    explicit InputContext(std::unique_ptr<XimPreedit> p) : preedit(std::move(p)) {}

    // The Xlib callbacks' client data: lives as long as the context.
    const std::unique_ptr<XimPreedit> preedit;

    // Event thread only.
    XIC ic = nullptr;
    bool tried = false;  // made once, or failed once

    std::mutex mutex;  // guards the requests below
    bool spotPending = false;
    XPoint spot{};
    std::vector<bool> resets;  // ImmNotifyIME(NI_COMPOSITIONSTR): commit flags, oldest first
};

// The X window of one platform window. Its IWindowSurface calls come from any
// thread; the translator and the input context belong to the event thread
// (and the constructor).
class Surface : public Platform::IWindowSurface {
public:
    Surface(std::shared_ptr<Provider> provider, const std::shared_ptr<Platform::Window>& window);
    ~Surface() override;

    ::Window xid() const { return xid_; }
    Platform::WindowHandle window() const { return Platform::WindowHandle(window_.lock()); }

    void setVisible(bool visible) override;
    void setMinimized(bool minimized) override;
    void setRect(const Platform::WindowRect& rect) override;
    void bringToFront() override;
    Platform::ScreenMetrics screenMetrics() const override;
    std::optional<int> showConfirmationDialog(const Platform::ConfirmationTexts& texts) override {
        return runConfirmationDialog(texts);
    }
    bool showMessageBox(const Platform::MessageBoxTexts& texts) override { return runMessageBox(texts); }
    void setTitle(const std::string& utf8Title) override;
    void setLayeredAlpha(unsigned char alpha) override;
    void setStyle(unsigned styleBits, const Platform::WindowHandle& owner, const std::string& className) override;
    void setCursor(int cursorId) override;
    void invalidate(bool erase) override;
    void drawPixels(int width, int height, const std::vector<std::uint32_t>& argb) override;

    // The pixels (0xAARRGGBB rows) become the window's background, shown at
    // once when it is mapped.
    void setBackgroundImage(int width, int height, const std::vector<std::uint32_t>& argb);
    // The map hold of X11Surfaces: any thread.
    void holdMapUntilPainted(std::uint32_t background);
    void releaseMapHold();
    bool waitsForPaint();
    void paintedBeforeMap(int width, int height, const std::vector<std::uint32_t>& argb);
    // A renderer's frame, put at the top-left corner through `via` (the
    // renderers' connection). Any thread.
    void putFrame(Display* via, int width, int height, const std::vector<std::uint32_t>& argb);
    // Maps a shown window whose wait for a frame is over.
    void updateMapping();

    // Event thread only.
    void handle(XEvent& event);
    void armLeave() { leaveArmed_ = true; }
    // Event thread: makes the input context on the first call (or lets a
    // child's keys go to its top-level window). Called before any event of
    // the window is filtered, so no key reaches the window ahead of its
    // context.
    void readyInputContext();
    // Event thread: readies the input context, then carries out the spot
    // and resets other threads handed over.
    void serviceInputContext();

    // Null without an input method.
    const std::shared_ptr<InputContext>& inputContext() const { return input_; }
    const std::shared_ptr<ImeContext>& imeContext() const { return imeContext_; }

private:
    void makeInputContext();  // event thread
    void post(const std::vector<Platform::WindowMessage>& messages);
    void handleKey(XKeyEvent& key);
    // The window system moved or resized the window: its rectangle follows.
    void noteConfigure(const XConfigureEvent& configure);
    // WM_NORMAL_HINTS: a fixed-size window's minimum and maximum are its
    // size; others have none. Under mutex_.
    void writeSizeHints();

    std::shared_ptr<Provider> provider_;
    Display* const display_;
    std::weak_ptr<Platform::Window> window_;
    ::Window xid_ = 0;

    std::mutex mutex_;  // guards the state below
    bool visible_ = false;
    bool layered_ = false;
    unsigned char alpha_ = 255;
    bool mapped_ = false;
    bool fixedSize_ = false;  // a top-level pop-up: no resizing border
    int width_ = kDefaultSide, height_ = kDefaultSide;  // as last asked for
    int paintHolds_ = 0;          // renderers that draw into the window
    unsigned long holdBackground_ = 0;
    bool painted_ = false;        // a frame was painted since the window was last unmapped
    std::optional<std::chrono::steady_clock::time_point> shownAt_;  // shown, unmapped, waiting for a frame

    std::atomic<bool> doubleClicks_{false};  // the class's CS_DBLCLKS, from setStyle

    // Event thread only.
    XEventTranslator translator_;
    std::atomic<bool> leaveArmed_{false};
    bool focused_ = false;
    bool framed_ = false;  // a window manager's frame is the parent
    bool keysLeftToParent_ = false;

    // A child window: keys go to its top-level window (set by setStyle,
    // carried out by the event thread).
    std::atomic<bool> child_{false};

    // Set by the constructor; null without an input method.
    std::shared_ptr<ImeContext> imeContext_;
    std::shared_ptr<InputContext> input_;
};

class Provider : public X11Surfaces, public std::enable_shared_from_this<Provider> {
public:
    explicit Provider(Display* display);
    ~Provider() override;

    void start();
    // Wakes the event thread: to stop, or to serve input contexts.
    static constexpr char kWakeStop = 1, kWakeInput = 2;
    void wake(char reason);
    // Hands a gone surface's input context to the event thread to destroy.
    void retire(std::shared_ptr<InputContext> context);

    void install() override;
    Display* display() const override { return display_; }
    unsigned long xWindowOf(const Platform::WindowHandle& window) const override;
    Platform::WindowHandle windowOf(unsigned long xWindow) const override;
    int dpi() const override { return dpi_; }
    void trackMouseLeave(const Platform::WindowHandle& window) override;
    int vkKeyScan(char32_t character) const override { return layout_.vkKeyScan(character); }
    void setIcon(const Platform::WindowHandle& window, int width, int height,
                 const std::vector<std::uint32_t>& argb) override;
    void sync() override { XSync(display_, False); }
    std::optional<std::pair<int, int>> clientSize(const Platform::WindowHandle& window) const override;
    std::optional<std::pair<int, int>> screenOrigin(const Platform::WindowHandle& window) const override;
    void drawImage(const Platform::WindowHandle& window, int width, int height,
                   const std::vector<std::uint32_t>& argb) override;
    void holdMapUntilPainted(const Platform::WindowHandle& window, std::uint32_t background) override;
    void releaseMapHold(const Platform::WindowHandle& window) override;
    bool waitsForPaint(const Platform::WindowHandle& window) const override;
    void paintedBeforeMap(const Platform::WindowHandle& window, int width, int height,
                          const std::vector<std::uint32_t>& argb) override;
    std::optional<std::pair<int, int>> pointerPosition(const Platform::WindowHandle& window) const override;

    const Atoms& atoms() const { return atoms_; }
    XIM im() const { return im_; }
    Cursor cursor(int cursorId);
    void add(const std::shared_ptr<Surface>& surface);
    void remove(::Window xid);
    // Feeds the process's key table: the keys held (as the window with the
    // event saw them) and the lock keys' state from the server. Event thread.
    void setKeysDown(const std::set<unsigned>& keys);
    void updateLockKeys();

private:
    std::shared_ptr<Surface> find(::Window xid) const;
    std::vector<std::shared_ptr<Surface>> all() const;
    void run();
    // Event thread, or once it has ended.
    void destroyRetired();

    Display* const display_;
    const Atoms atoms_;
    int dpi_ = 96;
    XIM im_ = nullptr;
    KeyboardLayout layout_;
    int wakeFds_[2] = {-1, -1};
    std::thread thread_;

    mutable std::mutex mutex_;  // guards the members below
    std::map<::Window, std::weak_ptr<Surface>> surfaces_;
    std::map<int, Cursor> cursors_;
    std::set<unsigned> keysDown_;  // as last written to the key table
    std::vector<std::shared_ptr<InputContext>> retired_;  // to destroy on the event thread
    unsigned numLockMask_ = 0;     // the modifier bit Num_Lock sets; constant after construction
};

// ---- Surface ----

std::shared_ptr<Surface> surfaceOf(const Platform::WindowHandle& window) {
    std::shared_ptr<Platform::Window> target = window.lock();
    return target ? std::dynamic_pointer_cast<Surface>(target->attachedSurface()) : nullptr;
}

Surface::Surface(std::shared_ptr<Provider> provider, const std::shared_ptr<Platform::Window>& window)
    : provider_(std::move(provider)), display_(provider_->display()), window_(window) {
    const int screen = DefaultScreen(display_);
    const Platform::WindowRect rect = window->rect();
    XSetWindowAttributes attributes{};
    attributes.background_pixel = BlackPixel(display_, screen);
    attributes.event_mask = kEventMask;
    // A resize keeps what is shown at its place; only the new strips get
    // the background until the next frame is drawn.
    attributes.bit_gravity = NorthWestGravity;
    if (rect.width > 0 && rect.height > 0) {
        width_ = rect.width;
        height_ = rect.height;
    }
    xid_ = XCreateWindow(display_, RootWindow(display_, screen), rect.x, rect.y, static_cast<unsigned>(width_),
                         static_cast<unsigned>(height_), 0, CopyFromParent, InputOutput, CopyFromParent,
                         CWBackPixel | CWBitGravity | CWEventMask, &attributes);
    const Atoms& a = provider_->atoms();
    Atom protocols[] = {a.wmDeleteWindow};
    XSetWMProtocols(display_, xid_, protocols, 1);
    const long pid = ::getpid();
    XChangeProperty(display_, xid_, a.netWmPid, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XWMHints hints{};
    hints.flags = InputHint;
    hints.input = True;
    XSetWMHints(display_, xid_, &hints);

    if (provider_->im()) {
        // The context itself is made by the event thread (readyInputContext).
        imeContext_ = std::make_shared<ImeContext>();
        std::weak_ptr<Platform::Window> weak = window_;
        input_ = std::make_shared<InputContext>(
            std::make_unique<XimPreedit>(imeContext_, [weak](const Platform::WindowMessage& m) {
                if (auto w = weak.lock()) w->post(m);
            }));
        std::weak_ptr<InputContext> input = input_;
        std::weak_ptr<Provider> provider = provider_;
        // Weak: the ImeContext outlives the surface in the window registry,
        // and a handler copied before the surface went may still run.
        auto request = [input, provider](const std::function<void(InputContext&)>& change) {
            std::shared_ptr<InputContext> target = input.lock();
            if (!target) return;
            {
                std::lock_guard<std::mutex> lock(target->mutex);
                change(*target);
            }
            if (auto p = provider.lock()) p->wake(Provider::kWakeInput);
        };
        imeContext_->setResetHandler(
            [request](bool commit) { request([commit](InputContext& c) { c.resets.push_back(commit); }); });
        imeContext_->setSpotHandler([request](int x, int y) {
            request([x, y](InputContext& c) {
                c.spot = XPoint{static_cast<short>(x), static_cast<short>(y)};
                c.spotPending = true;
            });
        });
        ImeContext::attach(Platform::WindowHandle(window), imeContext_);
    }
    XFlush(display_);
}

Surface::~Surface() {
    provider_->remove(xid_);
    if (imeContext_) {
        imeContext_->setResetHandler(nullptr);
        imeContext_->setSpotHandler(nullptr);
    }
    if (input_) provider_->retire(std::move(input_));
    XDestroyWindow(display_, xid_);
    XFlush(display_);
}

void Surface::makeInputContext() {
    XIM im = provider_->im();
    XimPreedit* preedit = input_->preedit.get();
    XIMStyles* styles = nullptr;
    bool callbacks = false;
    if (!XGetIMValues(im, XNQueryInputStyle, &styles, nullptr) && styles) {
        for (unsigned short i = 0; i < styles->count_styles; ++i)
            if (styles->supported_styles[i] == (XIMPreeditCallbacks | XIMStatusNothing)) callbacks = true;
        XFree(styles);
    }
    XIC ic = nullptr;
    if (callbacks) {
        XIMCallback start{reinterpret_cast<XPointer>(preedit),
                          reinterpret_cast<XIMProc>(reinterpret_cast<void (*)()>(&XimPreedit::startCallback))};
        XIMCallback draw{reinterpret_cast<XPointer>(preedit), &XimPreedit::drawCallback};
        XIMCallback caret{reinterpret_cast<XPointer>(preedit), &XimPreedit::caretCallback};
        XIMCallback done{reinterpret_cast<XPointer>(preedit), &XimPreedit::doneCallback};
        XVaNestedList preeditAttributes =
            XVaCreateNestedList(0, XNPreeditStartCallback, &start, XNPreeditDrawCallback, &draw,
                                XNPreeditCaretCallback, &caret, XNPreeditDoneCallback, &done, nullptr);
        ic = XCreateIC(im, XNInputStyle, XIMPreeditCallbacks | XIMStatusNothing, XNClientWindow, xid_, XNFocusWindow,
                       xid_, XNPreeditAttributes, preeditAttributes, nullptr);
        XFree(preeditAttributes);
    }
    if (!ic)
        ic = XCreateIC(im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, xid_, XNFocusWindow,
                       xid_, nullptr);
    if (!ic) {
        debugLog("X input context for window 0x%lx cannot be made; keys go without an input method\n",
                 static_cast<unsigned long>(xid_));
        return;
    }
    input_->ic = ic;
    long filterMask = 0;
    XGetICValues(ic, XNFilterEvents, &filterMask, nullptr);
    XSelectInput(display_, xid_, kEventMask | filterMask);
    if (focused_) XSetICFocus(ic);  // the focus came before the context
}

void Surface::readyInputContext() {
    if (child_.load() && !keysLeftToParent_) {
        // X hands a key to the window under the pointer inside the focus
        // window; a Win32 child gets none: without key events selected the
        // server passes them up to the top-level window, whose input
        // context filters them.
        keysLeftToParent_ = true;
        if (input_) {
            input_->tried = true;
            if (input_->ic) XDestroyIC(std::exchange(input_->ic, nullptr));
        }
        XSelectInput(display_, xid_, kEventMask & ~(KeyPressMask | KeyReleaseMask));
        XFlush(display_);
    }
    if (!input_ || input_->tried) return;
    input_->tried = true;
    makeInputContext();
}

void Surface::serviceInputContext() {
    readyInputContext();
    if (!input_) return;
    bool spotPending = false;
    XPoint spot{};
    std::vector<bool> resets;
    {
        std::lock_guard<std::mutex> lock(input_->mutex);
        spotPending = std::exchange(input_->spotPending, false);
        spot = input_->spot;
        resets.swap(input_->resets);
    }
    XIC ic = input_->ic;
    if (!ic) return;  // no context: nothing to place or reset
    if (spotPending) {
        // The input method places its candidate window at the spot.
        XVaNestedList attributes = XVaCreateNestedList(0, XNSpotLocation, &spot, nullptr);
        XSetICValues(ic, XNPreeditAttributes, attributes, nullptr);
        XFree(attributes);
    }
    for (const bool commit : resets) {
        // XmbResetIC hands back what was composed; a commit sends it.
        char* composed = XmbResetIC(ic);
        if (composed) {
            if (commit) input_->preedit->commit(composed);
            XFree(composed);
        }
        input_->preedit->done();
    }
}

void Surface::updateMapping() {
    // Under the lock, so the X requests of two threads keep the order of
    // their decisions.
    std::lock_guard<std::mutex> lock(mutex_);
    const bool shown = visible_ && !(layered_ && alpha_ == 0);
    bool map = shown;
    if (!shown) {
        shownAt_.reset();
    } else if (!mapped_ && paintHolds_ > 0 && !painted_) {
        const auto now = std::chrono::steady_clock::now();
        if (!shownAt_) shownAt_ = now;
        map = now - *shownAt_ >= X11Surfaces::kPaintWait;
        if (map) debugLog("window 0x%lx mapped without a painted frame\n", static_cast<unsigned long>(xid_));
    }
    if (map == mapped_) return;
    mapped_ = map;
    if (map) {
        shownAt_.reset();
        XMapWindow(display_, xid_);
        // The server showed the frame painted before the map; from now on the
        // renderer draws, and a resize or an expose shows the plain colour
        // until it has, never that first frame again (tiled, as a background
        // fills a larger window).
        if (paintHolds_ > 0 && painted_) XSetWindowBackground(display_, xid_, holdBackground_);
    } else {
        XUnmapWindow(display_, xid_);
        if (paintHolds_ > 0) {
            // The next show waits for a frame of its own, not the last one.
            painted_ = false;
            XSetWindowBackground(display_, xid_, holdBackground_);
        }
    }
    XFlush(display_);
}

void Surface::holdMapUntilPainted(std::uint32_t background) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++paintHolds_;
    holdBackground_ = background & 0xFFFFFF;
    if (!painted_) {
        XSetWindowBackground(display_, xid_, holdBackground_);
        XFlush(display_);
    }
}

void Surface::releaseMapHold() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (paintHolds_ > 0) --paintHolds_;
    }
    updateMapping();  // a show that waited for that renderer goes ahead
}

bool Surface::waitsForPaint() {
    std::lock_guard<std::mutex> lock(mutex_);
    return paintHolds_ > 0 && !mapped_ && !painted_ && shownAt_.has_value();
}

void Surface::paintedBeforeMap(int width, int height, const std::vector<std::uint32_t>& argb) {
    setBackgroundImage(width, height, argb);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        painted_ = true;
    }
    updateMapping();
}

// Draws 0xAARRGGBB rows at the drawable's top-left corner (alpha ignored);
// false for pixels that do not make a width x height image.
bool putPixels(Display* display, Drawable target, int width, int height, const std::vector<std::uint32_t>& argb) {
    if (width <= 0 || height <= 0 || argb.size() != static_cast<std::size_t>(width) * height) return false;
    const int screen = DefaultScreen(display);
    // A 24-bit TrueColor visual takes 32-bit pixels 0x00RRGGBB. XPutImage
    // only reads the data.
    XImage* image = XCreateImage(display, DefaultVisual(display, screen),
                                 static_cast<unsigned>(DefaultDepth(display, screen)), ZPixmap, 0,
                                 const_cast<char*>(reinterpret_cast<const char*>(argb.data())),
                                 static_cast<unsigned>(width), static_cast<unsigned>(height), 32, width * 4);
    if (!image) return false;
    GC gc = XCreateGC(display, target, 0, nullptr);
    XPutImage(display, target, gc, image, 0, 0, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XFreeGC(display, gc);
    image->data = nullptr;  // owned by the caller
    XDestroyImage(image);
    return true;
}

void Surface::putFrame(Display* via, int width, int height, const std::vector<std::uint32_t>& argb) {
    if (putPixels(via, xid_, width, height, argb)) XFlush(via);
}

void Surface::setBackgroundImage(int width, int height, const std::vector<std::uint32_t>& argb) {
    if (width <= 0 || height <= 0 || argb.size() != static_cast<std::size_t>(width) * height) return;
    const unsigned depth = static_cast<unsigned>(DefaultDepth(display_, DefaultScreen(display_)));
    const Pixmap pixmap =
        XCreatePixmap(display_, xid_, static_cast<unsigned>(width), static_cast<unsigned>(height), depth);
    putPixels(display_, pixmap, width, height, argb);
    XSetWindowBackgroundPixmap(display_, xid_, pixmap);
    XFreePixmap(display_, pixmap);  // the window keeps its background
    XClearWindow(display_, xid_);   // shown now when the window is mapped
    XFlush(display_);
}

void Surface::setVisible(bool visible) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        visible_ = visible;
    }
    updateMapping();
}

void Surface::setMinimized(bool minimized) {
    bool mapped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        mapped = mapped_;
    }
    if (!mapped) return;
    if (minimized)
        XIconifyWindow(display_, xid_, DefaultScreen(display_));
    else
        XMapWindow(display_, xid_);
    XFlush(display_);
}

void Surface::setRect(const Platform::WindowRect& rect) {
    if (rect.width <= 0 || rect.height <= 0) {
        XMoveWindow(display_, xid_, rect.x, rect.y);
    } else {
        std::lock_guard<std::mutex> lock(mutex_);
        width_ = rect.width;
        height_ = rect.height;
        // The hints first: a window manager holds a fixed-size window to them.
        if (fixedSize_) writeSizeHints();
        XMoveResizeWindow(display_, xid_, rect.x, rect.y, static_cast<unsigned>(rect.width),
                          static_cast<unsigned>(rect.height));
    }
    XFlush(display_);
}

void Surface::writeSizeHints() {
    if (!fixedSize_) {
        XDeleteProperty(display_, xid_, XA_WM_NORMAL_HINTS);
        return;
    }
    XSizeHints* hints = XAllocSizeHints();
    if (!hints) return;
    hints->flags = PMinSize | PMaxSize;
    hints->min_width = hints->max_width = width_;
    hints->min_height = hints->max_height = height_;
    XSetWMNormalHints(display_, xid_, hints);
    XFree(hints);
}

void Surface::noteConfigure(const XConfigureEvent& configure) {
    std::shared_ptr<Platform::Window> window = window_.lock();
    if (!window) return;
    Platform::WindowRect rect = window->rect();
    // A window manager's own notice gives the position on the screen; the
    // server's gives it in the parent, which is the screen (or, for a
    // child, the window it belongs to) unless a frame holds the window.
    if (configure.send_event || !framed_) {
        rect.x = configure.x;
        rect.y = configure.y;
    }
    rect.width = configure.width;
    rect.height = configure.height;
    window->surfaceMoved(rect);
}

void Surface::bringToFront() {
    const Atoms& a = provider_->atoms();
    XRaiseWindow(display_, xid_);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = xid_;
    event.xclient.message_type = a.activeWindow;
    event.xclient.format = 32;
    event.xclient.data.l[0] = 1;  // a normal application
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    // Without a window manager nobody answers _NET_ACTIVE_WINDOW: focus it
    // directly while it is viewable (an unmapped window cannot take focus).
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display_, xid_, &attributes) && attributes.map_state == IsViewable)
        XSetInputFocus(display_, xid_, RevertToParent, CurrentTime);
    XFlush(display_);
}

Platform::ScreenMetrics Surface::screenMetrics() const {
    Platform::ScreenMetrics metrics;
    const int screen = DefaultScreen(display_);
    metrics.width = DisplayWidth(display_, screen);
    metrics.height = DisplayHeight(display_, screen);
    metrics.dpiX = metrics.dpiY = provider_->dpi();
    return metrics;
}

void Surface::setTitle(const std::string& utf8Title) {
    const Atoms& a = provider_->atoms();
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8Title.data());
    const int length = static_cast<int>(utf8Title.size());
    XChangeProperty(display_, xid_, a.netWmName, a.utf8String, 8, PropModeReplace, bytes, length);
    XChangeProperty(display_, xid_, XA_WM_NAME, a.utf8String, 8, PropModeReplace, bytes, length);
    XFlush(display_);
}

void Surface::setLayeredAlpha(unsigned char alpha) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        layered_ = true;
        alpha_ = alpha;
    }
    const Atoms& a = provider_->atoms();
    if (alpha == 0 || alpha == 255) {
        XDeleteProperty(display_, xid_, a.opacity);
    } else {
        const unsigned long opacity = static_cast<unsigned long>(alpha) * 0xFFFFFFFFul / 255ul;
        XChangeProperty(display_, xid_, a.opacity, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&opacity), 1);
    }
    updateMapping();
}

void Surface::setStyle(unsigned styleBits, const Platform::WindowHandle& owner, const std::string& className) {
    doubleClicks_ = classHasDoubleClicks(className);
    // Pop-ups have no resizing border (WS_POPUP without WS_THICKFRAME): a
    // window manager, a tiling one too, keeps them at the size asked for.
    const bool fixedSize =
        (styleBits & Platform::WindowStyle::kPopup) && !(styleBits & Platform::WindowStyle::kChild);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        fixedSize_ = fixedSize;
        writeSizeHints();
    }
    const Atoms& a = provider_->atoms();
    const ::Window ownerXid = provider_->xWindowOf(owner);
    if ((styleBits & Platform::WindowStyle::kChild) && ownerXid) {
        XReparentWindow(display_, xid_, ownerXid, 0, 0);
        // One input context per thread's windows, as IMM32's default one:
        // the child's IME messages are read from its top-level window's.
        const std::shared_ptr<Platform::Window> ownerWindow = owner.lock();
        const auto ownerSurface =
            ownerWindow ? std::dynamic_pointer_cast<Surface>(ownerWindow->attachedSurface()) : nullptr;
        if (ownerSurface && ownerSurface->imeContext()) ImeContext::attach(window(), ownerSurface->imeContext());
        child_ = true;
        provider_->wake(Provider::kWakeInput);
    } else if (ownerXid) {
        XSetTransientForHint(display_, xid_, ownerXid);
    }
    // Only the layer's own window class has a frame; hosts and layers are
    // borderless (WS_POPUP).
    struct {
        unsigned long flags, functions, decorations;
        long inputMode;
        unsigned long status;
    } motif{2 /* decorations */, 0, className == kDecoratedClass ? 1ul : 0ul, 0, 0};
    XChangeProperty(display_, xid_, a.motifHints, a.motifHints, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&motif), 5);
    std::vector<Atom> states;
    if (styleBits & Platform::WindowStyle::kTopMost) states.push_back(a.stateAbove);
    if (styleBits & Platform::WindowStyle::kTool) states.push_back(a.stateSkipTaskbar);
    XChangeProperty(display_, xid_, a.netWmState, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(states.data()), static_cast<int>(states.size()));
    const Atom type = (styleBits & Platform::WindowStyle::kTool) ? a.typeUtility : a.typeNormal;
    XChangeProperty(display_, xid_, a.windowType, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&type), 1);
    if (!className.empty()) {
        std::string resName = className;
        XClassHint hint{resName.data(), resName.data()};
        XSetClassHint(display_, xid_, &hint);
    }
    XFlush(display_);
}

void Surface::setCursor(int cursorId) {
    XDefineCursor(display_, xid_, provider_->cursor(cursorId));
    XFlush(display_);
}

void Surface::invalidate(bool erase) {
    if (erase) {
        // A frame painted before the map may be the background: the plain
        // colour wipes the view instead of showing that frame again.
        {
            std::lock_guard<std::mutex> lock(mutex_);
            XSetWindowBackground(display_, xid_, holdBackground_);
        }
        XClearArea(display_, xid_, 0, 0, 0, 0, True);  // the background, then Expose
    } else {
        XEvent expose{};
        expose.xexpose.type = Expose;
        expose.xexpose.window = xid_;
        XSendEvent(display_, xid_, False, ExposureMask, &expose);
    }
    // Renderers draw on a connection of their own: the server handles the
    // erase before anything they draw after this call.
    XSync(display_, False);
}

void Surface::drawPixels(int width, int height, const std::vector<std::uint32_t>& argb) {
    setBackgroundImage(width, height, argb);
}

void Surface::post(const std::vector<Platform::WindowMessage>& messages) {
    std::shared_ptr<Platform::Window> window = window_.lock();
    if (!window) return;
    for (const Platform::WindowMessage& m : messages) window->post(m);
}

void Surface::handleKey(XKeyEvent& key) {
    std::string buffer(64, '\0');
    KeySym keysym = NoSymbol;
    int length = 0;
    XIC ic = input_ ? input_->ic : nullptr;
    if (key.type == KeyPress && ic) {
        Status status = 0;
        length = Xutf8LookupString(ic, &key, buffer.data(), static_cast<int>(buffer.size()), &keysym, &status);
        if (status == XBufferOverflow && length > 0) {
            // A commit longer than the buffer (some twenty CJK characters):
            // X said how long; the same event hands it over again.
            buffer.assign(static_cast<size_t>(length), '\0');
            length = Xutf8LookupString(ic, &key, buffer.data(), length, &keysym, &status);
        }
        if (status != XLookupChars && status != XLookupBoth) length = 0;
        // Text the input method commits comes as a key event of its own,
        // without a keycode, or while a preedit is shown.
        if (length > 0 && (key.keycode == 0 || input_->preedit->composing())) {
            input_->preedit->commit(buffer.substr(0, static_cast<size_t>(length)));
            return;
        }
    } else {
        length = XLookupString(&key, buffer.data(), static_cast<int>(buffer.size()), &keysym, nullptr);
        if (key.type != KeyPress) length = 0;
    }
    if (key.keycode == 0) return;
    XInputRecord record;
    record.kind = key.type == KeyPress ? XInputRecord::Kind::KeyDown : XInputRecord::Kind::KeyUp;
    record.keycode = key.keycode;
    record.keysym = keysym;
    record.baseKeysym = XkbKeycodeToKeysym(display_, static_cast<KeyCode>(key.keycode), 0, 0);
    record.text.assign(buffer.data(), static_cast<size_t>(std::clamp(length, 0, static_cast<int>(buffer.size()))));
    record.state = key.state;
    record.time = key.time;
    // The key table is current before the window sees the messages, as
    // GetKeyState is while a key message is handled.
    const std::vector<Platform::WindowMessage> messages = translator_.translate(record);
    provider_->setKeysDown(translator_.keysDown());
    provider_->updateLockKeys();
    post(messages);
}

void Surface::handle(XEvent& event) {
    if (leaveArmed_.exchange(false)) translator_.armLeaveTracking();
    translator_.setDoubleClicks(doubleClicks_.load());
    XInputRecord record;
    using Kind = XInputRecord::Kind;
    switch (event.type) {
        case KeyPress:
        case KeyRelease: handleKey(event.xkey); return;
        case ButtonPress:
        case ButtonRelease: {
            const XButtonEvent& b = event.xbutton;
            record.kind = event.type == ButtonPress ? Kind::MouseDown : Kind::MouseUp;
            record.button = b.button;
            record.x = b.x;
            record.y = b.y;
            record.rootX = b.x_root;
            record.rootY = b.y_root;
            record.state = b.state;
            record.time = b.time;
            break;
        }
        case MotionNotify: {
            const XMotionEvent& m = event.xmotion;
            record.kind = Kind::Motion;
            record.x = m.x;
            record.y = m.y;
            record.rootX = m.x_root;
            record.rootY = m.y_root;
            record.state = m.state;
            record.time = m.time;
            break;
        }
        case LeaveNotify:
            if (event.xcrossing.mode != NotifyNormal) return;
            record.kind = Kind::Leave;
            break;
        case ReparentNotify:
            framed_ = event.xreparent.parent != DefaultRootWindow(display_) &&
                      provider_->windowOf(event.xreparent.parent).isNull();
            return;
        case ConfigureNotify:
            noteConfigure(event.xconfigure);
            record.kind = Kind::Configure;
            record.width = event.xconfigure.width;
            record.height = event.xconfigure.height;
            break;
        case PropertyNotify: {
            const Atoms& a = provider_->atoms();
            if (event.xproperty.atom != a.netWmState) return;
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            bool vert = false, horz = false;
            if (XGetWindowProperty(display_, xid_, a.netWmState, 0, 64, False, XA_ATOM, &type, &format, &count, &after,
                                   &data) == Success &&
                data) {
                const auto* states = reinterpret_cast<const Atom*>(data);
                for (unsigned long i = 0; i < count; ++i) {
                    vert |= states[i] == a.stateMaxVert;
                    horz |= states[i] == a.stateMaxHorz;
                }
                XFree(data);
            }
            record.kind = Kind::MaximizedChanged;
            record.maximized = vert && horz;
            break;
        }
        case ClientMessage: {
            const Atoms& a = provider_->atoms();
            if (event.xclient.message_type != a.wmProtocols ||
                static_cast<Atom>(event.xclient.data.l[0]) != a.wmDeleteWindow)
                return;
            record.kind = Kind::DeleteRequest;
            break;
        }
        case Expose:
            if (event.xexpose.count != 0) return;
            record.kind = Kind::Paint;
            break;
        case FocusIn:
        case FocusOut:
            if (event.xfocus.mode == NotifyGrab || event.xfocus.mode == NotifyUngrab) return;
            if (event.xfocus.detail == NotifyPointer) return;
            if (event.type == FocusIn) {
                record.kind = Kind::FocusGained;
                provider_->updateLockKeys();
                Platform::ForegroundState::instance().set(window());
                focused_ = true;
                if (input_ && input_->ic) XSetICFocus(input_->ic);
            } else {
                record.kind = Kind::FocusLost;
                if (Platform::ForegroundState::instance().get() == window())
                    Platform::ForegroundState::instance().set({});
                focused_ = false;
                if (input_ && input_->ic) XUnsetICFocus(input_->ic);
            }
            break;
        default: return;
    }
    if (record.kind == Kind::MouseDown || record.kind == Kind::MouseUp || record.kind == Kind::Motion) {
        unsigned hookId = 0;
        if (record.kind == Kind::Motion) {
            hookId = Platform::WindowMessageId::kMouseMove;
        } else if (record.button >= 4 && record.button <= 7) {
            hookId = record.kind == Kind::MouseDown ? (record.button >= 6 ? Platform::WindowMessageId::kMouseHWheel
                                                                             : Platform::WindowMessageId::kMouseWheel)
                                                      : 0;
        } else {
            static constexpr unsigned kDown[] = {0, Platform::WindowMessageId::kLButtonDown,
                                                 Platform::WindowMessageId::kMButtonDown,
                                                 Platform::WindowMessageId::kRButtonDown};
            static constexpr unsigned kUp[] = {0, Platform::WindowMessageId::kLButtonUp,
                                               Platform::WindowMessageId::kMButtonUp,
                                               Platform::WindowMessageId::kRButtonUp};
            if (record.button >= 1 && record.button <= 3)
                hookId = record.kind == Kind::MouseDown ? kDown[record.button] : kUp[record.button];
        }
        if (hookId) Platform::MouseHooks::instance().notify(hookId, record.rootX, record.rootY);
    }
    const std::vector<Platform::WindowMessage> messages = translator_.translate(record);
    if (record.kind == Kind::FocusLost) provider_->setKeysDown(translator_.keysDown());
    post(messages);
}

// ---- Provider ----

Provider::Provider(Display* display) : display_(display), atoms_(display) {
    if (const char* resources = XResourceManagerString(display_)) {
        if (std::optional<double> dpi = xftDpiFromResources(resources)) dpi_ = static_cast<int>(*dpi + 0.5);
    }
    Bool detectable = False;
    XkbSetDetectableAutoRepeat(display_, True, &detectable);
    layout_ = KeyboardLayout::fromDisplay(display_);
    numLockMask_ = XkbKeysymToModifiers(display_, XK_Num_Lock);
    // The input method needs a UTF-8 character type; the library keeps the
    // process in one (setUtf8Locale), a test program may not have.
    const char* ctype = std::setlocale(LC_CTYPE, nullptr);
    if (!ctype || std::string(ctype) == "C") std::setlocale(LC_CTYPE, "C.UTF-8");
    if (XSupportsLocale()) {
        XSetLocaleModifiers("");
        im_ = XOpenIM(display_, nullptr, nullptr, nullptr);
    }
    if (::pipe2(wakeFds_, O_CLOEXEC) != 0) wakeFds_[0] = wakeFds_[1] = -1;
}

Provider::~Provider() {
    wake(kWakeStop);
    if (thread_.joinable()) thread_.join();
    destroyRetired();  // before the input method closes
    for (auto& [id, cursor] : cursors_) XFreeCursor(display_, cursor);
    if (im_) XCloseIM(im_);
    XCloseDisplay(display_);
    for (int fd : wakeFds_)
        if (fd >= 0) ::close(fd);
}

void Provider::start() { thread_ = std::thread([this] { run(); }); }

void Provider::wake(char reason) {
    if (wakeFds_[1] >= 0) (void)::write(wakeFds_[1], &reason, 1);
}

void Provider::retire(std::shared_ptr<InputContext> context) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        retired_.push_back(std::move(context));
    }
    wake(kWakeInput);
}

void Provider::destroyRetired() {
    std::vector<std::shared_ptr<InputContext>> retired;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        retired.swap(retired_);
    }
    for (const std::shared_ptr<InputContext>& context : retired)
        if (context->ic) XDestroyIC(context->ic);
}

std::vector<std::shared_ptr<Surface>> Provider::all() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::shared_ptr<Surface>> live;
    for (const auto& [xid, weak] : surfaces_)
        if (std::shared_ptr<Surface> surface = weak.lock()) live.push_back(std::move(surface));
    return live;
}

void Provider::run() {
    constexpr auto kWaitCheckPeriod = std::chrono::milliseconds(200);
    auto lastWaitCheck = std::chrono::steady_clock::now();
    const int xfd = ConnectionNumber(display_);
    for (;;) {
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            // A new window's wake may still be unread while its first
            // events, a focus and keys among them, come in.
            std::shared_ptr<Surface> surface = find(event.xany.window);
            if (surface) surface->readyInputContext();
            if (XFilterEvent(&event, None)) continue;
            if (surface) surface->handle(event);
        }
        pollfd fds[2] = {{xfd, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
        if (::poll(fds, wakeFds_[0] >= 0 ? 2 : 1, 200) < 0 && errno != EINTR) return;
        if (fds[1].revents) {
            char reasons[64];
            const ssize_t n = ::read(wakeFds_[0], reasons, sizeof reasons);
            if (n <= 0 || std::memchr(reasons, kWakeStop, static_cast<size_t>(n))) return;
            destroyRetired();
            for (const std::shared_ptr<Surface>& surface : all()) surface->serviceInputContext();
        }
        if (fds[0].revents & (POLLERR | POLLHUP)) {
            debugLog("X connection lost; the event thread ends\n");
            return;
        }
        // A shown window whose wait for its first frame ran out is mapped.
        if (const auto now = std::chrono::steady_clock::now(); now - lastWaitCheck >= kWaitCheckPeriod) {
            lastWaitCheck = now;
            for (const std::shared_ptr<Surface>& surface : all()) surface->updateMapping();
        }
    }
}

void Provider::install() {
    std::weak_ptr<Provider> weak = weak_from_this();
    Platform::setWindowSurfaceFactory(
        [weak](const std::shared_ptr<Platform::Window>& window) -> std::shared_ptr<Platform::IWindowSurface> {
            std::shared_ptr<Provider> self = weak.lock();
            if (!self) return nullptr;
            auto surface = std::make_shared<Surface>(self, window);
            self->add(surface);
            if (surface->inputContext()) self->wake(kWakeInput);  // the event thread makes the context
            return surface;
        });
}

void Provider::add(const std::shared_ptr<Surface>& surface) {
    std::lock_guard<std::mutex> lock(mutex_);
    surfaces_[surface->xid()] = surface;
}

void Provider::remove(::Window xid) {
    std::lock_guard<std::mutex> lock(mutex_);
    surfaces_.erase(xid);
}

std::shared_ptr<Surface> Provider::find(::Window xid) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = surfaces_.find(xid);
    return it == surfaces_.end() ? nullptr : it->second.lock();
}

unsigned long Provider::xWindowOf(const Platform::WindowHandle& window) const {
    std::shared_ptr<Platform::Window> target = window.lock();
    if (!target) return 0;
    auto surface = std::dynamic_pointer_cast<Surface>(target->attachedSurface());
    return surface ? surface->xid() : 0;
}

Platform::WindowHandle Provider::windowOf(unsigned long xWindow) const {
    std::shared_ptr<Surface> surface = find(xWindow);
    return surface ? surface->window() : Platform::WindowHandle{};
}

void Provider::trackMouseLeave(const Platform::WindowHandle& window) {
    if (std::shared_ptr<Surface> surface = find(xWindowOf(window))) surface->armLeave();
}

void Provider::setKeysDown(const std::set<unsigned>& keys) {
    Platform::KeyState& table = Platform::KeyState::instance();
    std::lock_guard<std::mutex> lock(mutex_);
    for (unsigned vk : keysDown_)
        if (!keys.count(vk)) table.setDown(vk, false);
    for (unsigned vk : keys) table.setDown(vk, true);
    keysDown_ = keys;
}

void Provider::updateLockKeys() {
    XkbStateRec state{};
    if (XkbGetState(display_, XkbUseCoreKbd, &state) != Success) return;
    Platform::KeyState& table = Platform::KeyState::instance();
    table.setToggled(Vk::kCapital, (state.locked_mods & LockMask) != 0);
    table.setToggled(Vk::kNumLock, numLockMask_ && (state.locked_mods & numLockMask_) != 0);
}

void Provider::drawImage(const Platform::WindowHandle& window, int width, int height,
                         const std::vector<std::uint32_t>& argb) {
    if (std::shared_ptr<Surface> surface = surfaceOf(window)) surface->setBackgroundImage(width, height, argb);
}

void Provider::holdMapUntilPainted(const Platform::WindowHandle& window, std::uint32_t background) {
    if (std::shared_ptr<Surface> surface = surfaceOf(window)) surface->holdMapUntilPainted(background);
}

void Provider::releaseMapHold(const Platform::WindowHandle& window) {
    if (std::shared_ptr<Surface> surface = surfaceOf(window)) surface->releaseMapHold();
}

bool Provider::waitsForPaint(const Platform::WindowHandle& window) const {
    std::shared_ptr<Surface> surface = surfaceOf(window);
    return surface && surface->waitsForPaint();
}

void Provider::paintedBeforeMap(const Platform::WindowHandle& window, int width, int height,
                                const std::vector<std::uint32_t>& argb) {
    if (std::shared_ptr<Surface> surface = surfaceOf(window)) surface->paintedBeforeMap(width, height, argb);
}

std::optional<std::pair<int, int>> Provider::clientSize(const Platform::WindowHandle& window) const {
    const ::Window xid = xWindowOf(window);
    ::Window root = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (!xid || !XGetGeometry(display_, xid, &root, &x, &y, &width, &height, &border, &depth)) return std::nullopt;
    return std::make_pair(static_cast<int>(width), static_cast<int>(height));
}

std::optional<std::pair<int, int>> Provider::screenOrigin(const Platform::WindowHandle& window) const {
    const ::Window xid = xWindowOf(window);
    int x = 0, y = 0;
    ::Window child = 0;
    if (!xid || !XTranslateCoordinates(display_, xid, DefaultRootWindow(display_), 0, 0, &x, &y, &child))
        return std::nullopt;
    return std::make_pair(x, y);
}

std::optional<std::pair<int, int>> Provider::pointerPosition(const Platform::WindowHandle& window) const {
    const ::Window xid = xWindowOf(window);
    ::Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned mask = 0;
    if (!xid || !XQueryPointer(display_, xid, &root, &child, &rootX, &rootY, &x, &y, &mask)) return std::nullopt;
    return std::make_pair(x, y);
}

Cursor Provider::cursor(int cursorId) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = cursors_.find(cursorId);
    if (it != cursors_.end()) return it->second;
    Cursor cursor = XCreateFontCursor(display_, cursorFontShapeFor(cursorId));
    cursors_[cursorId] = cursor;
    return cursor;
}

void Provider::setIcon(const Platform::WindowHandle& window, int width, int height,
                       const std::vector<std::uint32_t>& argb) {
    const ::Window xid = xWindowOf(window);
    if (!xid || width <= 0 || height <= 0 || argb.size() != static_cast<size_t>(width) * height) return;
    // Format 32 properties are arrays of long, whatever its width.
    std::vector<unsigned long> data;
    data.reserve(argb.size() + 2);
    data.push_back(static_cast<unsigned long>(width));
    data.push_back(static_cast<unsigned long>(height));
    data.insert(data.end(), argb.begin(), argb.end());
    XChangeProperty(display_, xid, atoms_.netWmIcon, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
    XFlush(display_);
}

}  // namespace

std::shared_ptr<X11Surfaces> X11Surfaces::open(const char* displayName) {
    static std::once_flag threadsInitialised;
    std::call_once(threadsInitialised, [] {
        XInitThreads();
        XSetErrorHandler(ignoreXError);
        XSetIOErrorHandler(reportConnectionLost);
    });
    Display* display = XOpenDisplay(displayName);
    if (!display) return nullptr;
    XSetIOErrorExitHandler(display, connectionLost, nullptr);
    auto provider = std::make_shared<Provider>(display);
    provider->start();
    return provider;
}

namespace {

struct ProcessProvider {
    std::mutex mutex;  // guards provider
    std::shared_ptr<X11Surfaces> provider;
};

ProcessProvider& processProvider() {
    // Never destroyed: windows keep their surfaces to the end of the process.
    static ProcessProvider* cell = new ProcessProvider();
    return *cell;
}

}  // namespace

std::shared_ptr<X11Surfaces> X11Surfaces::current() {
    std::lock_guard<std::mutex> lock(processProvider().mutex);
    return processProvider().provider;
}

std::shared_ptr<X11Surfaces> X11Surfaces::installForProcess() {
    std::lock_guard<std::mutex> lock(processProvider().mutex);
    if (processProvider().provider) return processProvider().provider;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return nullptr;
    std::shared_ptr<X11Surfaces> provider = open(display);
    if (!provider) {
        debugLog("X display %s cannot be opened; windows stay headless\n", display);
        return nullptr;
    }
    provider->install();
    processProvider().provider = provider;
    // Renderers draw on a connection of their own, open for the process's
    // life (EGL keeps using it while windows exist).
    if (Display* render = XOpenDisplay(display)) {
        SurfaceRegistry::MapGate gate;
        gate.waiting = [](const Platform::Window& window) {
            auto surface = std::dynamic_pointer_cast<Surface>(window.attachedSurface());
            return surface && surface->waitsForPaint();
        };
        gate.painted = [](const Platform::Window& window, int width, int height,
                          const std::vector<std::uint32_t>& argb) {
            if (auto surface = std::dynamic_pointer_cast<Surface>(window.attachedSurface()))
                surface->paintedBeforeMap(width, height, argb);
        };
        gate.put = [render](const Platform::Window& window, int width, int height,
                            const std::vector<std::uint32_t>& argb) {
            if (auto surface = std::dynamic_pointer_cast<Surface>(window.attachedSurface()))
                surface->putFrame(render, width, height, argb);
        };
        SurfaceRegistry::instance().useX11Display(
            render,
            [](const Platform::Window& window) -> unsigned long {
                auto surface = std::dynamic_pointer_cast<Surface>(window.attachedSurface());
                return surface ? surface->xid() : 0;
            },
            std::move(gate));
    } else {
        debugLog("X display %s cannot be opened for drawing; renderers draw off screen\n", display);
    }
    return provider;
}

MapHold::MapHold(const Platform::WindowHandle& window, std::uint32_t background)
    : surfaces_(window.isNull() ? nullptr : X11Surfaces::current()), window_(window) {
    if (surfaces_) surfaces_->holdMapUntilPainted(window_, background);
}

MapHold::MapHold(MapHold&& other) noexcept
    : surfaces_(std::move(other.surfaces_)), window_(std::move(other.window_)) {
    other.surfaces_.reset();
}

MapHold& MapHold::operator=(MapHold&& other) noexcept {
    if (this != &other) {
        release();
        surfaces_ = std::move(other.surfaces_);
        other.surfaces_.reset();
        window_ = std::move(other.window_);
    }
    return *this;
}

void MapHold::release() {
    if (std::shared_ptr<X11Surfaces> surfaces = std::exchange(surfaces_, nullptr))
        surfaces->releaseMapHold(window_);
}

std::vector<std::string> confirmationDialogArguments(const Platform::ConfirmationTexts& texts) {
    std::string text = texts.instruction;
    for (const std::string* part : {&texts.content, &texts.footer}) {
        if (part->empty()) continue;
        if (!text.empty()) text += "\n\n";
        text += *part;
    }
    return {"--question", "--no-markup", "--title=" + texts.title, "--text=" + text,
            "--ok-label=" + texts.firstButton, "--cancel-label=" + texts.secondButton};
}

namespace {

// Runs zenity with `args` and waits for it: its exit code, or nothing when it
// cannot start.
std::optional<int> runZenity(std::vector<std::string> args) {
    Platform::Spawn::Request request;
    request.program = "zenity";
    request.args = std::move(args);
    request.searchPath = true;
    request.reap = false;
    pid_t pid = 0;
    if (Platform::Spawn::start(request, pid) != 0) return std::nullopt;
    return Platform::Spawn::waitForExit(pid);
}

}  // namespace

std::optional<int> runConfirmationDialog(const Platform::ConfirmationTexts& texts) {
    switch (runZenity(confirmationDialogArguments(texts)).value_or(-1)) {
        case 0: return 1;
        case 1: return 2;  // the second button, or the dialog closed
        default: return std::nullopt;
    }
}

std::vector<std::string> messageBoxArguments(const Platform::MessageBoxTexts& texts) {
    const char* kind = "--error";
    if (texts.icon == Platform::MessageBoxIcon::Warning) kind = "--warning";
    if (texts.icon == Platform::MessageBoxIcon::Information) kind = "--info";
    return {kind, "--no-markup", "--title=" + texts.title, "--text=" + texts.text};
}

bool runMessageBox(const Platform::MessageBoxTexts& texts) {
    // OK and a closed box both end it as seen; other codes are zenity's own failures.
    const std::optional<int> code = runZenity(messageBoxArguments(texts));
    return code && (*code == 0 || *code == 1);
}

}  // namespace ZELK::UI
