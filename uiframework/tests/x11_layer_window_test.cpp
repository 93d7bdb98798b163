// Layer windows of their own on a real X server: the own window and the
// handheld extra window, closed by the window manager, the close button and
// the extra window's button.
#include "platform/window_input.h"
#include "platform/window_list.h"
#include "uiframework/cef_handler.h"
#include "uiframework/extra_window.h"
#include "uiframework/ime_context.h"
#include "uiframework/tests/recording_layer.h"
#include "uiframework/tests/x11_environment.h"
#include "uiframework/tests/x11_screen_reading.h"
#include "uiframework/x11/text_units.h"
#include "uiframework/x11/x11_surfaces.h"

#include <gtest/gtest.h>
// After GoogleTest: Xlib defines None, Bool and Status as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <atomic>
#include <thread>
#include <vector>

namespace ZELK::UI {
namespace {

using namespace std::chrono_literals;
using Testing::RecordingLayer;
using Testing::eventually;

class X11LayerWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(Testing::XvfbEnvironment::display().empty());
        surfaces = X11Surfaces::installForProcess();
        ASSERT_TRUE(surfaces);
        probe = XOpenDisplay(Testing::XvfbEnvironment::display().c_str());
        ASSERT_TRUE(probe);
        host = Platform::Window::create(nullptr);
    }
    void TearDown() override {
        if (probe) XCloseDisplay(probe);
    }

    // The window's position on the screen, once it is viewable.
    std::pair<int, int> screenOrigin(const Platform::WindowHandle& window) {
        const ::Window xid = surfaces->xWindowOf(window);
        XWindowAttributes a{};
        for (int i = 0; i < 100; ++i) {
            surfaces->sync();
            if (XGetWindowAttributes(probe, xid, &a) && a.map_state == IsViewable) break;
            std::this_thread::sleep_for(20ms);
        }
        EXPECT_EQ(a.map_state, IsViewable);
        int x = 0, y = 0;
        ::Window child = 0;
        XTranslateCoordinates(probe, xid, DefaultRootWindow(probe), 0, 0, &x, &y, &child);
        return {x, y};
    }
    void click(int x, int y, unsigned button = 1) {
        XTestFakeMotionEvent(probe, 0, x, y, CurrentTime);
        XTestFakeButtonEvent(probe, button, True, CurrentTime);
        XTestFakeButtonEvent(probe, button, False, CurrentTime);
        XSync(probe, False);
    }
    void sendDelete(const Platform::WindowHandle& window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = surfaces->xWindowOf(window);
        event.xclient.message_type = XInternAtom(probe, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(probe, "WM_DELETE_WINDOW", False));
        XSendEvent(probe, event.xclient.window, False, NoEventMask, &event);
        XSync(probe, False);
    }
    // Double-clicks at the screen point (x, y), `at` in the layer's client
    // coordinates: the layer gets one press and, once both releases are in,
    // no second one.
    void expectDoubleClickPressedOnce(RecordingLayer& layer, int x, int y, const std::string& at) {
        layer.clear();
        click(x, y);
        click(x, y);
        ASSERT_TRUE(layer.waitForCount("click 0 up " + at, 2));
        const auto calls = layer.calls();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "click 0 down " + at), 1) << "the double click was forwarded";
    }
    bool waitGone(const Platform::WindowHandle& window) {
        for (int i = 0; i < 250 && !window.isNull(); ++i) std::this_thread::sleep_for(20ms);
        return window.isNull();
    }

    std::shared_ptr<X11Surfaces> surfaces;
    Display* probe = nullptr;
    std::shared_ptr<Platform::Window> host;
};

