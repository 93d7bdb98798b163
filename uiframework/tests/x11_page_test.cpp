// A page of the real engine on a real X window: drawn by the OpenGL renderer
// into the host window and read back from the X server, then clicked, typed
// into and given an IME commit through X input and the browser client.

#include "platform/window_input.h"
#include "platform/window_list.h"
#include "platform/window_surface_factory.h"
#include "uiframework/cef_adapter.h"
#include "uiframework/cef_handler.h"
#include "uiframework/cef_module.h"
#include "uiframework/ime_context.h"
#include "uiframework/scale_utilities.h"
#include "uiframework/tests/x11_environment.h"
#include "uiframework/tests/x11_screen_reading.h"
#include "uiframework/ui_utilities.h"
#include "uiframework/web_layer.h"
#include "uiframework/zelk_web_view_window.h"
#include "uiframework/x11/x11_surfaces.h"
#include "uiframework/zelk_web_view_window.h"

#include "testsupport/engine/engine_environment.h"
#include "testsupport/engine/page_evaluation.h"
#include "testsupport/engine/waiter.h"
#include "testsupport/fake_tools.h"
#include "testsupport/isolated_env.h"

#include <gtest/gtest.h>
// After GoogleTest: Xlib defines None, Bool and Status as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <future>
#include <thread>

namespace ZELK::UI {
namespace {

namespace Msg = Platform::WindowMessageId;
using namespace std::chrono_literals;
using Testing::eventually;

constexpr int kWidth = 400;
constexpr int kHeight = 300;

// The host window on a thread of its own; its procedure hands input and IME
// messages to the browser client, as a layer drawn in the host does.
class HostWindow {
public:
    // `client`: read by the window's thread; must outlive the window.
    explicit HostWindow(const std::atomic<CefHandler*>* client) {
        std::promise<void> ready;
        thread_ = std::thread([this, client, &ready] {
            loop_ = &Platform::MessageLoop::current();
            window_ = Platform::Window::create([client](const Platform::WindowMessage& m) {
                CefHandler* c = client->load();
                if (!c) return;
                const int x = Platform::lParamX(m.lParam);
                const int y = Platform::lParamY(m.lParam);
                switch (m.id) {
                    case Msg::kSize: c->onResize(x, y); break;  // as a layer in the host does
                    case Msg::kLButtonDown: c->sendMouseClickEvent(0, false, x, y); break;
                    case Msg::kLButtonUp: c->sendMouseClickEvent(0, true, x, y); break;
                    case Msg::kMouseLeave: c->sendMouseLeave(); break;
                    case Msg::kMouseMove: c->sendMouseMove(x, y, static_cast<std::uint32_t>(mouseModifierFlags(m.wParam))); break;
                    case Msg::kKeyDown:
                    case Msg::kKeyUp:
                    case Msg::kChar:
                    case Msg::kSysKeyDown:
                    case Msg::kSysKeyUp:
                    case Msg::kSysChar: c->sendKeyEvent(m.id, m.wParam, m.lParam); break;
                    case Msg::kImeSetContext: c->onImeSetContext(); break;
                    case Msg::kImeStartComposition: c->onImeStartComposition(); break;
                    case Msg::kImeComposition: c->onImeComposition(m.lParam); break;
                    case Msg::kImeEndComposition: c->onImeCancelComposition(); break;
                    default: break;
                }
            });
            ready.set_value();
            loop_->run();
            window_.reset();
        });
        ready.get_future().wait();
    }
    ~HostWindow() {
        loop_->quit();
        thread_.join();
    }
    Platform::Window& window() { return *window_; }
    Platform::WindowHandle handle() { return window_->handle(); }

private:
    std::thread thread_;
    Platform::MessageLoop* loop_ = nullptr;
    std::shared_ptr<Platform::Window> window_;
};

// The browser client, telling when it has handed a frame to its renderer and
// the renderer has drawn it. Decoder and monitor threads.
class PaintSignallingHandler : public CefHandler {
public:
    using CefHandler::CefHandler;

