// The browser client and the graphics-hook library: who binds the bridge and
// when, which frames and notices reach the hook, and the host window's
// WM_DESTROY. Against the scripted stand-in library; no engine.

#include "uiframework/cef_handler.h"
#include "uiframework/render/png_frame_decoder.h"
#include "uiframework/render/tests/hook_double.h"
#include "uiframework/scale_utilities.h"
#include "uiframework/zelk_multi_layer_manager.h"

#include "core/string_util.h"
#include "platform/window_input.h"
#include "testsupport/stub_window_surface.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace ZELK::UI {
namespace {

using namespace std::chrono_literals;

// The recorded lines that contain one of `words`, in order.
std::string linesWith(const std::string& calls, std::initializer_list<const char*> words) {
    std::istringstream in(calls);
    std::string line, out;
    while (std::getline(in, line)) {
        for (const char* word : words) {
            if (line.find(word) != std::string::npos) {
                out += line + "\n";
                break;
            }
        }
    }
    return out;
}

// A Page.screencastFrame event carrying a 2 x 1 PNG of two RGBA pixels.
std::string frameEvent(std::array<std::uint8_t, 8> rgba) {
    const std::string png = encodeRgbaPng(rgba.data(), 2, 1);
    return R"({"method":"Page.screencastFrame","params":{"data":")" + Core::StringUtil::base64Encode(png) +
           R"(","metadata":{"timestamp":1.5},"sessionId":3},"sessionId":"S"})";
}

struct Bridge {
    explicit Bridge(const char* variant = "full") : library(variant) {}
    HookDouble library;
    RenderingModeCell cell;
    std::shared_ptr<ZELKGraphicsHooker> hooker = std::make_shared<ZELKGraphicsHooker>(&cell);
};

std::shared_ptr<CefHandler> makeClient(Bridge& bridge, int windowMode, unsigned sleepTime = 0) {
    auto client = std::make_shared<CefHandler>(Platform::WindowHandle(), windowMode, true, bridge.library.module(),
                                               sleepTime, bridge.hooker);
    client->startMonitor();
    return client;
}