TEST_F(X11LayerWindowTest, OwnWindowIsCentredOwnedAndClosedByTheWindowManager) {
    auto layer = std::make_unique<RecordingLayer>("Zelk window", 1, 628, 478, false, host->handle(), false, false);
    const Platform::WindowHandle window = layer->getWindowHandle();
    ASSERT_FALSE(window.isNull());
    const auto [x, y] = screenOrigin(window);
    EXPECT_EQ(x, (1280 - 628) / 2);
    EXPECT_EQ(y, (1024 - 478) / 2);
    XClassHint hint{};
    ASSERT_TRUE(XGetClassHint(probe, surfaces->xWindowOf(window), &hint));
    EXPECT_STREQ(hint.res_class, "ZELKExtraWindowClass");
    XFree(hint.res_name);
    XFree(hint.res_class);
    ::Window owner = 0;
    ASSERT_TRUE(XGetTransientForHint(probe, surfaces->xWindowOf(window), &owner));
    EXPECT_EQ(owner, surfaces->xWindowOf(host->handle()));

    click(x + 100, y + 50, 3);
    EXPECT_TRUE(layer->waitFor("click 2 up 100,50")) << "a right click reaches the page in an own window";

    // A double click: the second press is WM_LBUTTONDBLCLK, which the own
    // window leaves to its default procedure; both releases reach the layer.
    expectDoubleClickPressedOnce(*layer, x + 120, y + 60, "120,60");

    sendDelete(window);
    EXPECT_TRUE(layer->waitFor("close"));
    EXPECT_TRUE(waitGone(window)) << "the close ends the window and its thread";
    const auto calls = layer->calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "close"), 1);
}

TEST_F(X11LayerWindowTest, TheOwnWindowsCloseButtonShowsTheHandAndClicksOnce) {
    const std::vector<unsigned long> arrow = Testing::fontCursorImage(probe, XC_left_ptr);
    const std::vector<unsigned long> hand = Testing::fontCursorImage(probe, XC_hand2);
    ASSERT_FALSE(hand.empty());
    ASSERT_NE(hand, arrow);
    auto layer = std::make_unique<RecordingLayer>("Zelk window", 1, 628, 478, true, host->handle(), false, false);
    const auto [x, y] = screenOrigin(layer->getWindowHandle());
    auto moveTo = [&](int cx, int cy) {
        XTestFakeMotionEvent(probe, 0, x + cx, y + cy, CurrentTime);
        XSync(probe, False);
    };
    moveTo(300, 200);
    ASSERT_TRUE(layer->waitFor("move 300,200"));
    moveTo(628 - 38, 38);  // the button: 628 - 56 to 628 - 20, 20 to 56
    EXPECT_TRUE(eventually([&] { return Testing::shownCursor(probe) == hand; })) << "no hand over the button";
    moveTo(628 - 60, 38);
    EXPECT_TRUE(eventually([&] { return Testing::shownCursor(probe) == arrow; })) << "the hand stayed";
    click(x + 628 - 38, y + 38);
    EXPECT_TRUE(eventually([&] { return layer->closeButtonClicks() == 1; }));
    for (const std::string& call : layer->calls()) EXPECT_NE(call.rfind("click", 0), 0u) << "the page got " << call;
    const Platform::WindowHandle window = layer->getWindowHandle();
    layer.reset();
    sendDelete(window);
    EXPECT_TRUE(waitGone(window));
}

// A view drawn in the host window that goes below another, or closes,
// erases what it drew, and a closing view takes the page's cursor along.
TEST_F(X11LayerWindowTest, AViewLeavingTheHostWindowErasesItAndItsPageCursor) {
    host->setRect({200, 150, 300, 200});
    host->show();
    const auto [x, y] = screenOrigin(host->handle());
    const ::Window xid = surfaces->xWindowOf(host->handle());
    auto client = std::make_shared<CefHandler>(host->handle(), 0, false, nullptr, 0);
    const std::vector<std::uint8_t> red = [] {
        std::vector<std::uint8_t> bgra(300 * 200 * 4, 0);
        for (std::size_t i = 0; i < bgra.size(); i += 4) bgra[i + 2] = bgra[i + 3] = 255;
        return bgra;
    }();
    auto paintRed = [&] { client->OnPaint(PET_VIEW, {{0, 0, 300, 200}}, red.data(), 300, 200); };
    auto shows = [&](unsigned long colour) {
        return eventually([&] { return Testing::pixelAt(probe, xid, 150, 100) == colour; });
    };
    // Erased: the window's plain background, whatever its colour.
    auto erased = [&] {
        return eventually([&] {
            const unsigned long pixel = Testing::pixelAt(probe, xid, 150, 100);
            return pixel != 0xFF0000 && pixel != ~0ul;
        });
    };
    paintRed();
    ASSERT_TRUE(shows(0xFF0000)) << "the renderer drew nothing";

    client->onLayerStateChanged(false, 2);  // another view came on top
    EXPECT_TRUE(erased()) << "the view below stays drawn";
    client->onLayerStateChanged(true, 1);
    paintRed();
    ASSERT_TRUE(shows(0xFF0000)) << "back on top, the view is drawn again";

    const std::vector<unsigned long> arrow = Testing::fontCursorImage(probe, XC_left_ptr);
    const std::vector<unsigned long> hand = Testing::fontCursorImage(probe, XC_hand2);
    client->OnCursorChange(nullptr, "pointer");
    XTestFakeMotionEvent(probe, 0, x + 150, y + 100, CurrentTime);
    XSync(probe, False);
    ASSERT_TRUE(eventually([&] { return Testing::shownCursor(probe) == hand; })) << "the page's hand";
    client->closeBrowser();
    EXPECT_TRUE(erased()) << "the closed view stays drawn";
    EXPECT_TRUE(eventually([&] { return Testing::shownCursor(probe) == arrow; })) << "the page's hand stayed";
}