    void OnPaint(int type, const std::vector<CefRect>& dirtyRects, const void* buffer, int width,
                 int height) override {
        CefHandler::OnPaint(type, dirtyRects, buffer, width, height);
        std::lock_guard<std::mutex> lock(mutex_);
        painted_ = true;
        changed_.notify_all();
    }

    bool waitForPaint(std::chrono::seconds limit) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, [this] { return painted_; });
    }

private:
    std::mutex mutex_;  // guards painted_
    std::condition_variable changed_;
    bool painted_ = false;
};

class X11PageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(Testing::XvfbEnvironment::display().empty());
        auto module = CefModule::current();
        ASSERT_TRUE(module && module->isEngineAlive()) << "the engine did not start";
        Testing::XvfbEnvironment::killAtTeardown(Testing::EngineEnvironment::chromiumGroup());
        surfaces = X11Surfaces::installForProcess();
        ASSERT_TRUE(surfaces);
        probe = XOpenDisplay(Testing::XvfbEnvironment::display().c_str());
        ASSERT_TRUE(probe);
    }
    void TearDown() override {
        target = nullptr;
        host.reset();
        if (client) client->closeBrowser();
        client.reset();
        if (probe) XCloseDisplay(probe);
    }

    // The pixel at the window's point as 0xRRGGBB, read from the server.
    unsigned long pixelAt(int x, int y) { return Testing::pixelAt(probe, surfaces->xWindowOf(host->handle()), x, y); }
    std::vector<unsigned long> cursorImage() { return Testing::shownCursor(probe); }
    std::vector<unsigned long> fontCursorImage(unsigned shape) { return Testing::fontCursorImage(probe, shape); }

    // A page's expression as a string, evaluated in the page.
    std::string evaluate(const std::string& expression) {
        std::shared_ptr<EngineBrowser> browser = client->getBrowser();
        if (!browser) return {};
        std::future<std::string> answer = TestSupport::evaluateInPage(browser, expression);
        if (answer.wait_for(5s) != std::future_status::ready) return {};
        return answer.get();
    }

    // Shows `html` in the host window and waits until the page is drawn.
    void showPage(const std::string& html) {
        host = std::make_unique<HostWindow>(&target);
        host->window().setRect({100, 100, kWidth, kHeight});
        host->window().show();
        ASSERT_TRUE(eventually([&] {
            return host->window().activate() && Platform::ForegroundState::instance().get() == host->handle();
        })) << "the host window did not take the focus";
        client = std::make_shared<PaintSignallingHandler>(host->handle(), 0, false, nullptr, 0);
        client->startMonitor();
        client->onResize(kWidth, kHeight);
        target = client.get();
        browser = EngineBrowser::Create(client, makeDataURI(html, "text/html"), kWidth, kHeight, 1.0);
        // The first frame comes once the engine has started the page and the
        // renderer has made its GL context: seconds on a loaded machine. It
        // may still be the blank document the page replaces; the page's own
        // frame follows, and reaches the X server on the renderers' own
        // connection.
        ASSERT_TRUE(client->waitForPaint(20s)) << "the engine drew no frame of the page";
        ASSERT_TRUE(eventually([&] { return pixelAt(kWidth / 2, kHeight / 2) == 0xFF0000; }))
            << "a frame was drawn, yet the centre pixel is 0x" << std::hex << pixelAt(kWidth / 2, kHeight / 2);
        const auto at = surfaces->screenOrigin(host->handle());
        ASSERT_TRUE(at);
        origin = *at;
    }

    // The pixels of `window` that are not `colour` (0xRRGGBB), read the
    // moment the server reports it mapped (it has drawn the window's
    // background then, nothing else yet); -1 when it never maps. The probe
    // must get the window's structure events (or its parent's).
    long wrongPixelsAtMap(::Window window, unsigned long colour) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;  // a page's first frame on a loaded machine
        auto isMap = [](Display*, XEvent* event, XPointer target) -> Bool {
            return event->type == MapNotify && event->xmap.window == *reinterpret_cast<::Window*>(target);
        };
        XEvent event{};
        while (!XCheckIfEvent(probe, &event, isMap, reinterpret_cast<XPointer>(&window))) {
            if (std::chrono::steady_clock::now() > deadline) return -1;
            std::this_thread::sleep_for(1ms);
        }
        XImage* image = XGetImage(probe, window, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
        if (!image) return -2;
        long wrong = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) wrong += (XGetPixel(image, x, y) & 0xFFFFFF) != colour;
        XDestroyImage(image);
        return wrong;
    }

    void type(KeySym keysym) {
        const KeyCode code = XKeysymToKeycode(probe, keysym);
        XTestFakeKeyEvent(probe, code, True, CurrentTime);
        XTestFakeKeyEvent(probe, code, False, CurrentTime);
        XSync(probe, False);
    }

    std::shared_ptr<X11Surfaces> surfaces;
    Display* probe = nullptr;
    std::shared_ptr<PaintSignallingHandler> client;
    std::atomic<CefHandler*> target{nullptr};  // the client the window's input goes to
    std::unique_ptr<HostWindow> host;
    std::shared_ptr<EngineBrowser> browser;
    std::pair<int, int> origin;
};

