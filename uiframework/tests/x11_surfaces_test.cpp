// Windows, input and cursors on a real X server (Xvfb).
#include "platform/window_input.h"
#include "platform/window_list.h"
#include "platform/window_surface_factory.h"
#include "platform/key_state.h"
#include "uiframework/ime_context.h"
#include "uiframework/scale_utilities.h"
#include "uiframework/tests/x11_environment.h"
#include "uiframework/x11/key_tables.h"
#include "uiframework/ui_utilities.h"
#include "uiframework/x11/text_units.h"
#include "uiframework/x11/x11_surfaces.h"

#include <gtest/gtest.h>
// After GoogleTest: Xlib defines None, Bool and Status as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <thread>

namespace ZELK::Platform {
// GoogleTest finds this by argument-dependent lookup and prints a failing WindowRect as "x,y
// widthxheight".
void PrintTo(const WindowRect& rect, std::ostream* out) {
    *out << rect.x << "," << rect.y << " " << rect.width << "x" << rect.height;
}
}  // namespace ZELK::Platform

namespace ZELK::UI {
namespace {

namespace Msg = Platform::WindowMessageId;
using namespace std::chrono_literals;

// A window on a thread of its own that records the messages it gets.
class RecordingWindow {
public:
    // The window is created on the new thread so that it belongs to that thread's message loop;
    // the constructor waits on `ready` until creation and setUp are done, so the local promise
    // captured by reference outlives its only use, and loop_ and window_ are set before any caller
    // reads them.
    explicit RecordingWindow(std::function<void(Platform::Window&)> setUp = nullptr) {
        std::promise<void> ready;
        thread_ = std::thread([this, &ready, setUp] {
            loop_ = &Platform::MessageLoop::current();
            // Runs on the window's thread; each message is appended under mutex_ and wakes every
            // waiting waitFor.
            window_ = Platform::Window::create([this](const Platform::WindowMessage& m) {
                std::lock_guard<std::mutex> lock(mutex_);
                received_.push_back(m);
                arrived_.notify_all();
            });
            if (setUp) setUp(*window_);
            ready.set_value();
            loop_->run();
            // The window is released on its own thread, after run() has returned.
            window_.reset();
        });
        ready.get_future().wait();
    }
    ~RecordingWindow() {
        // quit() ends run() on the window's thread; join then waits for the window's release
        // there.
        loop_->quit();
        thread_.join();
    }

    std::shared_ptr<Platform::Window> window() const { return window_; }
    Platform::WindowHandle handle() const { return window_->handle(); }