TEST_F(X11LayerWindowTest, ALayerDestroyedFirstLeavesItsWindowOpenAndUnreached) {
    auto layer = std::make_unique<RecordingLayer>("Zelk window", 1, 300, 200, false, host->handle(), false, false);
    const Platform::WindowHandle window = layer->getWindowHandle();
    const auto [x, y] = screenOrigin(window);
    layer.reset();  // detaches on the window's thread before the object goes
    EXPECT_FALSE(window.isNull()) << "the window stays open";
    click(x + 10, y + 10);
    sendDelete(window);
    EXPECT_TRUE(waitGone(window)) << "a close still ends it, reaching no layer";
}

TEST_F(X11LayerWindowTest, HandheldExtraWindowDrawsIntoItsChildAndItsButtonCloses) {
    auto layer = std::make_unique<RecordingLayer>("Zelk window", 1, 628, 478, true, host->handle(), false, true);
    const Platform::WindowHandle cef = layer->getWindowHandle();
    ASSERT_FALSE(cef.isNull());
    ASSERT_EQ(Platform::WindowList::instance().attributes(*cef.lock()).title, "cef window");
    EXPECT_EQ(surfaces->clientSize(cef), (std::optional<std::pair<int, int>>{{628, 433}}));

    const auto [cx, cy] = screenOrigin(cef);
    click(cx + 40, cy + 30);
    EXPECT_TRUE(layer->waitFor("click 0 up 40,30")) << "the child passes clicks to the layer window";
    click(cx + 50, cy + 60, 3);
    std::this_thread::sleep_for(100ms);
    for (const std::string& call : layer->calls()) EXPECT_EQ(call.find("click 2"), std::string::npos) << call;

    // A double click: the second press is the child's WM_LBUTTONDBLCLK,
    // which its default procedure keeps; both releases reach the layer.
    expectDoubleClickPressedOnce(*layer, cx + 70, cy + 80, "70,80");

    click(cx + 628 - 45 + 10, cy + 433 + 10);  // the 45×45 button below the child
    EXPECT_TRUE(layer->waitFor("close"));
}