TEST_F(X11PageTest, RedPageIsDrawnIntoTheHostWindowAndTakesClicksKeysAndAnImeCommit) {
    showPage("<!DOCTYPE html><html><body style=\"margin:0;background:#ff0000\">"
             "<input id=\"field\" style=\"position:absolute;left:10px;top:10px;width:120px;height:24px\">"
             "</body></html>");
    if (HasFatalFailure()) return;
    XTestFakeMotionEvent(probe, 0, origin.first + 40, origin.second + 20, CurrentTime);
    XTestFakeButtonEvent(probe, 1, True, CurrentTime);
    XTestFakeButtonEvent(probe, 1, False, CurrentTime);
    XSync(probe, False);
    ASSERT_TRUE(eventually([&] { return evaluate("String(document.activeElement && document.activeElement.id)") == "field"; }))
        << "the click did not focus the field";

    for (KeySym key : {XK_a, XK_b, XK_c}) type(key);
    ASSERT_TRUE(eventually([&] { return evaluate("document.getElementById('field').value") == "abc"; }))
        << "typed: " << evaluate("document.getElementById('field').value");

    // What the input method composes and commits reaches the window as
    // WM_IME_COMPOSITION, read from its input context.
    std::shared_ptr<ImeContext> context = ImeContext::forWindow(host->handle());
    ASSERT_TRUE(context) << "the window has no input context";
    auto composition = [&](std::int64_t lParam) {
        Platform::WindowMessage message;
        message.id = Msg::kImeComposition;
        message.lParam = lParam;
        host->handle().post(message);
    };
    context->setCandidateSpot(-1, -1);
    context->setComposition({u"하", {ImeAttr::kInput}, {0, 1}, 1});
    composition(Gcs::kComposition);
    ASSERT_TRUE(eventually([&] { return evaluate("document.getElementById('field').value") == "abc하"; }))
        << "composing: " << evaluate("document.getElementById('field').value");
    // The candidate window goes below the composed character: the spot is
    // the bottom-left corner of its box, after "abc" and at the bottom of
    // the field's text (not its top, some fifteen pixels higher).
    const std::string box = evaluate(
        "(() => { const f = document.getElementById('field'), r = f.getBoundingClientRect(), s = getComputedStyle(f);"
        " return [r.left + parseFloat(s.borderLeftWidth) + parseFloat(s.paddingLeft),"
        " r.top + parseFloat(s.borderTopWidth) + parseFloat(s.paddingTop),"
        " r.bottom - parseFloat(s.borderBottomWidth) - parseFloat(s.paddingBottom)].join(','); })()");
    double textLeft = 0, textTop = 0, textBottom = 0;
    ASSERT_EQ(std::sscanf(box.c_str(), "%lf,%lf,%lf", &textLeft, &textTop, &textBottom), 3) << box;
    ASSERT_GT(textBottom - textTop, 10) << box;
    EXPECT_TRUE(eventually([&] {
        const auto [x, y] = context->candidateSpot();
        return x > textLeft + 10 && x < textLeft + 60 && y >= textBottom - 1 && y <= textBottom + 2;
    })) << "spot " << context->candidateSpot().first << "," << context->candidateSpot().second << ", text box " << box;

    context->clearComposition();
    composition(context->setResult(u"한"));
    EXPECT_TRUE(eventually([&] { return evaluate("document.getElementById('field').value") == "abc한"; }))
        << "value: " << evaluate("document.getElementById('field').value");
}