    // The first message with `id` from the `skip`-th on, waited for up to 5 s.
    std::optional<Platform::WindowMessage> waitFor(unsigned id, size_t skip = 0) {
        std::unique_lock<std::mutex> lock(mutex_);
        std::optional<Platform::WindowMessage> found;
        // Rechecked on every notify and once more at the 5 s limit; only messages with `id` are
        // counted, so skip 1 asks for the second one, e.g. the second kLButtonUp of two clicks.
        // found stays empty on timeout.
        arrived_.wait_for(lock, 5s, [&] {
            size_t seen = 0;
            for (const auto& m : received_) {
                if (m.id == id && seen++ == skip) {
                    found = m;
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    std::vector<unsigned> ids() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<unsigned> out;
        for (const auto& m : received_) out.push_back(m.id);
        return out;
    }
    void clear() {
        // Later waitFor indexes count from the messages that come after this.
        std::lock_guard<std::mutex> lock(mutex_);
        received_.clear();
    }

private:
    std::thread thread_;
    Platform::MessageLoop* loop_ = nullptr;
    std::shared_ptr<Platform::Window> window_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Platform::WindowMessage> received_;
};

// Each test gets the process's installed X11Surfaces and a second Xlib connection, probe, through
// which it reads the server and injects input with XTest as another client would.
class X11SurfacesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(Testing::XvfbEnvironment::display().empty());
        surfaces = X11Surfaces::installForProcess();
        ASSERT_TRUE(surfaces);
        probe = XOpenDisplay(Testing::XvfbEnvironment::display().c_str());
        ASSERT_TRUE(probe);
    }
    void TearDown() override {
        if (probe) XCloseDisplay(probe);
    }

    ::Window xid(const RecordingWindow& w) { return surfaces->xWindowOf(w.handle()); }

    std::vector<unsigned char> property(::Window window, const char* name, Atom* typeOut = nullptr) {
        // Requests the surfaces' own connection has queued reach the server before probe reads the
        // property.
        surfaces->sync();
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::vector<unsigned char> bytes;
        // The length counts 32-bit units, so up to 4 MiB is read; AnyPropertyType returns the
        // stored type through `type`.
        if (XGetWindowProperty(probe, window, XInternAtom(probe, name, False), 0, 1 << 20, False, AnyPropertyType,
                               &type, &format, &count, &after, &data) == Success &&
            data) {
            // Xlib returns format-32 items as longs (8 bytes on LP64) and format 8 or 16 items as
            // 1 or 2 bytes; count is in items, so the copy is count × unit bytes.
            const size_t unit = format == 32 ? sizeof(long) : static_cast<size_t>(format / 8);
            bytes.assign(data, data + count * unit);
            XFree(data);
        }
        // type is 0 when the window has no such property.
        if (typeOut) *typeOut = type;
        return bytes;
    }
    // A format-32 property: Xlib hands its items over as longs, sign-extended.
    std::vector<std::uint32_t> items(::Window window, const char* name) {
        std::vector<unsigned char> bytes = property(window, name);
        std::vector<long> raw(bytes.size() / sizeof(long));
        if (!raw.empty()) std::memcpy(raw.data(), bytes.data(), raw.size() * sizeof(long));  // no data: null
        // Each long is narrowed to its low 32 bits, undoing the sign-extension, e.g. a long of
        // -65536 back to 0xFFFF0000.
        return std::vector<std::uint32_t>(raw.begin(), raw.end());
    }
    int mapState(::Window window) {
        // The state as the server has it once the surfaces' pending requests have gone out.
        surfaces->sync();
        XWindowAttributes a{};
        XGetWindowAttributes(probe, window, &a);
        return a.map_state;
    }
    // Waits on the server alone (not on the event thread) until the window
    // is viewable.
    void showViewable(RecordingWindow& w, Platform::WindowRect rect) {
        w.window()->setRect(rect);
        w.window()->show();
        // Up to 100 × 20 ms = 2 s: mapping reaches the server asynchronously.
        for (int i = 0; i < 100 && mapState(xid(w)) != IsViewable; ++i) std::this_thread::sleep_for(20ms);
        ASSERT_EQ(mapState(xid(w)), IsViewable);
    }
    // Waits until the window is viewable and focused (no window manager:
    // activation focuses it directly).
    void showAndFocus(RecordingWindow& w, Platform::WindowRect rect) {
        showViewable(w, rect);
        // An ASSERT inside showViewable returns only from it, so its fatal failure is checked here
        // before going on.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(w.window()->activate());
        // kImeSetContext comes when the window gains focus, so it stands for focus here.
        ASSERT_TRUE(w.waitFor(Msg::kImeSetContext)) << "no focus";
    }

    std::shared_ptr<X11Surfaces> surfaces;
    Display* probe = nullptr;
};

TEST_F(X11SurfacesTest, WindowsCarryUtf8TitleStatesOwnerAndIcon) {
    RecordingWindow host;
    RecordingWindow tool;
    Platform::WindowAttributes hostAttributes;
    hostAttributes.title = "Zelk 런처 ✓";
    ASSERT_TRUE(Platform::WindowList::instance().setAttributes(*host.window(), hostAttributes));
    Platform::WindowAttributes toolAttributes;
    toolAttributes.owner = host.handle();
    toolAttributes.style = Platform::WindowStyle::kTopMost | Platform::WindowStyle::kTool;
    toolAttributes.className = "ZELKExtraWindowClass";
    ASSERT_TRUE(Platform::WindowList::instance().setAttributes(*tool.window(), toolAttributes));
    // A 2×1 icon of two ARGB pixels, opaque red and half-transparent green; _NET_WM_ICON holds
    // width, height, then the pixels.
    surfaces->setIcon(host.handle(), 2, 1, {0xFFFF0000u, 0x8000FF00u});

    Atom type = 0;
    // Compared byte for byte as UTF-8, so the Korean and check-mark characters must pass through
    // unconverted.
    std::vector<unsigned char> name = property(xid(host), "_NET_WM_NAME", &type);
    EXPECT_EQ(std::string(name.begin(), name.end()), "Zelk 런처 ✓");
    EXPECT_EQ(type, XInternAtom(probe, "UTF8_STRING", False));
    // One CARDINAL: this process's id.
    EXPECT_EQ(items(xid(host), "_NET_WM_PID"), (std::vector<std::uint32_t>{static_cast<std::uint32_t>(::getpid())}));
    EXPECT_EQ(items(xid(host), "_NET_WM_ICON"), (std::vector<std::uint32_t>{2, 1, 0xFFFF0000u, 0x8000FF00u}));

    ::Window transientFor = 0;
    // The owner set through the attributes becomes the tool window's WM_TRANSIENT_FOR.
    ASSERT_TRUE(XGetTransientForHint(probe, xid(tool), &transientFor));
    EXPECT_EQ(transientFor, xid(host));
    // kTopMost gives _NET_WM_STATE_ABOVE and kTool gives _NET_WM_STATE_SKIP_TASKBAR, in that
    // order.
    EXPECT_EQ(items(xid(tool), "_NET_WM_STATE"),
              (std::vector<std::uint32_t>{static_cast<std::uint32_t>(XInternAtom(probe, "_NET_WM_STATE_ABOVE", False)),
                                          static_cast<std::uint32_t>(
                                              XInternAtom(probe, "_NET_WM_STATE_SKIP_TASKBAR", False))}));
    // Only the layer's own window class is framed.
    EXPECT_EQ(items(xid(tool), "_MOTIF_WM_HINTS").at(2), 1u);
    // Item 2 of the Motif hints is the decorations field: 0 means the host window gets no frame.
    EXPECT_EQ(items(xid(host), "_MOTIF_WM_HINTS").at(2), 0u);
}

// Pop-ups have no resizing border: their size hints hold a window manager,
// a tiling one too, to the size the program asked for. A window another
// client moves or resizes keeps its rectangle as the server has it, and its
// procedure hears the new size.
TEST_F(X11SurfacesTest, WindowsFollowTheServersGeometryAndPopupsAreFixedSize) {
    RecordingWindow popup;
    RecordingWindow framed;
    Platform::WindowAttributes popupAttributes;
    popupAttributes.style = Platform::WindowStyle::kPopup | Platform::WindowStyle::kTool;
    // The rectangle is set before the pop-up style, yet the hints below already hold its 300×200.
    popup.window()->setRect({50, 60, 300, 200});
    ASSERT_TRUE(Platform::WindowList::instance().setAttributes(*popup.window(), popupAttributes));
    Platform::WindowAttributes framedAttributes;
    framedAttributes.className = "ZELKExtraWindowClass";
    ASSERT_TRUE(Platform::WindowList::instance().setAttributes(*framed.window(), framedAttributes));
    framed.window()->setRect({0, 0, 300, 200});

    // nullopt unless both PMinSize and PMaxSize are present; a minimum equal to the maximum is
    // what fixes a size.
    auto sizeHints = [&](const RecordingWindow& w) -> std::optional<std::array<int, 4>> {
        surfaces->sync();
        XSizeHints hints{};
        long supplied = 0;
        if (!XGetWMNormalHints(probe, xid(w), &hints, &supplied)) return std::nullopt;
        if ((hints.flags & (PMinSize | PMaxSize)) != (PMinSize | PMaxSize)) return std::nullopt;
        return std::array<int, 4>{hints.min_width, hints.min_height, hints.max_width, hints.max_height};
    };
    EXPECT_EQ(sizeHints(popup), (std::array<int, 4>{300, 200, 300, 200}));
    // A resize by the program itself: the fixed-size hints move to 628×478 with it.
    popup.window()->setRect({50, 60, 628, 478});
    EXPECT_EQ(sizeHints(popup), (std::array<int, 4>{628, 478, 628, 478})) << "the hints follow the program's size";
    EXPECT_EQ(sizeHints(framed), std::nullopt) << "a framed window can be resized";

    struct Change {
        const char* name;
        Platform::WindowRect rect;
    };
    // Each change comes from probe, another client. "one pixel wider" differs from the previous
    // size by one pixel only, and "back" returns the pop-up to the size its own hints hold.
    const Change changes[] = {
        {"resized", {50, 60, 640, 480}},
        {"one pixel wider", {50, 60, 641, 480}},
        {"moved and resized", {70, 80, 333, 222}},
        {"back", {50, 60, 628, 478}},
    };
    for (const Change& change : changes) {
        for (RecordingWindow* w : {&popup, &framed}) {
            w->clear();
            // With no window manager the server applies this directly, whatever the pop-up's size
            // hints say.
            XMoveResizeWindow(probe, xid(*w), change.rect.x, change.rect.y, static_cast<unsigned>(change.rect.width),
                              static_cast<unsigned>(change.rect.height));
            XSync(probe, False);
            // A notice of an earlier change may still come first.
            bool heard = false;
            // Walks the kSize messages in order (skip 0, 1, ...) until one carries the new width
            // and height; a waitFor that times out ends the walk unheard.
            for (size_t skip = 0; !heard; ++skip) {
                const std::optional<Platform::WindowMessage> size = w->waitFor(Msg::kSize, skip);
                if (!size) break;
                heard = Platform::lParamX(size->lParam) == change.rect.width &&
                        Platform::lParamY(size->lParam) == change.rect.height;
            }
            ASSERT_TRUE(heard) << change.name << ": no WM_SIZE of the new size";
            // The rectangle is current once the window hears of the change.
            EXPECT_EQ(w->window()->rect(), change.rect) << change.name;
        }
    }
}

TEST_F(X11SurfacesTest, LayeredAlphaZeroIsUnmappedYetStillTheMainWindow) {
    RecordingWindow host;
    Platform::WindowAttributes attributes;
    attributes.style = Platform::WindowStyle::kLayered;
    // Alpha 0: show() below leaves the window unmapped, yet findMainWindow still returns it for
    // this process.
    attributes.layeredAlpha = 0;
    ASSERT_TRUE(Platform::WindowList::instance().setAttributes(*host.window(), attributes));
    host.window()->show();
    EXPECT_EQ(mapState(xid(host)), IsUnmapped);
    EXPECT_TRUE(findMainWindow(::getpid()) == host.handle());

    struct Step {
        unsigned char alpha;
        int mapState;
        std::vector<std::uint32_t> opacity;
    };
    // Alpha 128 maps the window and sets its opacity to 128 × 0x01010101 = 0x80808080; 255 maps it
    // with no opacity property; 0 unmaps it again.
    for (const Step& step : {Step{128, IsViewable, {0x80808080u}}, Step{255, IsViewable, {}}, Step{0, IsUnmapped, {}}}) {
        attributes.layeredAlpha = step.alpha;
        ASSERT_TRUE(Platform::WindowList::instance().setAttributes(*host.window(), attributes));
        EXPECT_EQ(mapState(xid(host)), step.mapState) << int(step.alpha);
        EXPECT_EQ(items(xid(host), "_NET_WM_WINDOW_OPACITY"), step.opacity) << int(step.alpha);
    }
}

TEST_F(X11SurfacesTest, PointerAndKeysReachTheWindowProcedureAsMessages) {
    RecordingWindow w;
    // The window's client area starts at screen 200,150, so the pointer at 250,170 is at client
    // 50,20.
    showAndFocus(w, {200, 150, 400, 300});
    EXPECT_TRUE(Platform::ForegroundState::instance().get() == w.handle());

    std::vector<std::tuple<unsigned, int, int>> hooked;
    std::mutex hookedMutex;
    // The hook sees each mouse message with screen coordinates, checked after it is removed.
    const int hook = Platform::MouseHooks::instance().add([&](unsigned id, int x, int y) {
        std::lock_guard<std::mutex> lock(hookedMutex);
        hooked.emplace_back(id, x, y);
    });
    XTestFakeMotionEvent(probe, 0, 250, 170, CurrentTime);
    XTestFakeButtonEvent(probe, 1, True, CurrentTime);
    XTestFakeButtonEvent(probe, 1, False, CurrentTime);
    // X buttons 4 and 3 are the wheel's upward step and the right button.
    XTestFakeButtonEvent(probe, 4, True, CurrentTime);
    XTestFakeButtonEvent(probe, 4, False, CurrentTime);
    XTestFakeButtonEvent(probe, 3, True, CurrentTime);
    XTestFakeButtonEvent(probe, 3, False, CurrentTime);
    const KeyCode a = XKeysymToKeycode(probe, XK_a);
    XTestFakeKeyEvent(probe, a, True, CurrentTime);
    XTestFakeKeyEvent(probe, a, False, CurrentTime);
    XSync(probe, False);

    auto down = w.waitFor(Msg::kLButtonDown);
    ASSERT_TRUE(down);
    EXPECT_EQ(Platform::lParamX(down->lParam), 50);
    EXPECT_EQ(Platform::lParamY(down->lParam), 20);
    EXPECT_EQ(down->wParam, Platform::MouseKey::kLButton);
    ASSERT_TRUE(w.waitFor(Msg::kLButtonUp));
    auto wheel = w.waitFor(Msg::kMouseWheel);
    ASSERT_TRUE(wheel);
    // The high word of wParam is the wheel delta: +120 for one step up.
    EXPECT_EQ(static_cast<std::int16_t>(wheel->wParam >> 16), 120);
    EXPECT_EQ(Platform::lParamX(wheel->lParam), 250) << "the wheel carries screen coordinates";
    EXPECT_EQ(Platform::lParamY(wheel->lParam), 170);
    ASSERT_TRUE(w.waitFor(Msg::kRButtonUp));
    auto key = w.waitFor(Msg::kKeyDown);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->wParam, 'A');
    // Bits 16–23 of lParam carry the scan code, expected as the X keycode minus 8.
    EXPECT_EQ((key->lParam >> 16) & 0xFF, a - 8);
    auto character = w.waitFor(Msg::kChar);
    ASSERT_TRUE(character);
    EXPECT_EQ(character->wParam, 'a');
    auto up = w.waitFor(Msg::kKeyUp);
    ASSERT_TRUE(up);
    // A key-up has both the previous-state bit (30) and the transition bit (31) set, so lParam >>
    // 30 is 3.
    EXPECT_EQ(static_cast<std::uint32_t>(up->lParam) >> 30, 3u) << "previous state and transition set";

    Platform::MouseHooks::instance().remove(hook);
    // The hook is already removed, so the list cannot grow while it is searched.
    std::lock_guard<std::mutex> lock(hookedMutex);
    EXPECT_NE(std::find(hooked.begin(), hooked.end(), std::make_tuple(Msg::kLButtonDown, 250, 170)), hooked.end());
    EXPECT_NE(std::find(hooked.begin(), hooked.end(), std::make_tuple(Msg::kMouseWheel, 250, 170)), hooked.end());
}

TEST_F(X11SurfacesTest, ASecondQuickPressIsADoubleClickOnlyInClassesThatAskForIt) {
    struct Case {
        const char* className;
        bool doubleClicks;
    };
    // The empty class name stands for a window with no class at all.
    const Case cases[] = {
        {"ZELKExtraWindowClass", true},   // the layer's own window
        {"ZELKWindowForCEFClass", true},  // the handheld extra window
        {"LAUNCHER", false},              // a host window
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.className);
        // setUp runs on the window's thread before the constructor returns, so the class is in
        // place before the window is shown.
        RecordingWindow w([&](Platform::Window& window) {
            Platform::WindowAttributes attributes;
            attributes.className = c.className;
            Platform::WindowList::instance().setAttributes(window, attributes);
        });
        showAndFocus(w, {200, 150, 400, 300});
        w.clear();
        XTestFakeMotionEvent(probe, 0, 250, 170, CurrentTime);
        // Two presses back to back, with no pause between them.
        for (int press = 0; press < 2; ++press) {
            XTestFakeButtonEvent(probe, 1, True, CurrentTime);
            XTestFakeButtonEvent(probe, 1, False, CurrentTime);
        }
        XSync(probe, False);
        // Waiting for the second button-up: by then both presses have been recorded.
        ASSERT_TRUE(w.waitFor(Msg::kLButtonUp, 1));
        std::vector<unsigned> presses;
        for (unsigned id : w.ids())
            if (id == Msg::kLButtonDown || id == Msg::kLButtonDblClk) presses.push_back(id);
        EXPECT_EQ(presses, (std::vector<unsigned>{Msg::kLButtonDown, c.doubleClicks ? Msg::kLButtonDblClk
                                                                                    : Msg::kLButtonDown}));
    }
}

// Another thread asks a window's input context to reset (commit or drop)
// and to move its candidate spot while the window goes: the requests reach
// nothing that is gone, and the input contexts of later windows still work.
TEST_F(X11SurfacesTest, ImeRequestsRacingTheWindowsEndReachNothingGone) {
    // Each round ends the window 25 µs later than the one before, so its end falls at a different
    // point in the requester's loop.
    for (int round = 0; round < 40; ++round) {
        std::shared_ptr<Platform::Window> window = Platform::Window::create(nullptr);
        std::shared_ptr<ImeContext> context = ImeContext::forWindow(window->handle());
        ASSERT_TRUE(context) << "the window has no input context";
        std::atomic<bool> stop{false};
        std::thread requester([&] {
            for (int i = 0; !stop.load(); ++i) {
                // Even turns ask for a commit, odd ones for a drop.
                context->requestReset(i % 2 == 0);
                context->setCandidateSpot(i % 64, 12);
            }
        });
        std::this_thread::sleep_for(round * 25us);
        window.reset();
        stop = true;
        requester.join();
        // The context outlives its window; this request must return without touching it.
        context->requestReset(true);  // the window is gone
    }

    // After all forty rounds a new window's input still reaches it through its context.
    RecordingWindow w;
    showAndFocus(w, {200, 150, 400, 300});
    const KeyCode a = XKeysymToKeycode(probe, XK_a);
    XTestFakeKeyEvent(probe, a, True, CurrentTime);
    XTestFakeKeyEvent(probe, a, False, CurrentTime);
    XSync(probe, False);
    auto typed = w.waitFor(Msg::kChar);
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->wParam, static_cast<std::uint64_t>('a'));
}

// An input method's commit longer than a key's usual text (twenty-two CJK
// characters, 66 bytes) reaches the window whole through its input context.
TEST_F(X11SurfacesTest, ALongInputMethodCommitReachesTheWindowWhole) {
    RecordingWindow w;
    showAndFocus(w, {200, 150, 400, 300});
    if (HasFatalFailure()) return;
    const std::shared_ptr<ImeContext> context = ImeContext::forWindow(w.handle());
    ASSERT_TRUE(context) << "no input method";
    // Typing the spare key makes the input method commit kLongCommit; it must arrive as one
    // kImeComposition.
    const Testing::SpareKey key(probe, Testing::kLongCommitKeysym);
    ASSERT_NE(key.keycode(), 0u);
    key.type();
    const std::optional<Platform::WindowMessage> commit = w.waitFor(Msg::kImeComposition);
    ASSERT_TRUE(commit) << "no commit";
    // Only the result-string flag among the composition flags: a finished commit.
    EXPECT_EQ(commit->lParam & Gcs::kFlags, Gcs::kResultStr);
    EXPECT_EQ(context->result(commit->lParam), utf8ToUtf16(Testing::kLongCommit));
}

// Holds the X event thread inside a mouse hook from the first mouse message
// until release (at the latest when the object goes).
class EventThreadHold {
public:
    EventThreadHold() : state_(std::make_shared<State>()) {
        // The hook owns the state: a call already under way may outlive
        // this object.
        id_ = Platform::MouseHooks::instance().add([state = state_](unsigned, int, int) {
            std::unique_lock<std::mutex> lock(state->mutex);
            state->held = true;
            state->changed.notify_all();
            state->changed.wait(lock, [&] { return state->released; });
        });
    }
    ~EventThreadHold() {
        // Release comes before removal: a hook call blocked in its wait would otherwise never
        // return.
        release();
        Platform::MouseHooks::instance().remove(id_);
    }
    EventThreadHold(const EventThreadHold&) = delete;
    EventThreadHold& operator=(const EventThreadHold&) = delete;

