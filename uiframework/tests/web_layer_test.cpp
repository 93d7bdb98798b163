// The web layer's pure parts: addresses, error numbers, the layer stack,
// geometry and the reload bound.

#include "uiframework/cef_adapter.h"
#include "uiframework/net_errors.h"
#include "uiframework/page_address.h"
#include "uiframework/page_overlay.h"
#include "uiframework/ui_utilities.h"
#include "uiframework/reload_limiter.h"
#include "platform/window_input.h"
#include "uiframework/scale_utilities.h"
#include "uiframework/x11/key_tables.h"
#include "uiframework/zelk_multi_layer_manager.h"
#include "uiframework/zelk_web_view_window.h"

#include "platform/key_state.h"
#include "platform/window_list.h"
#include "protocol/http_request.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ZELK::UI {
namespace {

// resourcePageAddress puts the name under folder/resources/html and adds ".html". It turns
// backslashes into slashes and percent-escapes %, # and ?, so "50%#1?x" becomes "50%25%231%3Fx".
// The space in the folder stays as it is, and an empty name still yields ".html".
TEST(PageAddressTest, LocalAbsoluteAndWebNames) {
    struct Case {
        const char* name;
        std::string address;
    };
    const std::filesystem::path folder = "/opt/Zelk Launcher";
    const Case resourcePages[] = {
        {"update", "file:///opt/Zelk Launcher/resources/html/update.html"},
        {"sub\\page", "file:///opt/Zelk Launcher/resources/html/sub/page.html"},
        {"", "file:///opt/Zelk Launcher/resources/html/.html"},
        {"50%#1?x", "file:///opt/Zelk Launcher/resources/html/50%25%231%3Fx.html"},
    };
    for (const Case& c : resourcePages) EXPECT_EQ(resourcePageAddress(folder, c.name), c.address) << c.name;

    const Case absolutePages[] = {
        {"C:\\Games\\pages\\intro", "C:/Games/pages/intro.html"},
        {"/srv/pages/intro", "file:///srv/pages/intro.html"},
        {"/srv/a#b", "file:///srv/a%23b.html"},
    };
    for (const Case& c : absolutePages) {
        EXPECT_TRUE(isAbsolutePageName(c.name)) << c.name;
        EXPECT_EQ(absolutePageAddress(c.name), c.address) << c.name;
    }
    // A relative name with backslashes is not absolute.
    EXPECT_FALSE(isAbsolutePageName("launcher\\update"));

    struct Web {
        const char* name;
        bool web;
    };
    // hasWebScheme ignores case and needs "://" right after http or https. "http:x", "https:/x"
    // and any other scheme answer false.
    const Web webNames[] = {{"https://a.example/x", true}, {"HtTpS://A.example", true}, {"http://x", true},
                            {"http:x", false},             {"https:/x", false},          {"ftp://x", false},
                            {"page", false}};
    for (const Web& w : webNames) EXPECT_EQ(hasWebScheme(w.name), w.web) << w.name;
}

TEST(PageAddressTest, RelativeAssetsGoToTheCustomScheme) {
    struct Case {
        const char* base;
        const char* prefix;
    };
    // The prefix names only the last folder above the file, so "a/b/c.html" gives "b", with either
    // separator. A name with no separator is used whole. An empty name leaves an empty segment
    // between the slashes.
    const Case cases[] = {
        {"launcher/update.html", "zelksdkcustomscheme://resources/launcher/"},
        {"a/b/c.html", "zelksdkcustomscheme://resources/b/"},
        {"a\\b\\c.html", "zelksdkcustomscheme://resources/b/"},
        {"update", "zelksdkcustomscheme://resources/update/"},
        {"", "zelksdkcustomscheme://resources//"},
    };
    for (const Case& c : cases) EXPECT_EQ(customSchemePrefix(c.base), c.prefix) << c.base;
    // A leading "../" in src and href values, in either quote kind, becomes the custom-scheme
    // prefix of the base page. Markup without "../" is returned unchanged.
    EXPECT_EQ(rewriteRelativeAssets("<img src='../img/logo.png'><link href=\"../css/a.css\">", "launcher/update.html"),
              "<img src='zelksdkcustomscheme://resources/launcher/img/logo.png'>"
              "<link href=\"zelksdkcustomscheme://resources/launcher/css/a.css\">");
    EXPECT_EQ(rewriteRelativeAssets("<p>no parent</p>", "launcher/update.html"), "<p>no parent</p>");
    // untilNul stops at the first NUL byte, even when the view's length runs past it.
    EXPECT_EQ(untilNul(std::string_view("ab\0cd", 5)), "ab");
    // makeDataURI base64-encodes the bytes. The next case shows that the '+', '/' and '=' of the
    // encoding come out percent-escaped.
    EXPECT_EQ(makeDataURI("abc", "text/html"), "data:text/html;base64,YWJj");
    EXPECT_EQ(makeDataURI("\xfb\xff", "text/html"), "data:text/html;base64,%2B%2F8%3D");
}

// netErrorFromName maps engine error names to negative numbers, with or without the "net::"
// prefix. Unknown and empty names fall back to -2, the number of ERR_FAILED.
TEST(NetErrorTest, NamesBecomeTheScreensNumbers) {
    struct Case {
        const char* name;
        int number;
    };
    const Case cases[] = {
        {"net::ERR_FAILED", -2},          {"net::ERR_ABORTED", -3},
        {"net::ERR_TIMED_OUT", -7},       {"net::ERR_CONNECTION_REFUSED", -102},
        {"net::ERR_NAME_NOT_RESOLVED", -105}, {"ERR_INTERNET_DISCONNECTED", -106},
        {"net::ERR_UNSAFE_PORT", -312},   {"net::ERR_CACHE_MISS", -400},
        {"net::ERR_FILE_NOT_FOUND", -6},  {"net::ERR_SOMETHING_NEW", -2},
        {"", -2},
    };
    for (const Case& c : cases) EXPECT_EQ(netErrorFromName(c.name), c.number) << c.name;
}

TEST(ReloadLimiterTest, BoundPerKeyWithinASlidingWindow) {
    // At most 3 allowed calls per key within 60 s. Refused calls are not recorded: otherwise the
    // refusal at +30 would still fill the window at +60. At +60 the call at t0 is exactly 60 s old
    // and no longer counts. At +61 the calls at +10, +20 and +60 fill the window again.
    ReloadLimiter limiter(3, std::chrono::seconds(60));
    const auto t0 = ReloadLimiter::Clock::time_point{} + std::chrono::hours(1);
    EXPECT_TRUE(limiter.allow("r", t0));
    EXPECT_TRUE(limiter.allow("r", t0 + std::chrono::seconds(10)));
    EXPECT_TRUE(limiter.allow("r", t0 + std::chrono::seconds(20)));
    EXPECT_FALSE(limiter.allow("r", t0 + std::chrono::seconds(30))) << "the fourth within a minute";
    EXPECT_TRUE(limiter.allow("other", t0 + std::chrono::seconds(30))) << "keys count apart";
    EXPECT_FALSE(limiter.allow("r", t0 + std::chrono::seconds(59)));
    EXPECT_TRUE(limiter.allow("r", t0 + std::chrono::seconds(60))) << "the first left the window";
    EXPECT_FALSE(limiter.allow("r", t0 + std::chrono::seconds(61)));
}

// Records the notices a layer gets, in order, across layers.
class RecordingLayer final : public ILayer {
public:
    // The log is held by reference, so it must outlive the layer. Both layers write to the same
    // log, which keeps their notices in one order.
    RecordingLayer(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
    // Logs every message. It claims a message, writing 42 to result, only when its id equals eat.
    bool handleHostMessage(LResult* result, const Platform::WindowHandle&, unsigned message, WParam, LParam,
                           std::uintptr_t, std::uintptr_t) override {
        log_.push_back(name_ + " message " + std::to_string(message));
        if (message != eat) return false;
        *result = 42;
        return true;
    }
    void onLayerStateChanged(bool isTop, std::size_t count) override {
        log_.push_back(name_ + (isTop ? " top " : " below ") + std::to_string(count));
    }
    void processImeInput(int type, const std::wstring&, int*, int*) override {
        log_.push_back(name_ + " ime " + std::to_string(type));
    }
    void onSteamDeckKeyboardClosed() override { log_.push_back(name_ + " keyboard closed"); }

    // The one message id this layer claims. At 0, only a message with id 0 would be claimed.
    unsigned eat = 0;

private:
    std::string name_;
    std::vector<std::string>& log_;
};

// The manager is a process-wide singleton. Each test pops what it pushes, and the expected logs
// assume an empty stack at the start.
TEST(LayerStackTest, NoticeOrderAndTheRecordedGates) {
    ZELKMultiLayerManager& manager = ZELKMultiLayerManager::getInstance();
    std::vector<std::string> log;
    auto a = std::make_shared<RecordingLayer>("A", log);
    auto b = std::make_shared<RecordingLayer>("B", log);
    // The priority class recorded before the first push. It is expected back once the stack is
    // empty.
    const std::uint32_t before = manager.priorityClass();

    // On a push, every layer on the stack, the new one included, hears "below" with the new count,
    // and then the top hears "top". On a pop, the removed layer hears "below" with the remaining
    // count, and the new top, if any, hears "top".
    manager.pushLayer(a);
    // While any layer is stacked the manager reports the realtime class. The test's message says
    // this value is only recorded, never set.
    EXPECT_EQ(manager.priorityClass(), ZELKMultiLayerManager::kRealtimePriorityClass) << "recorded, never set";
    // The gamepad is off while layers are stacked and on again when the stack is empty.
    EXPECT_FALSE(manager.isGamepadEnabled());
    manager.pushLayer(b);
    // A duplicate push adds nothing and sends no notice, so the count stays 2.
    manager.pushLayer(a);  // already on the stack: nothing
    EXPECT_EQ(manager.layerCount(), 2u);
    manager.popLayer(b);
    manager.popLayer(a);
    EXPECT_EQ(log, (std::vector<std::string>{"A below 1", "A top 1", "A below 2", "B below 2", "B top 2", "B below 1",
                                              "A top 1", "A below 0"}));
    EXPECT_EQ(manager.priorityClass(), before);
    EXPECT_TRUE(manager.isGamepadEnabled());

    // A pop of a layer not on the stack tells the top again.
    log.clear();
    manager.pushLayer(a);
    // b is no longer stacked: A, the top, hears "top 1" a second time and nothing else happens.
    manager.popLayer(b);
    manager.popLayer(a);
    EXPECT_EQ(log, (std::vector<std::string>{"A below 1", "A top 1", "A top 1", "A below 0"}));
}

TEST(LayerStackTest, HostMessagesReachOnlyTheTopLayerAndImeAndKeyboardNotices) {
    ZELKMultiLayerManager& manager = ZELKMultiLayerManager::getInstance();
    std::vector<std::string> log;
    auto a = std::make_shared<RecordingLayer>("A", log);
    auto b = std::make_shared<RecordingLayer>("B", log);
    // Starts at -1 so a write of 42 can be seen.
    std::int64_t result = -1;
    Platform::WindowMessage message;
    // This id shows up in the log as its decimal value, 513.
    message.id = 0x0201;
    // With an empty stack the call answers false, and the host's own procedure handles the
    // message.
    EXPECT_FALSE(manager.hostWindowSubclassProc(message, result)) << "no layer: the host's procedure";
    manager.setKeyboardShown(true);
    // Even with no layer to tell, closeKeyboard clears the shown flag.
    manager.closeKeyboard();
    EXPECT_FALSE(manager.isKeyboardShown());

    manager.pushLayer(a);
    manager.pushLayer(b);
    log.clear();
    b->eat = 0x0201;
    // Only B, the top layer, sees the message; A never logs. B claims it, so the call returns true
    // with B's result.
    EXPECT_TRUE(manager.hostWindowSubclassProc(message, result));
    EXPECT_EQ(result, 42);
    message.id = 0x0202;
    // B does not claim 0x0202, so the call falls through to the host's procedure.
    EXPECT_FALSE(manager.hostWindowSubclassProc(message, result));
    // IME input and the keyboard-closed notice also go only to the top layer.
    manager.processImeInput(2, L"x", nullptr, nullptr);
    manager.setKeyboardShown(true);
    manager.closeKeyboard();
    EXPECT_FALSE(manager.isKeyboardShown());
    EXPECT_EQ(log, (std::vector<std::string>{"B message 513", "B message 514", "B ime 2", "B keyboard closed"}));
    manager.popLayer(b);
    manager.popLayer(a);
}

// A layer that throws on message 1 and holds message 2 until released;
// it notes whether a message arrived while another was being handled.
class HoldingLayer final : public ILayer {
public:
    // Message 1 throws before the mutex is taken. The manager must still let the next host message
    // in afterwards.
    bool handleHostMessage(LResult*, const Platform::WindowHandle&, unsigned message, WParam, LParam, std::uintptr_t,
                           std::uintptr_t) override {
        if (message == 1) throw std::runtime_error("layer failed");
        std::unique_lock<std::mutex> lock(mutex);
        // Set when a call entered while an earlier one had not yet left.
        overlapped = overlapped || inside;
        inside = true;
        // Wakes whenInside, in the test, once a message is inside.
        changed.notify_all();
        // Holds message 2 for up to 5 s. The wait releases the mutex, so a second message could
        // enter unless the manager keeps host messages apart.
        if (message == 2) changed.wait_for(lock, std::chrono::seconds(5), [&] { return released; });
        inside = false;
        return true;
    }
    void onLayerStateChanged(bool, std::size_t) override {}
    void processImeInput(int, const std::wstring&, int*, int*) override {}
    void onSteamDeckKeyboardClosed() override {}