// Another client (a window manager, a user's tool) resizes the host window:
// the page is laid out at the new size and drawn over the whole window, for a
// one-pixel change too and after going back to the first size.
TEST_F(X11PageTest, AResizedWindowShowsThePageAtItsNewSize) {
    showPage("<!DOCTYPE html><html><body style=\"margin:0;background:#ff0000\">"
             "<div style=\"position:fixed;right:0;bottom:0;width:20px;height:20px;background:#0000ff\"></div>"
             "</body></html>");
    if (HasFatalFailure()) return;
    const ::Window xid = surfaces->xWindowOf(host->handle());
    struct Step {
        const char* name;
        int x, y, width, height;
    };
    const Step steps[] = {
        {"wider and taller", 100, 100, 520, 380},
        {"one pixel wider", 100, 100, 521, 380},
        {"moved and smaller", 150, 120, 300, 200},
        {"back", 100, 100, kWidth, kHeight},
    };
    for (const Step& step : steps) {
        XMoveResizeWindow(probe, xid, step.x, step.y, static_cast<unsigned>(step.width),
                          static_cast<unsigned>(step.height));
        XSync(probe, False);
        const std::string size = std::to_string(step.width) + "x" + std::to_string(step.height);
        EXPECT_TRUE(eventually([&] { return evaluate("innerWidth + 'x' + innerHeight") == size; }))
            << step.name << ": the page is " << evaluate("innerWidth + 'x' + innerHeight");
        // Red over the window, the blue square in its new bottom-right corner.
        auto drawn = [&] {
            return pixelAt(2, 2) == 0xFF0000 && pixelAt(step.width / 2, step.height / 2) == 0xFF0000 &&
                   pixelAt(step.width - 3, step.height - 3) == 0x0000FF && pixelAt(step.width - 25, step.height - 3) == 0xFF0000;
        };
        EXPECT_TRUE(eventually(drawn)) << step.name << ": top-left 0x" << std::hex << pixelAt(2, 2) << ", centre 0x"
                                       << pixelAt(step.width / 2, step.height / 2) << ", corner 0x"
                                       << pixelAt(step.width - 3, step.height - 3);
    }
}

TEST_F(X11PageTest, ThePagesCssCursorBecomesTheWindowsXCursor) {
    showPage("<!DOCTYPE html><html><body style=\"margin:0;background:#ff0000\">"
             "<div style=\"position:absolute;left:0;top:0;width:100px;height:50px;cursor:pointer\"></div>"
             "<div style=\"position:absolute;left:200px;top:0;width:100px;height:50px;cursor:ns-resize\"></div>"
             "<script>addEventListener('mouseout', (e) => { if (!e.relatedTarget) document.body.dataset.out = '1'; });"
             "addEventListener('mousemove', (e) => { document.body.dataset.at = e.clientX + ',' + e.clientY; });"
             "</script></body></html>");
    if (HasFatalFailure()) return;
    struct Case {
        const char* name;
        int x, y;
        unsigned shape;
        bool resize;
    };
    const Case cases[] = {
        {"pointer is the hand", 50, 25, XC_hand2, false},
        {"ns-resize is the vertical double arrow", 250, 25, XC_sb_v_double_arrow, true},
    };
    for (const Case& c : cases) {
        const std::vector<unsigned long> expected = fontCursorImage(c.shape);
        ASSERT_FALSE(expected.empty()) << c.name;
        XTestFakeMotionEvent(probe, 0, origin.first + c.x, origin.second + c.y, CurrentTime);
        XTestFakeMotionEvent(probe, 0, origin.first + c.x + 1, origin.second + c.y, CurrentTime);
        XSync(probe, False);
        EXPECT_TRUE(eventually([&] { return cursorImage() == expected; })) << c.name;
        EXPECT_EQ(isResizeCursor(), c.resize) << c.name;
    }

    // Back over the same element after leaving the view, where the window
    // showed its own arrow, the page's cursor is shown again.
    const std::vector<unsigned long> hand = fontCursorImage(XC_hand2);
    XTestFakeMotionEvent(probe, 0, origin.first + 50, origin.second + 25, CurrentTime);
    XSync(probe, False);
    ASSERT_TRUE(eventually([&] { return evaluate("document.body.dataset.at || ''") == "50,25"; }));
    surfaces->trackMouseLeave(host->handle());
    XTestFakeMotionEvent(probe, 0, origin.first + kWidth + 100, origin.second + 25, CurrentTime);
    XSync(probe, False);
    ASSERT_TRUE(eventually([&] { return evaluate("document.body.dataset.out || ''") == "1"; })) << "no leave";
    Platform::setWindowCursor(host->handle(), Platform::CursorId::kArrow);
    XTestFakeMotionEvent(probe, 0, origin.first + 50, origin.second + 25, CurrentTime);
    XTestFakeMotionEvent(probe, 0, origin.first + 51, origin.second + 25, CurrentTime);
    XSync(probe, False);
    EXPECT_TRUE(eventually([&] { return cursorImage() == hand; })) << "the page's cursor after coming back";
}