    bool waitHeld() {
        std::unique_lock<std::mutex> lock(state_->mutex);
        // False when no mouse message arrived within 5 s.
        return state_->changed.wait_for(lock, 5s, [&] { return state_->held; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->released = true;
        state_->changed.notify_all();
    }

private:
    // Shared between this object and the hook through state_.
    struct State {
        std::mutex mutex;  // guards the flags below
        std::condition_variable changed;
        bool held = false;
        bool released = false;
    };
    const std::shared_ptr<State> state_;
    int id_ = 0;
};

// A busy event thread reads a new window's first events (its focus among
// them) and a key typed into it in one go, before it turns to the work other
// threads handed it: the key still goes through the window's input context.
TEST_F(X11SurfacesTest, AKeyArrivingWithANewWindowsFirstEventsGoesThroughItsInputMethod) {
    RecordingWindow busy;
    showViewable(busy, {800, 150, 200, 200});
    if (HasFatalFailure()) return;
    EventThreadHold hold;
    // Two motions over the busy window at 800,150 give mouse messages; the first blocks the event
    // thread in the hook.
    XTestFakeMotionEvent(probe, 0, 850, 200, CurrentTime);
    XTestFakeMotionEvent(probe, 0, 860, 210, CurrentTime);
    XSync(probe, False);
    ASSERT_TRUE(hold.waitHeld()) << "no mouse message";

    RecordingWindow w;
    // Shown, activated and typed into while the event thread is held, so the new window's first
    // events and the key wait queued together until release.
    showViewable(w, {200, 150, 400, 300});
    if (HasFatalFailure()) return;
    ASSERT_TRUE(w.window()->activate());
    surfaces->sync();  // focused before the key comes
    const std::shared_ptr<ImeContext> context = ImeContext::forWindow(w.handle());
    ASSERT_TRUE(context) << "no input method";
    const Testing::SpareKey key(probe, Testing::kLongCommitKeysym);
    ASSERT_NE(key.keycode(), 0u);
    key.type();
    // From here the event thread reads the queued events; the commit must still come through w's
    // input context.
    hold.release();

    const std::optional<Platform::WindowMessage> commit = w.waitFor(Msg::kImeComposition);
    ASSERT_TRUE(commit) << "the key went past the input method";
    EXPECT_EQ(commit->lParam & Gcs::kFlags, Gcs::kResultStr);
    EXPECT_EQ(context->result(commit->lParam), utf8ToUtf16(Testing::kLongCommit));
}

TEST_F(X11SurfacesTest, LockKeysReachTheKeyFlagsAsTheServerToggledThem) {
    RecordingWindow w;
    showAndFocus(w, {0, 0, 100, 100});
    struct Case {
        const char* name;
        KeySym keysym;
        unsigned vk;
        int flag;
    };
    const Case cases[] = {
        {"CapsLock", XK_Caps_Lock, Vk::kCapital, EventFlags::kCapsLockOn},
        {"NumLock", XK_Num_Lock, Vk::kNumLock, EventFlags::kNumLockOn},
    };
    for (const Case& c : cases) {
        const KeyCode code = XKeysymToKeycode(probe, c.keysym);
        ASSERT_NE(code, 0) << c.name;
        // Each press and release toggles the lock, on and then off; the case expects both locks to
        // start off.
        for (const bool on : {true, false}) {
            w.clear();
            XTestFakeKeyEvent(probe, code, True, CurrentTime);
            XTestFakeKeyEvent(probe, code, False, CurrentTime);
            XSync(probe, False);
            ASSERT_TRUE(w.waitFor(Msg::kKeyUp)) << c.name;
            // The key-state table and both flag helpers must agree with the server's toggle once
            // the key-up has arrived.
            EXPECT_EQ(Platform::KeyState::instance().isToggled(c.vk), on) << c.name;
            EXPECT_EQ((keyboardModifierFlags('A', 0) & c.flag) != 0, on) << c.name;
            EXPECT_EQ((mouseModifierFlags(0) & c.flag) != 0, on) << c.name;
        }
    }
}

TEST_F(X11SurfacesTest, LeaveIsReportedOnlyWhenTracked) {
    RecordingWindow w;
    showAndFocus(w, {0, 0, 100, 100});
    XTestFakeMotionEvent(probe, 0, 50, 50, CurrentTime);
    XSync(probe, False);
    ASSERT_TRUE(w.waitFor(Msg::kMouseMove));
    XTestFakeMotionEvent(probe, 0, 600, 600, CurrentTime);  // out, untracked
    XTestFakeMotionEvent(probe, 0, 50, 50, CurrentTime);
    XSync(probe, False);
    // skip 1: the move after coming back in, with no kMouseLeave asked for yet.
    ASSERT_TRUE(w.waitFor(Msg::kMouseMove, 1));
    // From here one leave is asked for.
    surfaces->trackMouseLeave(w.handle());
    XTestFakeMotionEvent(probe, 0, 600, 600, CurrentTime);
    XSync(probe, False);
    ASSERT_TRUE(w.waitFor(Msg::kMouseLeave));
    const auto ids = w.ids();
    // Exactly one kMouseLeave: the earlier exit, untracked, reported none.
    EXPECT_EQ(std::count(ids.begin(), ids.end(), Msg::kMouseLeave), 1);
}

TEST_F(X11SurfacesTest, WindowManagerDeleteIsWmClose) {
    RecordingWindow w;
    w.window()->show();
    XEvent event{};
    // WM_PROTOCOLS carrying WM_DELETE_WINDOW, as a window manager sends it when a window is closed
    // from its frame.
    event.xclient.type = ClientMessage;
    event.xclient.window = xid(w);
    event.xclient.message_type = XInternAtom(probe, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(probe, "WM_DELETE_WINDOW", False));
    // With an empty event mask the event goes to the client that created the window.
    XSendEvent(probe, xid(w), False, NoEventMask, &event);
    XSync(probe, False);
    EXPECT_TRUE(w.waitFor(Platform::WindowMessageId::kClose));
}

TEST_F(X11SurfacesTest, ResolutionComesFromXftDpi) {
    EXPECT_EQ(surfaces->dpi(), 96) << "Xvfb starts without resources";
    const std::string resources = "Xft.dpi:\t144\n";
    XChangeProperty(probe, DefaultRootWindow(probe), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources.data()), static_cast<int>(resources.size()));
    XSync(probe, False);
    // A connection reads RESOURCE_MANAGER when it opens, so this new one sees 144 while the
    // installed surfaces keep 96.
    std::shared_ptr<X11Surfaces> second = X11Surfaces::open(Testing::XvfbEnvironment::display().c_str());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->dpi(), 144);
    // Deleted again, so later tests and connections find no Xft.dpi.
    XDeleteProperty(probe, DefaultRootWindow(probe), XA_RESOURCE_MANAGER);
    XSync(probe, False);

    RecordingWindow w;
    // Screen metrics come from the server's screen, 1280×1024 on this Xvfb.
    EXPECT_EQ(w.window()->screenMetrics().width, 1280);
    EXPECT_EQ(w.window()->screenMetrics().height, 1024);
}

}  // namespace
}  // namespace ZELK::UI