    std::mutex mutex;
    std::condition_variable changed;
    bool inside = false;
    bool overlapped = false;
    bool released = false;
};

TEST(LayerStackTest, AThrowingLayerLeavesHostMessagesSerialised) {
    ZELKMultiLayerManager& manager = ZELKMultiLayerManager::getInstance();
    auto layer = std::make_shared<HoldingLayer>();
    manager.pushLayer(layer);
    Platform::WindowMessage message;
    std::int64_t result = 0;
    message.id = 1;
    // The layer's exception leaves hostWindowSubclassProc unchanged.
    EXPECT_THROW(manager.hostWindowSubclassProc(message, result), std::runtime_error);

    // This thread's next message is being handled; another thread's waits for it.
    auto whenInside = [&] {
        std::unique_lock<std::mutex> lock(layer->mutex);
        // Waits at most 5 s. It returns false if no message got inside.
        return layer->changed.wait_for(lock, std::chrono::seconds(5), [&] { return layer->inside; });
    };
    // Sends message 3 while message 2 is being held. It must block in the manager until message 2
    // returns; otherwise it enters the layer and sets overlapped.
    std::thread other([&] {
        if (!whenInside()) return;
        Platform::WindowMessage next;
        next.id = 3;
        std::int64_t nextResult = 0;
        manager.hostWindowSubclassProc(next, nextResult);
    });
    std::thread releaser([&] {
        whenInside();
        // Gives the other thread time to reach the manager before message 2 is let go.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::lock_guard<std::mutex> lock(layer->mutex);
        layer->released = true;
        layer->changed.notify_all();
    });
    message.id = 2;
    EXPECT_TRUE(manager.hostWindowSubclassProc(message, result));
    releaser.join();
    other.join();
    EXPECT_FALSE(layer->overlapped);
    manager.popLayer(layer);
}

TEST(ScaleTest, DeviceAndViewPixels) {
    // fromDevicePixels divides by the scale and rounds down: 301 / 1.5 = 200.67 gives 200, 55 /
    // 1.5 = 36.67 gives 36, and -3 / 2 = -1.5 gives -2.
    EXPECT_EQ(fromDevicePixels(1500, 1.5f), 1000);
    EXPECT_EQ(fromDevicePixels(900, 1.5f), 600);
    EXPECT_EQ(fromDevicePixels(150, 1.5f), 100);
    EXPECT_EQ(fromDevicePixels(301, 1.5f), 200);
    EXPECT_EQ(toDevicePixels(36, 1.5f), 54);
    EXPECT_EQ(fromDevicePixels(55, 1.5f), 36);
    EXPECT_EQ(fromDevicePixels(-3, 2.0f), -2);
    EXPECT_FLOAT_EQ(getWindowScaleFactor(Platform::WindowHandle()), 1.0f) << "no ui.scale setting, no display";
}

// A setting that is a positive number wins. Otherwise the display's dpi / 96 is used, so 192 gives
// 2, 144 gives 1.5 and 120 gives 1.25. With no display the factor is 1. Settings of "0", "-2", a
// string or "nan" fall through to the display.
TEST(ScaleTest, TheSettingBeforeTheDisplaysResolutionBeforeOne) {
    struct Case {
        const char* setting;  // its JSON text, "" when unset
        int dpi;              // 0: no display
        float scale;
    };
    // The result is held to 0.5 ... 4: "1e999", too large for a double, still gives 4, and a dpi
    // of 1 (1/96) gives 0.5. Both bounds are themselves kept.
    const Case cases[] = {
        {"1.25", 192, 1.25f}, {"", 192, 2.0f},   {"", 144, 1.5f},  {"", 96, 1.0f},
        {"", 0, 1.0f},        {"0", 144, 1.5f},  {"-2", 0, 1.0f},  {"\"big\"", 120, 1.25f},
        {"2", 0, 2.0f},
        // Held to 0.5 ... 4, whatever the setting or the display say.
        {"1e30", 96, 4.0f},   {"1e999", 96, 4.0f}, {"4.5", 0, 4.0f}, {"0.01", 96, 0.5f},
        {"", 1000000000, 4.0f}, {"", 1, 0.5f},    {"nan", 144, 1.5f}, {"4", 0, 4.0f}, {"0.5", 0, 0.5f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(scaleFactorFrom(c.setting, c.dpi), c.scale) << "setting '" << c.setting << "', dpi " << c.dpi;
}

TEST(ScaleTest, ModifierFlagsFromTheKeyTable) {
    // The key state is a singleton, cleared before and after so other tests see no keys down.
    Platform::KeyState& keys = Platform::KeyState::instance();
    keys.clear();
    // The extended-key bit of lParam.
    constexpr std::int64_t kExtended = 1 << 24;
    struct Case {
        const char* name;
        unsigned key;
        std::int64_t lParam;
        int flags;
    };
    // The extended bit makes Enter a keypad key, but makes Home a main-block key; Home without it
    // is the keypad's. Numpad digits are keypad keys, the separator gets no flag, and left Win
    // gets kIsLeft.
    const Case cases[] = {
        {"keypad enter", Vk::kReturn, kExtended, EventFlags::kIsKeyPad},
        {"main enter", Vk::kReturn, 0, 0},
        {"main home", Vk::kHome, kExtended, 0},
        {"keypad home", Vk::kHome, 0, EventFlags::kIsKeyPad},
        {"numpad 5", Vk::kNumpad0 + 5, 0, EventFlags::kIsKeyPad},
        {"separator", Vk::kSeparator, 0, 0},
        {"left win", Vk::kLWin, 0, EventFlags::kIsLeft},
    };
    for (const Case& c : cases) EXPECT_EQ(keyboardModifierFlags(c.key, c.lParam), c.flags) << c.name;

    keys.setDown(Vk::kShift, true);
    keys.setDown(Vk::kRShift, true);
    // With Shift and Right Shift both down, the generic Shift key reports shift down on the right
    // side.
    EXPECT_EQ(keyboardModifierFlags(Vk::kShift, 0), EventFlags::kShiftDown | EventFlags::kIsRight);
    keys.clear();
    keys.setToggled(Vk::kCapital, true);
    // Mouse flags carry the pressed button and the toggled Caps Lock.
    EXPECT_EQ(mouseModifierFlags(Platform::MouseKey::kLButton), EventFlags::kLeftMouseButton | EventFlags::kCapsLockOn);
    keys.clear();
}

TEST(WebViewWindowTest, BindingScriptAndRequestIds) {
    EXPECT_EQ(ZELKWebViewWindow::bindingScript("app", "hello"),
              "window.BindObjectAsync(\"app\").then(function(result) {app.postMessage(\"app\",'hello');})");
    const std::regex guid("\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9a-f]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}");
    // A braced GUID; two calls must differ.
    const std::string first = ZELKWebViewWindow::newRequestId();
    EXPECT_TRUE(std::regex_match(first, guid)) << first;
    EXPECT_NE(first, ZELKWebViewWindow::newRequestId());
}

TEST(WebViewWindowTest, ViewOperationsBeforeTheFirstShow) {
    struct Delegate final : ZELKViewDelegate {
        void onShow(const IZELKView*) override { log.push_back("show"); }
        void onClose(const IZELKView*) override { log.push_back("close"); }
        std::vector<std::string> log;
    };
    auto delegate = std::make_shared<Delegate>();
    auto view = std::make_shared<ZELKWebViewWindow>();
    view->setUIDelegate(delegate);
    // A script is answered at once, with an error: no page runs it.
    std::vector<std::pair<std::string, std::string>> answers;
    // Before any show, the callback runs at once, inside the call, with an empty result and an
    // error.
    view->evaluateJavascript("1", [&](std::string result, std::string error) { answers.emplace_back(result, error); });
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers.front().first, "");
    EXPECT_EQ(answers.front().second, "Error: the view is not shown");
    // Closing a view that was never shown still tells the delegate, and leaves no layer on the
    // stack.
    view->close();  // never shown: the notice all the same, no stack
    EXPECT_EQ(ZELKMultiLayerManager::getInstance().layerCount(), 0u);
    EXPECT_FALSE(view->canGoBack());
    view->evaluateJavascript("2", [&](std::string result, std::string error) { answers.emplace_back(result, error); });
    // After close, a script's callback is never run.
    EXPECT_EQ(answers.size(), 1u) << "a closed view's answers are dropped";
    EXPECT_EQ(delegate->log, std::vector<std::string>{"close"});
    EXPECT_EQ(view->addJavascriptMessage("n", "m"), ZELKWebViewWindow::bindingScript("n", "m"));
    // An unowned view cannot make its layer.
    ZELKWebViewWindow unowned;
    // show() needs the view to be owned by a shared_ptr. A view on the stack throws bad_weak_ptr.
    EXPECT_THROW(unowned.show(), std::bad_weak_ptr);
}

// A request whose first getMethod runs `onLoad`: the view's creating load
// reads it inside show(), once the layer and its own window are made.
class LoadHookRequest : public Core::HTTPRequest {
public:
    explicit LoadHookRequest(std::function<void()> onLoad)
        : HTTPRequest(Core::URL("https://example.invalid/"), Core::HTTPMethod::Get, Core::HTTPHeader(), ""),
          onLoad_(std::move(onLoad)) {}
    Core::HTTPMethod getMethod() const override {
        // std::exchange empties the hook before running it, so only the first getMethod call runs
        // it, even one made from inside the hook. The member is mutable because getMethod is
        // const.
        if (std::function<void()> run = std::exchange(onLoad_, nullptr)) run();
        return HTTPRequest::getMethod();
    }

private:
    mutable std::function<void()> onLoad_;
};

// The own windows ("ZELKExtraWindowClass") that exist now.
std::vector<std::shared_ptr<Platform::Window>> ownWindows() {
    std::vector<std::shared_ptr<Platform::Window>> own;
    // Keeps only windows whose class name is "ZELKExtraWindowClass".
    for (std::shared_ptr<Platform::Window>& window : Platform::WindowList::instance().windows())
        if (Platform::WindowList::instance().attributes(*window).className == "ZELKExtraWindowClass")
            own.push_back(std::move(window));
    return own;
}

// The user closes a view's own window, by its close button or through the
// window manager, while show() is still making the view: the delegate hears
// of it all the same, the close callbacks being in place before the window
// reaches its layer.
TEST(WebViewWindowTest, TheUsersCloseOfTheOwnWindowDuringTheFirstShowReachesTheDelegate) {
    namespace Msg = Platform::WindowMessageId;
    struct Delegates final : ZELKViewDelegate, ZELKWebViewDelegate {
        void onShow(const IZELKView*) override {}
        void onClose(const IZELKView*) override { ++closes; }
        void navigationStarting(const IZELKWebView*, const ZELKWebViewNavigation*) override {}
        void navigationFailed(const IZELKWebView*, const ZELKWebViewNavigation*, const std::error_code&) override {}
        void navigationCompleted(const IZELKWebView*, const ZELKWebViewNavigation*) override {}
        bool navigationSchemeProcess(const IZELKWebView*, const std::string&) override { return false; }
        void performNativeClose() override { ++nativeCloses; }
        std::atomic<int> closes{0};
        std::atomic<int> nativeCloses{0};
    };
    struct Case {
        const char* name;
        // The click is posted before the close, in the same queue.
        bool closeButton;  // a click on it first; the window no longer reaches the layer after it
        int closes;
        int nativeCloses;
    };
    // After a click on the close button, only performNativeClose is heard. A window-manager close
    // alone is heard as onClose.
    const Case cases[] = {
        {"the close button", true, 0, 1},
        {"the window manager's close", false, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto delegates = std::make_shared<Delegates>();
        auto view = std::make_shared<ZELKWebViewWindow>();
        view->setUIDelegate(delegates);
        view->setWebViewDelegate(delegates);
        view->setShowTarget(IZELKView::ShowTarget::Window);
        view->setWindowSize(400, 300);
        view->setCloseButtonEnabled(true);
        // Counted before, so the window that show() makes is the one extra window.
        const std::size_t ownBefore = ownWindows().size();
        view->loadRequest(std::make_shared<LoadHookRequest>([&] {
            std::vector<std::shared_ptr<Platform::Window>> own = ownWindows();
            // Inside the lambda, a failed ASSERT returns only from the lambda; show() goes on.
            ASSERT_EQ(own.size(), ownBefore + 1);
            const Platform::WindowHandle window = own.back()->handle();
            // Drops the Window objects, so only the handle is kept while waiting for it to become
            // null.
            own.clear();
            const float scale = getWindowScaleFactor(window);
            Platform::WindowMessage message;
            if (c.closeButton) {
                message.id = Msg::kLButtonDown;
                // A point 38 view pixels in from the right edge of the 400-wide window and 38
                // down, scaled to device pixels.
                message.lParam = Platform::pointToLParam(toDevicePixels(400 - 38, scale), toDevicePixels(38, scale));
                window.post(message);
            }
            message = {};
            message.id = Msg::kClose;
            window.post(message);
            // The close ends the window once its thread has handed out both.
            for (int i = 0; i < 500 && !window.isNull(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ASSERT_TRUE(window.isNull());
        }));
        view->show();
        EXPECT_EQ(delegates->closes.load(), c.closes);
        EXPECT_EQ(delegates->nativeCloses.load(), c.nativeCloses);
    }
}

TEST(WebViewWindowTest, ALayerKeepsOnlyItsNewestGeneratedPage) {
    PageOverlay& overlay = PageOverlay::instance();
    // The folder that pages generated from HTML strings are filed under in the overlay.
    const std::filesystem::path generated = htmlResourcePathFor((executableFolder() / "x").string()) / "_generated";
    const std::size_t before = overlay.size();
    auto view = std::make_shared<ZELKWebViewWindow>();
    view->loadHTMLString("<p>page 0</p>", "");
    view->show();
    for (int i = 1; i <= 5; ++i) {
        view->loadHTMLString("<p>page " + std::to_string(i) + "</p>", "");
        // Each new string replaces the layer's earlier generated page, so the overlay holds one
        // more page than before, never more.
        EXPECT_EQ(overlay.size(), before + 1) << "after load " << i;
    }
    // The one kept is the newest: the serial after it is the next one out.
    const std::uint64_t newest = overlay.nextSerial() - 1;
    const std::shared_ptr<const std::string> kept = overlay.find(generated / ("page" + std::to_string(newest) + ".html"));
    ASSERT_TRUE(kept);
    EXPECT_NE(kept->find("<p>page 5</p>"), std::string::npos) << *kept;
    view->close();
    view.reset();
    // Closing and releasing the view removes its page from the overlay.
    EXPECT_EQ(overlay.size(), before) << "the layer's page goes with it";
}

TEST(KeyboardRequestTest, OneRequestUntilTheKeyboardCloses) {
    ZELKMultiLayerManager& manager = ZELKMultiLayerManager::getInstance();
    std::vector<int> shown;
    // The callback receives the keyboard type of each request.
    manager.setKeyboardCallback([&](int type) { shown.push_back(type); });
    manager.setKeyboardShown(false);
    // An adapter with null and zero arguments and an empty window handle; only its input-mode
    // handling is used.
    auto adapter = std::make_shared<CefAdapter>(nullptr, Platform::WindowHandle(), 0, false, nullptr, 0);
    // "email" asks for type 2. The following "text" asks nothing, since the keyboard is already
    // shown.
    adapter->OnInputModeChange(nullptr, "email");
    adapter->OnInputModeChange(nullptr, "text");  // the keyboard is still up
    manager.closeKeyboard();
    // "none" asks for no keyboard. After it, "numeric" asks for type 3, and after the next close
    // "search" asks for type 0.
    adapter->OnInputModeChange(nullptr, "none");
    adapter->OnInputModeChange(nullptr, "numeric");
    manager.closeKeyboard();
    adapter->OnInputModeChange(nullptr, "search");
    EXPECT_EQ(shown, (std::vector<int>{2, 3, 0}));
    // Restores the singleton's callback and flag for the tests that follow.
    adapter->closeBrowser();
    manager.setKeyboardCallback(nullptr);
    manager.setKeyboardShown(false);
}

}  // namespace
}  // namespace ZELK::UI