// A page whose first paint comes some 300 ms after its commit: in between
// the engine captures the empty document it starts from.
constexpr char kLatePaintingPage[] =
    "<!DOCTYPE html><html><head><script>for (const end = Date.now() + 300; Date.now() < end;);</script></head>"
    "<body style=\"margin:0;background:#3366cc\"></body></html>";
constexpr unsigned long kPageBlue = 0x3366CC;

// A host window shown before its page has painted maps only once a frame is
// there, so the server shows the page at the moment of mapping: never black,
// nor the blank document the page replaces. Shown again after a hide, it
// waits for a frame again.
TEST_F(X11PageTest, AHostWindowShownBeforeItsFirstFrameMapsShowingThePage) {
    struct Case {
        const char* name;
        const char* html;
    };
    const Case cases[] = {
        {"a page", "<!DOCTYPE html><html><body style=\"margin:0;background:#3366cc\"></body></html>"},
        {"a page painting late", kLatePaintingPage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host = std::make_unique<HostWindow>(&target);
        host->window().setRect({100, 100, kWidth, kHeight});
        const ::Window window = surfaces->xWindowOf(host->handle());
        ASSERT_NE(window, 0u);
        XSelectInput(probe, window, StructureNotifyMask);
        XSync(probe, False);
        client = std::make_shared<PaintSignallingHandler>(host->handle(), 0, false, nullptr, 0);
        client->startMonitor();
        client->onResize(kWidth, kHeight);
        target = client.get();
        host->window().show();
        browser = EngineBrowser::Create(client, makeDataURI(c.html, "text/html"), kWidth, kHeight, 1.0);
        EXPECT_EQ(wrongPixelsAtMap(window, kPageBlue), 0) << "of " << kWidth * kHeight << " (-1: never mapped)";

        // The size notice again, unchanged (it may come late, once the page
        // is shown): the page's frame stays to be shown again.
        client->onResize(kWidth, kHeight);
        host->window().hide();
        ASSERT_TRUE(eventually([&] {
            XEvent event{};
            return XCheckTypedWindowEvent(probe, window, UnmapNotify, &event) == True;
        }));
        host->window().show();
        EXPECT_EQ(wrongPixelsAtMap(window, kPageBlue), 0) << "shown again";

        target = nullptr;
        host.reset();
        client->closeBrowser();
        client.reset();
        browser.reset();
    }
}

// A layer's own window is shown as the layer is made, before its browser
// exists: it maps once the page has painted into it, showing the page.
TEST_F(X11PageTest, ALayersOwnWindowMapsShowingThePage) {
    // Top-level windows are the root's children: their maps are reported
    // there, also for a window shown before the test knows it.
    XSelectInput(probe, DefaultRootWindow(probe), SubstructureNotifyMask);
    XSync(probe, False);
    // A web view without a delegate lets every load go.
    auto view = std::make_shared<ZELKWebViewWindow>();
    auto layer = WebLayer::create(view, WindowStyle::Window, kWidth, kHeight, false, Platform::WindowHandle{}, nullptr, 0,
                                  false, {});
    const ::Window window = surfaces->xWindowOf(layer->getWindowHandle());
    ASSERT_NE(window, 0u);
    // The page's name as an address of its own ('#' would start its
    // fragment); what the load adds to it ends up inside a comment.
    std::string address = "data:text/html,";
    for (const char* c = kLatePaintingPage; *c; ++c) address += *c == '#' ? std::string("%23") : std::string(1, *c);
    layer->loadLocalHTML(address + "<!--", false);
    EXPECT_EQ(wrongPixelsAtMap(window, kPageBlue), 0) << "of " << kWidth * kHeight << " (-1: never mapped)";
    layer.reset();
}

// The window's content as the server shows it, at once after another client
// resizes it and until the page is drawn at the new size: each pixel is the
// last frame's at its place, the page's at the new size, the page's
// background or the colour beneath the page; never an older frame tiled or
// stretched over the window, nor moved, nor anything else.
TEST_F(X11PageTest, AResizedWindowNeverShowsAStaleFrameTiledStretchedOrMoved) {
    constexpr unsigned long kBeneath = 0xEDEEF6;
    constexpr unsigned long kPageBackground = 0xFF0000;
    // A green stripe down the left edge, a blue square in the bottom-right
    // corner, red elsewhere: where each lands tells how a frame was placed.
    auto page = [](int x, int y, int width, int height) -> unsigned long {
        if (x >= width - 20 && y >= height - 20) return 0x0000FF;
        return x < 20 ? 0x00FF00 : 0xFF0000;
    };
    host = std::make_unique<HostWindow>(&target);
    host->window().setRect({100, 100, kWidth, kHeight});
    const ::Window window = surfaces->xWindowOf(host->handle());
    ASSERT_NE(window, 0u);
    client = std::make_shared<PaintSignallingHandler>(host->handle(), 0, false, nullptr, 0);
    client->startMonitor();
    client->onResize(kWidth, kHeight);
    target = client.get();
    host->window().show();  // held: the first frame is what the server shows at the map
    browser = EngineBrowser::Create(
        client,
        makeDataURI("<!DOCTYPE html><html><body style=\"margin:0;background:#ff0000\">"
                    "<div style=\"position:fixed;left:0;top:0;width:20px;height:100%;background:#00ff00\"></div>"
                    "<div style=\"position:fixed;right:0;bottom:0;width:20px;height:20px;background:#0000ff\"></div>"
                    "</body></html>",
                    "text/html"),
        kWidth, kHeight, 1.0);
    auto drawnAt = [&](int width, int height) {
        return pixelAt(5, 5) == page(5, 5, width, height) && pixelAt(width / 2, height / 2) == 0xFF0000 &&
               pixelAt(width - 3, height - 3) == 0x0000FF && pixelAt(width - 25, height - 3) == 0xFF0000;
    };
    ASSERT_TRUE(eventually([&] { return drawnAt(kWidth, kHeight); })) << "the page was not drawn";

    struct Step {
        const char* name;
        int width, height;
    };
    const Step steps[] = {{"enlarged", 520, 380}, {"shrunk", 300, 200}, {"enlarged again", 560, 420}};
    int oldWidth = kWidth, oldHeight = kHeight;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        XResizeWindow(probe, window, static_cast<unsigned>(step.width), static_cast<unsigned>(step.height));
        XSync(probe, False);
        long worst = 0;
        std::string example;
        int snapshots = 0;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        bool settled = false;
        while (!settled && std::chrono::steady_clock::now() < deadline) {
            XImage* image = XGetImage(probe, window, 0, 0, static_cast<unsigned>(step.width),
                                      static_cast<unsigned>(step.height), AllPlanes, ZPixmap);
            ASSERT_TRUE(image);
            ++snapshots;
            long wrong = 0;
            for (int y = 0; y < step.height; ++y) {
                for (int x = 0; x < step.width; ++x) {
                    const unsigned long shown = XGetPixel(image, x, y) & 0xFFFFFF;
                    // The engine may send the old layout at the new size first,
                    // its background around it.
                    const bool fine = shown == kBeneath || shown == kPageBackground ||
                                      shown == page(x, y, step.width, step.height) ||
                                      (x < oldWidth && y < oldHeight && shown == page(x, y, oldWidth, oldHeight));
                    if (!fine && wrong++ == 0) {
                        char text[96];
                        std::snprintf(text, sizeof text, "0x%06lx at %d,%d in snapshot %d", shown, x, y, snapshots);
                        if (example.empty()) example = text;
                    }
                }
            }
            XDestroyImage(image);
            worst = std::max(worst, wrong);
            settled = drawnAt(step.width, step.height);
        }
        EXPECT_TRUE(settled) << "the page was not drawn at the new size";
        EXPECT_EQ(worst, 0) << "pixels of no frame at its place, first " << example;
        oldWidth = step.width;
        oldHeight = step.height;
    }
}