// X hands a key to the window under the pointer inside the focus window:
// keys and input-method commits typed over the handheld "cef window" child
// reach the layer all the same, and the child reads its IME messages from
// the layer window's input context.
TEST_F(X11LayerWindowTest, KeysAndCommitsTypedOverTheHandheldChildReachTheLayer) {
    auto layer = std::make_unique<RecordingLayer>("Zelk window", 1, 628, 478, true, host->handle(), false, true);
    const Platform::WindowHandle cef = layer->getWindowHandle();
    ASSERT_FALSE(cef.isNull());
    const Platform::WindowHandle window = Platform::WindowList::instance().attributes(*cef.lock()).owner;
    ASSERT_FALSE(window.isNull());
    const auto [cx, cy] = screenOrigin(cef);
    (void)screenOrigin(window);
    XSetInputFocus(probe, surfaces->xWindowOf(window), RevertToParent, CurrentTime);
    XTestFakeMotionEvent(probe, 0, cx + 100, cy + 100, CurrentTime);
    XSync(probe, False);
    ASSERT_TRUE(layer->waitFor("move 100,100")) << "the pointer is not over the child";
    ASSERT_TRUE(layer->waitFor("ime context")) << "the layer window has no focus";

    const KeyCode a = XKeysymToKeycode(probe, XK_a);
    XTestFakeKeyEvent(probe, a, True, CurrentTime);
    XTestFakeKeyEvent(probe, a, False, CurrentTime);
    XSync(probe, False);
    EXPECT_TRUE(layer->waitFor("key 256 65")) << "the key went to the child";
    EXPECT_TRUE(layer->waitFor("key 258 97"));

    const std::shared_ptr<ImeContext> context = ImeContext::forWindow(window);
    ASSERT_TRUE(context) << "no input method";
    EXPECT_EQ(ImeContext::forWindow(cef), context) << "the child reads another input context";
    const Testing::SpareKey key(probe, Testing::kLongCommitKeysym);
    ASSERT_NE(key.keycode(), 0u);
    key.type();
    ASSERT_TRUE(layer->waitFor("ime composition ")) << "the commit went to the child";
    for (const std::string& call : layer->calls()) {
        if (call.rfind("ime composition ", 0) != 0) continue;
        const std::int64_t lParam = std::stoll(call.substr(std::string("ime composition ").size()));
        EXPECT_EQ(context->result(lParam), utf8ToUtf16(Testing::kLongCommit));
    }
}

// A layer destroyed at any moment of its window's close (before the close is
// handled, while the window procedure handles it, while the window's thread
// ends, after it ended) is never reached once freed, and the window still
// ends. Several layers come and go at once, as the layer manager may hold
// them, so window threads end while others make their windows, and the
// pointer keeps moving over them, so the X event thread and the window
// procedures are busy throughout.
TEST_F(X11LayerWindowTest, ALayerDestroyedAtAnyMomentOfItsWindowsCloseIsNeverReached) {
    struct Shape {
        const char* name;
        bool closeButton;
        bool handheld;
    };
    const Shape shapes[] = {{"own window", false, false}, {"handheld extra window", true, true}};
    constexpr int kLanes = 3;
    constexpr int kMoments = 40;
    const int straysBefore = Testing::RecordingLayer::strayCalls();

    std::atomic<bool> moving{true};
    std::thread pointer([&] {
        Display* mover = XOpenDisplay(Testing::XvfbEnvironment::display().c_str());
        if (!mover) return;
        for (int step = 0; moving.load(); ++step) {
            XTestFakeMotionEvent(mover, 0, 640 - 100 + step % 200, 512 - 50 + step % 100, CurrentTime);
            XSync(mover, False);
        }
        XCloseDisplay(mover);
    });
    std::mutex mutex;  // guards the two below
    std::vector<std::pair<const char*, Platform::WindowHandle>> windows;
    std::vector<const char*> unmade;
    std::vector<std::thread> lanes;
    for (int lane = 0; lane < kLanes; ++lane) {
        lanes.emplace_back([&] {
            for (const Shape& shape : shapes) {
                for (int moment = 0; moment < kMoments; ++moment) {
                    auto layer = std::make_unique<RecordingLayer>("Zelk window", 1, 300, 200, shape.closeButton,
                                                                  host->handle(), false, shape.handheld);
                    const Platform::WindowHandle window = layer->getWindowHandle();
                    const bool made = !window.isNull();
                    Platform::WindowMessage close;
                    close.id = Platform::WindowMessageId::kClose;
                    window.post(close);  // the handheld child passes it on to the layer window
                    const auto until = std::chrono::steady_clock::now() + moment * 50us;
                    while (std::chrono::steady_clock::now() < until) {
                    }
                    layer.reset();
                    std::lock_guard<std::mutex> lock(mutex);
                    if (!made)
                        unmade.push_back(shape.name);
                    else
                        windows.emplace_back(shape.name, window);
                }
            }
        });
    }
    for (std::thread& lane : lanes) lane.join();
    moving = false;
    pointer.join();

    EXPECT_TRUE(unmade.empty()) << unmade.front() << " not made";
    for (const auto& [name, window] : windows) EXPECT_TRUE(waitGone(window)) << name;
    EXPECT_EQ(Testing::RecordingLayer::strayCalls(), straysBefore);
}

}  // namespace
}  // namespace ZELK::UI