TEST(CefHandlerHookTest, TheFirstClientBindsAndTheMonitorAsksAgainUntilAModeIsKnown) {
    struct Case {
        const char* modes;
        std::vector<unsigned> sleepTimes;  // one client each, in order
        const char* expectedCalls;
    };
    const Case cases[] = {
        // Bound by the first client; the second client's sleep time is never used.
        {"2", {16, 33},
         "GetRenderModeHandler -> 2\nGetRenderModeHandler -> 2\nGetOpenGLRenderHookRenderer\n"
         "opengl setSleepTime 16\n"},
        {"2", {0, 33}, "GetRenderModeHandler -> 2\nGetRenderModeHandler -> 2\nGetOpenGLRenderHookRenderer\n"},
        // Undecided at construction: the monitor asks each tick, binds once, then stops.
        {"4,4,0", {16},
         "GetRenderModeHandler -> 4\nGetRenderModeHandler -> 4\nGetRenderModeHandler -> 0\n"
         "GetRenderModeHandler -> 0\nGetD3D11RenderHookRenderer\n"},
        // Vulkan is stored; there is nothing to bind and nothing to ask again.
        {"3", {16}, "GetRenderModeHandler -> 3\nGetRenderModeHandler -> 3\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.modes);
        Bridge bridge;
        bridge.library.script(std::string("modes=") + c.modes + "\n");
        std::vector<std::shared_ptr<CefHandler>> clients;
        // Own-window layers: their monitors ask the hook nothing but the binding.
        for (unsigned sleepTime : c.sleepTimes) clients.push_back(makeClient(bridge, 1, sleepTime));
        EXPECT_TRUE(bridge.library.waitForCalls([&](const std::string& calls) { return calls == c.expectedCalls; }))
            << bridge.library.calls();
        std::this_thread::sleep_for(350ms);  // a few more monitor ticks
        EXPECT_EQ(bridge.library.calls(), c.expectedCalls);
        for (auto& client : clients) client->closeBrowser();
    }
}

TEST(CefHandlerHookTest, TheMonitorTicksOnlyOnceTheWholeClientStartsIt) {
    // Each tick makes virtual calls: none may come while a subclass is
    // still being built, so none before the subclass starts the monitor.
    class Counting : public CefHandler {
    public:
        Counting() : CefHandler(Platform::WindowHandle(), 1, false, nullptr, 0) {}
        void ensureRenderer() override { ticks.fetch_add(1); }
        std::atomic<int> ticks{0};
    };
    auto client = std::make_shared<Counting>();
    std::this_thread::sleep_for(350ms);  // three ticks, were the monitor running
    EXPECT_EQ(client->ticks.load(), 0);
    client->startMonitor();
    client->startMonitor();  // once
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (client->ticks.load() < 2 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
    EXPECT_GE(client->ticks.load(), 2);
    client->closeBrowser();
    client->startMonitor();  // nothing after the close
    const int after = client->ticks.load();
    std::this_thread::sleep_for(250ms);
    EXPECT_EQ(client->ticks.load(), after);
}

TEST(CefHandlerHookTest, ALibraryLackingAFunctionIsNeverCalledAndTheModeIsOpenGL) {
    Bridge bridge("partial");
    bridge.library.script("modes=0\n");
    auto inHost = makeClient(bridge, 0);
    inHost->OnPaint(PET_VIEW, {{0, 0, 2, 1}}, "\1\2\3\4\5\6\7\10", 2, 1);
    std::this_thread::sleep_for(250ms);  // monitor ticks
    EXPECT_EQ(getRenderingMode(&bridge.cell), OpenGL);
    EXPECT_FALSE(bridge.hooker->bound());
    EXPECT_EQ(bridge.library.calls(), "");
    inHost->closeBrowser();
}

TEST(CefHandlerHookTest, ScreencastFramesReachTheHookPremultipliedOnlyForATopLayerInTheHostWindow) {
    struct Case {
        int windowMode;
        bool top;
        const char* expectedCalls;
    };
    const Case cases[] = {
        {0, true,
         "d3d11 prepareFrame 1 0 0,0,2x1\nd3d11 setVisible 1\nd3d11 paint 0 0,0,2x1 2x1 first 00008080\n"},
        {0, false, ""},
        {1, true, ""},  // a layer with its own window draws itself
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "window mode " << c.windowMode << (c.top ? " on top" : " below"));
        Bridge bridge;
        bridge.library.script("modes=0\n");
        auto client = makeClient(bridge, c.windowMode);
        if (!c.top) client->onLayerStateChanged(false, 2);
        // Half-transparent red, then opaque green.
        client->OnScreencastFrame(nullptr, "S", frameEvent({255, 0, 0, 128, 0, 255, 0, 255}));
        if (*c.expectedCalls) {
            EXPECT_TRUE(bridge.library.waitForCalls(
                [](const std::string& calls) { return calls.find(" paint ") != std::string::npos; }));
        } else {
            std::this_thread::sleep_for(300ms);  // the decoder's turn
        }
        EXPECT_EQ(linesWith(bridge.library.calls(), {"prepareFrame", "paint", "setVisible"}), c.expectedCalls);
        client->closeBrowser();
    }
}

TEST(CefHandlerHookTest, AHostWindowLayerAsksTheHookForFramesEachTick) {
    Bridge bridge;
    bridge.library.script("modes=0\nneedsFrame=false\n");
    auto inHost = makeClient(bridge, 0);
    EXPECT_TRUE(bridge.library.waitForCalls([](const std::string& calls) {
        return calls.find("needsFrame -> false\nd3d11 state\nneedsFrame -> false\n") != std::string::npos;
    })) << bridge.library.calls();
    inHost->closeBrowser();
}

TEST(CefHandlerHookTest, PopupAndResizeNoticesReachTheHookInDevicePixels) {
    Bridge bridge;
    bridge.library.script("modes=0\n");
    auto client = makeClient(bridge, 0);
    // The view rectangle (10, 20, 30 x 40) in device pixels, as edges.
    const float scale = client->scaleFactor();
    auto device = [scale](int value) { return static_cast<int>(std::floor(static_cast<float>(value) * scale)); };
    const std::string edges = std::to_string(device(10)) + "," + std::to_string(device(20)) + "," +
                              std::to_string(device(10) + device(30)) + "," + std::to_string(device(20) + device(40));
    client->OnPopupSize({10, 20, 30, 40});
    client->OnPopupShow(true);
    client->OnPopupShow(false);
    client->onResize(800, 600);
    EXPECT_EQ(linesWith(bridge.library.calls(), {"Popup", "notifyResized"}),
              "setPopupRect " + edges + "\nsetPopupVisible 1\nclearPopup\nsetPopupVisible 0\nd3d11 notifyResized 1\n");
    client->closeBrowser();
}

TEST(CefHandlerHookTest, ClosingTheLastHostWindowLayerHidesTheHooksDrawing) {
    struct Case {
        const char* name;
        int windowMode;
        bool hostWindowDestroyed;
        const char* expectedCalls;
    };
    const Case cases[] = {
        {"last layer of the host window", 0, false, "d3d11 setVisible 0\n"},
        {"the host window is gone", 0, true, ""},
        {"a layer with its own window", 1, false, ""},
    };
    ASSERT_EQ(ZELKMultiLayerManager::getInstance().layerCount(), 0u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bridge bridge;
        bridge.library.script("modes=0\n");
        auto client = makeClient(bridge, c.windowMode);
        if (c.hostWindowDestroyed) client->onHostWindowDestroyed();
        client->closeBrowser();
        EXPECT_EQ(linesWith(bridge.library.calls(), {"setVisible"}), c.expectedCalls);
    }
}

// The cursors set on a window's surface, into a list shared with the test.
class CursorSurface : public TestSupport::StubWindowSurface {
public:
    explicit CursorSurface(std::vector<int>& cursors) : cursors_(cursors) {}
    void setCursor(int cursorId) override { cursors_.push_back(cursorId); }

private:
    std::vector<int>& cursors_;
};

TEST(CefHandlerHookTest, APageCursorReportedAfterTheViewClosedLeavesItsArrow) {
    namespace Msg = Platform::WindowMessageId;
    namespace Cursor = Platform::CursorId;
    struct Case {
        const char* name;
        int windowMode;
        bool hookLibrary;  // the page's cursor is posted to the window as WM_SETCURSOR 1124
    };
    const Case cases[] = {
        {"own window", 1, false},
        {"host window", 0, false},
        {"host window with the hook library", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bridge bridge;
        bridge.library.script("modes=0\n");
        std::vector<int> cursors;  // set on the surface or posted, in order
        auto window = Platform::Window::create([&](const Platform::WindowMessage& m) {
            if (m.id == Msg::kSetCursor && m.wParam == Msg::kPageCursorMarker) cursors.push_back(static_cast<int>(m.lParam));
        });
        window->attachSurface(std::make_shared<CursorSurface>(cursors));
        auto handOut = [] {
            Platform::MessageLoop& loop = Platform::MessageLoop::current();
            loop.postTask([&loop] { loop.quit(); });  // after what is queued
            loop.run();
        };
        auto client = std::make_shared<CefHandler>(window->handle(), c.windowMode, false,
                                                   c.hookLibrary ? bridge.library.module() : nullptr, 0, bridge.hooker);
        client->OnCursorChange(nullptr, "pointer");
        handOut();
        client->closeBrowser();
        client->OnCursorChange(nullptr, "pointer");  // the engine had it under way
        handOut();
        EXPECT_EQ(cursors, (std::vector<int>{Cursor::kHand, Cursor::kArrow}));
    }
}

// A layer on the stack that hands its place to its browser client, as the
// web layer does.
class ClientLayer : public ILayer {
public:
    explicit ClientLayer(std::shared_ptr<CefHandler> client) : client_(std::move(client)) {}
    bool handleHostMessage(LResult*, const Platform::WindowHandle&, unsigned, WParam, LParam, std::uintptr_t,
                           std::uintptr_t) override {
        return false;
    }
    void onLayerStateChanged(bool isTop, std::size_t count) override { client_->onLayerStateChanged(isTop, count); }
    void processImeInput(int, const std::wstring&, int*, int*) override {}
    void onSteamDeckKeyboardClosed() override {}

private:
    std::shared_ptr<CefHandler> client_;
};

TEST(CefHandlerHookTest, ThePopThatEmptiesTheHostWindowsStackHidesTheHooksDrawingOfTheLivingView) {
    struct Case {
        const char* name;
        int windowMode;
        const char* afterFirstPop;
        const char* afterLastPop;
    };
    const Case cases[] = {
        {"layers in the host window", 0, "", "d3d11 setVisible 0\n"},
        {"layers with their own windows", 1, "", ""},
    };
    ZELKMultiLayerManager& manager = ZELKMultiLayerManager::getInstance();
    ASSERT_EQ(manager.layerCount(), 0u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bridge bridge;
        bridge.library.script("modes=0\n");
        auto lowerClient = makeClient(bridge, c.windowMode);
        auto upperClient = makeClient(bridge, c.windowMode);
        auto lower = std::make_shared<ClientLayer>(lowerClient);
        auto upper = std::make_shared<ClientLayer>(upperClient);
        manager.pushLayer(lower);
        manager.pushLayer(upper);
        manager.popLayer(upper);
        EXPECT_EQ(linesWith(bridge.library.calls(), {"setVisible"}), c.afterFirstPop) << "a layer is still shown";
        EXPECT_TRUE(lowerClient->isTop());
        manager.popLayer(lower);
        EXPECT_EQ(linesWith(bridge.library.calls(), {"setVisible"}), c.afterLastPop);
        EXPECT_FALSE(lowerClient->isTop());
        lowerClient->closeBrowser();
        upperClient->closeBrowser();
    }
}

TEST(CefHandlerHookTest, ASecondNudgeLetsTheRunningCountdownGoOn) {
    Bridge bridge;
    bridge.library.script("modes=0\n");
    auto client = makeClient(bridge, 1);  // no window: the size is the last one told
    ASSERT_EQ(getRenderingMode(&bridge.cell), D3D11);
    client->onResize(1000, 600);
    auto widths = [&](int calls) {
        std::vector<int> out;
        for (int i = 0; i < calls; ++i) out.push_back(client->GetViewRect().width);
        return out;
    };
    client->startResizeNudge();
    EXPECT_EQ(widths(3), (std::vector<int>{990, 991, 992}));
    client->startResizeNudge();  // a restore right after the maximise
    EXPECT_EQ(widths(9), (std::vector<int>{993, 994, 995, 996, 997, 998, 999, 1000, 1000}));
    client->startResizeNudge();  // after the end: a new countdown
    EXPECT_EQ(widths(2), (std::vector<int>{990, 991}));
    client->closeBrowser();
}

TEST(CefHandlerHookTest, TheHostWindowsDestroyReachesTheProcesssHookRenderer) {
    // The process's bridge keeps its binding for the process's life, as it
    // does with the real library: this reference is never closed.
    HookDouble library;
    ASSERT_NE(dlopen((executableFolder() / "libzelk_graphics_hook_double_full.so").c_str(), RTLD_NOW | RTLD_LOCAL),
              nullptr);
    library.script("modes=2\n");
    ZELKGraphicsHooker::instance()->initialize(library.module(), 0);
    ASSERT_TRUE(ZELKGraphicsHooker::instance()->bound());
    library.script("modes=2\n");  // resets the record

    ZELKMultiLayerManager& manager = ZELKMultiLayerManager::getInstance();
    for (unsigned id : {Platform::WindowMessageId::kPaint, Platform::WindowMessageId::kDestroy}) {
        Platform::WindowMessage message;
        message.id = id;
        message.wParam = 7;
        message.lParam = -1;
        std::int64_t result = 0;
        manager.hostWindowSubclassProc(message, result);
    }
    EXPECT_EQ(library.calls(), "opengl onHostMessage 2 7 -1\n");
}

}  // namespace
}  // namespace ZELK::UI