// A page's alert on a display is shown to the person in a message box (the
// fake zenity, open until told) titled as the layer's window, and answered
// only once the box is closed.
TEST_F(X11PageTest, APageAlertIsShownToThePersonAndAnsweredWhenItsBoxCloses) {
    TestSupport::FakeTools tools;
    TestSupport::TempDir dir("alert");
    const std::filesystem::path closed = dir.path() / "closed";
    ::setenv("ZELK_FAKE_ZENITY_WAIT_FOR", closed.c_str(), 1);
    std::shared_ptr<Platform::Window> owner = Platform::Window::create(nullptr);
    Platform::WindowAttributes attributes = Platform::WindowList::instance().attributes(*owner);
    attributes.title = "Quillmere Launcher";
    Platform::WindowList::instance().setAttributes(*owner, attributes);
    // The adapter holds its view weakly, and without one loads nothing.
    auto view = std::make_shared<ZELKWebViewWindow>();
    auto adapter = std::make_shared<CefAdapter>(view, owner->handle(), 0, false, nullptr, 0);
    // Whatever fails below, the box is closed and the page goes.
    struct CleanUp {
        const std::filesystem::path& closed;
        CefAdapter& adapter;
        ~CleanUp() {
            TestSupport::writeFile(closed, "");
            ::unsetenv("ZELK_FAKE_ZENITY_WAIT_FOR");
            adapter.closeBrowser();
        }
    } cleanUp{closed, *adapter};
    std::shared_ptr<EngineBrowser> page =
        EngineBrowser::Create(adapter, makeDataURI("<html><body>alert</body></html>", "text/html"), kWidth, kHeight, 1.0);
    ASSERT_TRUE(eventually([&] { return page->IsCreated(); }, 20s)) << "the engine made no page";
    ASSERT_TRUE(eventually([&] {
        return TestSupport::evaluateInPage(page, "location.protocol + document.readyState").get() == "data:complete";
    })) << "the page did not load";

    TestSupport::evaluateInPage(page, "setTimeout(() => { alert('Saved: 1 < 2'); window.after = 'answered'; }, 0); ''")
        .get();
    ASSERT_TRUE(tools.waitForCalls("zenity", 1)) << "no box was shown";
    EXPECT_EQ(tools.callsOf("zenity")[0],
              (std::vector<std::string>{"--info", "--no-markup", "--title=Quillmere Launcher", "--text=Saved: 1 < 2"}));
    // The page waits in its alert while the box is open.
    std::future<std::string> after = TestSupport::evaluateInPage(page, "String(window.after)");
    EXPECT_EQ(after.wait_for(500ms), std::future_status::timeout) << "answered before the box closed";
    TestSupport::writeFile(closed, "");
    ASSERT_EQ(after.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(after.get(), "answered");
    EXPECT_EQ(tools.callsOf("zenity").size(), 1u);
}

}  // namespace
}  // namespace ZELK::UI
