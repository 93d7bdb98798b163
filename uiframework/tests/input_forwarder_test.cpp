/*
 * Tests how input reaches the engine. InputForwarder turns mouse, wheel, key and IME input given
 * in window-message form into calls on an IBrowserHostInput, which RecordingHost logs as short
 * strings that each case compares with a list. Rig gives the forwarder scripted key-scan,
 * foreground, screen-to-client and parent lookups, and writes the process-wide Platform::KeyState
 * table, which its destructor clears. Later groups check the DevTools JSON built from the same
 * events, InputGate's hold-until-paint ordering, and how CefHandler sends CSS cursors to the host
 * window.
 */
#include "uiframework/input_forwarder.h"
#include "uiframework/input_gate.h"
#include "uiframework/cef_handler.h"
#include "uiframework/render/tests/hook_double.h"
#include "uiframework/ui_utilities.h"
#include "uiframework/x11/cursors_and_dpi.h"

#include "platform/key_state.h"
#include "platform/window_input.h"
#include "uiframework/scale_utilities.h"
#include "uiframework/x11/key_tables.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>
#include <string>
#include <vector>

namespace ZELK::UI {
namespace {

namespace Msg = Platform::WindowMessageId;
using Calls = std::vector<std::string>;

// Prints ASCII as it is and any other UTF-16 unit as U+ followed by its decimal value, so 日,
// U+65E5, shows as U+26085.
std::string text8(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) out += c < 0x80 ? std::string(1, static_cast<char>(c)) : "U+" + std::to_string(c);
    return out;
}

// Logs each call as one line: button, direction and click count; key type, Windows key code and
// modifier bits; and for IME calls, whether the range is the invalid range, plus the selection
// bounds.
class RecordingHost : public IBrowserHostInput {
public:
    void SendMouseClickEvent(const CefMouseEvent& e, CefMouseButtonType b, bool up, int count) override {
        calls.push_back("click " + std::to_string(b) + (up ? " up " : " down ") + at(e) + " x" + std::to_string(count));
    }
    void SendMouseMoveEvent(const CefMouseEvent& e, bool leave) override {
        calls.push_back(std::string(leave ? "leave " : "move ") + at(e));
    }
    void SendMouseWheelEvent(const CefMouseEvent& e, int dx, int dy) override {
        calls.push_back("wheel " + at(e) + " " + std::to_string(dx) + "," + std::to_string(dy));
    }
    void SendKeyEvent(const CefKeyEvent& e) override {
        calls.push_back("key " + std::to_string(e.type) + " " + std::to_string(e.windows_key_code) + " m" +
                        std::to_string(e.modifiers) + (e.is_system_key ? " sys" : ""));
    }
    void ImeSetComposition(const std::u16string& t, const std::vector<CefCompositionUnderline>& u, const CefRange& r,
                           const CefRange& s) override {
        calls.push_back("compose " + text8(t) + " u" + std::to_string(u.size()) + (r == kInvalidCefRange ? " none" : " r") +
                        " " + std::to_string(s.from) + "-" + std::to_string(s.to));
    }
    void ImeCommitText(const std::u16string& t, const CefRange& r, int cursor) override {
        calls.push_back("commit " + text8(t) + (r == kInvalidCefRange ? " none " : " r ") + std::to_string(cursor));
    }
    void ImeCancelComposition() override { calls.push_back("cancel"); }

    static std::string at(const CefMouseEvent& e) {
        return std::to_string(e.x) + "," + std::to_string(e.y) + " m" + std::to_string(e.modifiers);
    }
    Calls calls;
};

// A forwarder over a recording host with scripted key state and focus.
struct Rig {
    // environment() captures this, so its lambdas read altGrAt and foreground when they are
    // called. Those fields are initialised after forwarder but before any input is sent.
    explicit Rig(float scale = 1.0f)
        : owner(Platform::Window::create(nullptr)),
          window(Platform::Window::create(nullptr)),
          host(std::make_shared<RecordingHost>()),
          forwarder(window->handle(), scale, environment()) {
        forwarder.setHost(host);
    }
    InputEnvironment environment() {
        InputEnvironment env;
        // Only '@' gets a key-scan answer. The high byte is VkKeyScan's shift state, 6 meaning
        // Ctrl and Alt, so by default '@' sits on Ctrl+Alt+Q.
        env.vkKeyScan = [this](char32_t c) { return c == U'@' ? altGrAt : -1; };
        env.foreground = [this] { return foreground; };
        // The window's client origin is always at (100, 50) on screen.
        env.screenToClient = [](const Platform::WindowHandle&, int x, int y) { return std::make_pair(x - 100, y - 50); };
        // The owner is every window's parent, which is how the owner's focus can count for the
        // view.
        env.parent = [this](const Platform::WindowHandle&) { return owner->handle(); };
        return env;
    }
    ~Rig() { Platform::KeyState::instance().clear(); }
    // The process's key table as the X event thread would leave it.
    void setDown(const std::set<unsigned>& keys) {
        for (unsigned vk = 0; vk < 256; ++vk) Platform::KeyState::instance().setDown(vk, keys.count(vk) > 0);
    }
    void setToggled(const std::set<unsigned>& keys) {
        for (unsigned vk = 0; vk < 256; ++vk) Platform::KeyState::instance().setToggled(vk, keys.count(vk) > 0);
    }
    // Hands back the calls so far and empties the log for the next step.
    Calls take() {
        Calls out = std::move(host->calls);
        host->calls.clear();
        return out;
    }

    std::shared_ptr<Platform::Window> owner, window;
    std::shared_ptr<RecordingHost> host;
    InputForwarder forwarder;
    int altGrAt = 0x600 | 'Q';
    Platform::WindowHandle foreground;
};

// At scale 1.5, pixels are divided by 1.5 and the fraction dropped: 150 and 301 give 100 and 200,
// -3 gives -2, and 55 and 30 give 36 and 20. A move with the left button held carries modifier 16,
// and a leave carries no position.
TEST(InputForwarder, MouseEventsReachTheEngineInViewPixelsAsSingleClicks) {
    Rig rig(1.5f);
    rig.forwarder.sendMouseClickEvent(0, false, 150, 301);
    rig.forwarder.sendMouseClickEvent(0, true, 150, 301);
    rig.forwarder.sendMouseClickEvent(0, false, 150, 301);  // a second quick press is another single click
    rig.forwarder.sendMouseClickEvent(2, false, -3, 0);
    rig.forwarder.sendMouseClickEvent(1, true, 3, 3);
    rig.forwarder.sendMouseMove(55, 30, EventFlags::kLeftMouseButton);
    rig.forwarder.sendMouseLeave();
    EXPECT_EQ(rig.take(), (Calls{"click 0 down 100,200 m0 x1", "click 0 up 100,200 m0 x1", "click 0 down 100,200 m0 x1",
                                 "click 2 down -2,0 m0 x1", "click 1 up 2,2 m0 x1", "move 36,20 m16", "leave 0,0 m0"}));
}

TEST(InputForwarder, TheWheelScrollsOnlyInTheForegroundAndSidewaysWithShift) {
    Rig rig;
    // The wheel delta is the high word of wParam: 120 is up, and 0xFF88 read as a signed 16-bit
    // value is -120.
    const std::uint64_t notch = 120u << 16;
    // The foreground is still empty, so this wheel is dropped.
    rig.forwarder.sendMouseWheel(notch, 300, 250, false);
    EXPECT_TRUE(rig.take().empty()) << "a program in the background does not scroll";
    struct Case {
        const char* name;
        bool ownerFocused;
        bool shift;
        bool horizontal;
        std::uint64_t wParam;
        std::string call;
    };
    const Case cases[] = {
        {"down a notch", false, false, false, 0xFF88u << 16, "wheel 200,200 m0 0,-120"},
        {"up a notch", false, false, false, notch, "wheel 200,200 m0 0,120"},
        {"Shift turns it sideways", false, true, false, notch, "wheel 200,200 m0 120,0"},
        {"a horizontal wheel", false, false, true, notch, "wheel 200,200 m0 120,0"},
        {"the owner in the foreground counts", true, false, false, notch, "wheel 200,200 m0 0,120"},
    };
    for (const Case& c : cases) {
        // The foreground is the view's window or its owner. Screen point (300, 250) less the
        // origin gives (200, 200).
        rig.foreground = c.ownerFocused ? rig.owner->handle() : rig.window->handle();
        rig.setDown(c.shift ? std::set<unsigned>{Vk::kShift} : std::set<unsigned>{});
        rig.forwarder.sendMouseWheel(c.wParam, 300, 250, c.horizontal);
        EXPECT_EQ(rig.take(), (Calls{c.call})) << c.name;
    }
}

TEST(InputForwarder, KeyMessagesBecomeKeyEventsWithTypeSystemFlagAndModifiers) {
    Rig rig;
    // Bit 24 of lParam is the extended-key flag.
    const std::int64_t ext = 1 << 24;
    struct Case {
        const char* name;
        std::set<unsigned> down;
        unsigned message;
        std::uint64_t wParam;
        std::int64_t lParam;
        std::string call;
    };
    const Case cases[] = {
        {"F10 as a system key", {}, Msg::kSysKeyDown, Vk::kF10, 0, "key 0 121 m0 sys"},
        // The flags read a character's code as a virtual key: 'a' is VK_NUMPAD1.
        {"a character", {}, Msg::kChar, 'a', 0, "key 3 97 m512"},
        {"a system character", {Vk::kMenu}, Msg::kSysChar, 'f', 0, "key 3 102 m520 sys"},
        {"key up", {}, Msg::kKeyUp, 'A', 0, "key 2 65 m0"},
        {"keypad Enter", {}, Msg::kKeyDown, Vk::kReturn, ext, "key 0 13 m512"},
        {"main Enter", {}, Msg::kKeyDown, Vk::kReturn, 0, "key 0 13 m0"},
        {"keypad Home", {}, Msg::kKeyDown, Vk::kHome, 0, "key 0 36 m512"},
        {"main Home", {}, Msg::kKeyDown, Vk::kHome, ext, "key 0 36 m0"},
        {"right Shift", {Vk::kShift, Vk::kRShift}, Msg::kKeyDown, Vk::kShift, 0, "key 0 16 m2050"},
        {"AltGr character as text", {Vk::kControl, Vk::kMenu, Vk::kRMenu}, Msg::kChar, '@', 0, "key 3 64 m4096"},
        {"Ctrl+Alt without AltGr stays a shortcut", {Vk::kControl, Vk::kMenu}, Msg::kChar, '@', 0, "key 3 64 m12"},
    };
    // CEF modifier bits: 2 Shift, 4 Ctrl, 8 Alt, 512 keypad, 2048 right side, 4096 AltGr. The
    // extended flag marks the keypad for Enter but the main keys for Home. AltGr replaces Ctrl+Alt
    // only when Right Alt is down and the character's key-scan needs Ctrl and Alt.
    for (const Case& c : cases) {
        rig.setDown(c.down);
        rig.forwarder.sendKeyEvent(c.message, c.wParam, c.lParam);
        EXPECT_EQ(rig.take(), (Calls{c.call})) << c.name;
    }
    rig.altGrAt = 0x100 | '2';  // '@' on Shift+2: AltGr played no part
    rig.setDown({Vk::kControl, Vk::kMenu, Vk::kRMenu});
    rig.forwarder.sendKeyEvent(Msg::kChar, '@', 0);
    // Shift+2 needs neither Ctrl nor Alt, so both stay shortcut modifiers, 4 + 8 = 12.
    EXPECT_EQ(rig.take(), (Calls{"key 3 64 m12"}));
    rig.setToggled({Vk::kNumLock, Vk::kCapital});
    rig.setDown({});
    // Caps Lock and Num Lock toggled add 1 and 256 to the keypad's 512, giving 769, with
    // VK_NUMPAD7 as code 103.
    rig.forwarder.sendKeyEvent(Msg::kKeyDown, Vk::kNumpad0 + 7, 0);
    EXPECT_EQ(rig.take(), (Calls{"key 0 103 m769"}));
}

TEST(InputForwarder, ImeMessagesCommitComposeOrCancel) {
    Rig rig;
    auto context = std::make_shared<ImeContext>();
    OsrImeHandlerWin ime(rig.window->handle(), context);
    rig.forwarder.setImeHandler(&ime);

    // One message with a result and the next composition (Japanese).
    (void)context->setResult(u"日本");
    context->setComposition({u"ご", {1}, {0, 1}, 1});
    // One message carrying both flags commits first and then sends the new composition. The commit
    // has no replacement range and cursor 0.
    rig.forwarder.onImeComposition(Gcs::kResultStr | Gcs::kComposition);
    EXPECT_EQ(rig.take(), (Calls{"commit U+26085U+26412 none 0", "compose U+12372 u1 none 1-2"}));
    EXPECT_TRUE(ime.isComposing());
    EXPECT_EQ(ime.cursorIndex(), 0);

    context->clearComposition();
    rig.forwarder.onImeComposition(Gcs::kComposition);
    EXPECT_EQ(rig.take(), (Calls{"cancel"})) << "a composition message without a string cancels";
    EXPECT_FALSE(ime.isComposing());

    rig.forwarder.onImeCancelComposition();
    EXPECT_EQ(rig.take(), (Calls{"cancel"}));

    // With no host, the IME commit and the click are both dropped without a call.
    rig.forwarder.setHost(nullptr);
    (void)context->setResult(u"x");
    rig.forwarder.onImeComposition(Gcs::kResultStr);
    rig.forwarder.sendMouseClickEvent(0, false, 1, 1);
    EXPECT_TRUE(rig.take().empty()) << "no browser: dropped";
}

// Type 1 composes, 2 commits and 0 cancels; any other type does nothing. With no start and end the
// selection is the whole text, 0 to 3. A start without an end sends nothing.
TEST(InputForwarder, HostProgramImeInput) {
    Rig rig;
    int one = 1, two = 2;
    struct Case {
        int type;
        const int* start;
        const int* end;
        Calls calls;
    };
    const Case cases[] = {
        {1, nullptr, nullptr, {"compose abc u0 none 0-3"}},
        {1, &one, &one, {"compose abc u0 none 1-1"}},
        {1, &one, &two, {"compose abc u0 none 1-2"}},
        {1, &one, nullptr, {}},
        {2, nullptr, nullptr, {"commit abc none 0"}},
        {0, nullptr, nullptr, {"cancel"}},
        {7, nullptr, nullptr, {}},
    };
    for (const Case& c : cases) {
        rig.forwarder.processImeInput(c.type, u"abc", c.start, c.end);
        EXPECT_EQ(rig.take(), c.calls) << c.type;
    }
}

// DevTools modifiers have their own bits, Alt 1, Ctrl 2, Meta 4 and Shift 8, so Shift with Ctrl
// gives 10 and Alt alone gives 1.
TEST(DevToolsInput, CommandsCarryChromiumsModifiersDirectionsAndDomKeys) {
    const CefMouseEvent at{10, 20, EventFlags::kShiftDown | EventFlags::kControlDown | EventFlags::kLeftMouseButton};
    EXPECT_EQ(devToolsMouseClick(at, MBT_RIGHT, false, 1)["params"],
              (nlohmann::json{{"type", "mousePressed"}, {"x", 10}, {"y", 20}, {"button", "right"}, {"clickCount", 1},
                              {"modifiers", 10}}));
    const nlohmann::json wheel = devToolsMouseWheel(at, 0, 120)["params"];
    EXPECT_EQ(wheel["deltaY"], -120) << "Windows +120 is up; Chromium's positive delta is down";
    EXPECT_EQ(wheel["deltaX"], 0);
    // The horizontal delta flips sign the same way as the vertical one.
    EXPECT_EQ(devToolsMouseWheel(at, 120, 0)["params"]["deltaX"], -120);
    // A leave always moves to (-1, -1), whatever the event holds.
    const nlohmann::json leave = devToolsMouseMove(CefMouseEvent{}, true)["params"];
    EXPECT_EQ(leave["x"], -1);
    EXPECT_EQ(leave["y"], -1);
    EXPECT_EQ(devToolsMouseMove(at, false)["params"]["buttons"], 1);

    CefKeyEvent key;
    key.type = KEYEVENT_RAWKEYDOWN;
    key.windows_key_code = Vk::kReturn;
    // Laid out like a key message's lParam: the scan-code field from bit 16, the extended bit 24
    // and a repeat count of 1. With the keypad flag this becomes code NumpadEnter at DOM location
    // 3, the numpad.
    key.native_key_code = (104 - 8) << 16 | 1 << 24 | 1;
    key.modifiers = EventFlags::kIsKeyPad | EventFlags::kAltDown;
    const nlohmann::json down = devToolsKeyEvent(key);
    EXPECT_EQ(down["method"], "Input.dispatchKeyEvent");
    EXPECT_EQ(down["params"]["type"], "rawKeyDown");
    EXPECT_EQ(down["params"]["key"], "Enter");
    EXPECT_EQ(down["params"]["code"], "NumpadEnter");
    EXPECT_EQ(down["params"]["modifiers"], 1);
    EXPECT_EQ(down["params"]["location"], 3);

    CefKeyEvent character;
    character.type = KEYEVENT_CHAR;
    // A char event carries the character itself in windows_key_code, so both text and key are that
    // character.
    character.windows_key_code = 0xD55C;  // 한
    const nlohmann::json typed = devToolsKeyEvent(character)["params"];
    EXPECT_EQ(typed["type"], "char");
    EXPECT_EQ(typed["text"], "한");
    EXPECT_EQ(typed["key"], "한");

    EXPECT_EQ(devToolsImeSetComposition(u"한", {0, 1})["params"],
              (nlohmann::json{{"text", "한"}, {"selectionStart", 0}, {"selectionEnd", 1}}));
    EXPECT_EQ(devToolsInsertText(u"abc한")["params"]["text"], "abc한");
}

}  // namespace
}  // namespace ZELK::UI

namespace ZELK::UI {
namespace {

// The first hold starts a 500 ms wait, and input submitted during it queues in order. The queue
// goes out on open() at the first paint, on a poll at or past the limit, or on a submit past the
// limit, which sends the queue before itself. clear() drops the queue.
TEST(InputGate, InputAfterACommitWaitsForThePaintOrTheLimitInOrder) {
    using namespace std::chrono_literals;
    const InputGate::Clock::time_point t0{};
    struct Case {
        const char* name;
        std::function<void(InputGate&, std::vector<int>&)> after;  // what ends the hold
        std::vector<int> sent;
    };
    const Case cases[] = {
        {"the first paint sends what waited", [](InputGate& g, std::vector<int>&) { g.open(); }, {1, 2, 3}},
        {"a poll before the limit keeps it", [&](InputGate& g, std::vector<int>&) { g.poll(t0 + 499ms); }, {}},
        {"a poll at the limit sends it", [&](InputGate& g, std::vector<int>&) { g.poll(t0 + 500ms); }, {1, 2, 3}},
        {"input past the limit goes after what waited",
         [&](InputGate& g, std::vector<int>& sent) { g.submit([&sent] { sent.push_back(4); }, t0 + 600ms); },
         {1, 2, 3, 4}},
        {"a closed browser drops it", [](InputGate& g, std::vector<int>&) { g.clear(); }, {}},
    };
    for (const Case& c : cases) {
        InputGate gate;
        std::vector<int> sent;
        // Before any hold the gate runs a task at once.
        gate.submit([&] { sent.push_back(0); }, t0);
        EXPECT_EQ(sent, std::vector<int>{0}) << c.name << ": an open gate sends at once";
        sent.clear();
        // The limit counts from this first hold, so it falls at t0 + 500 ms.
        gate.hold(t0);
        gate.hold(t0 + 400ms);  // a second commit does not extend the wait
        for (int i = 1; i <= 3; ++i) gate.submit([&sent, i] { sent.push_back(i); }, t0 + 10ms * i);
        EXPECT_TRUE(sent.empty()) << c.name;
        c.after(gate, sent);
        EXPECT_EQ(sent, c.sent) << c.name;
    }
}

}  // namespace
}  // namespace ZELK::UI

namespace ZELK::UI {
namespace {

// A CSS cursor change is kept for isResizeCursor. In window mode 0 with a hook library it is
// posted to the host window as a set-cursor message marked as the page's, carrying the cursor's
// id. Otherwise it is set at once and nothing is posted.
TEST(PageCursor, TheCssCursorIsKeptAndPostedToAHostLayerWithTheHookLibrary) {
    std::vector<Platform::WindowMessage> received;
    auto window = Platform::Window::create([&](const Platform::WindowMessage& m) { received.push_back(m); });
    // A loaded hook library, bound to a bridge of this test's own.
    HookDouble library;
    library.script("modes=0\n");
    RenderingModeCell cell;
    auto hooker = std::make_shared<ZELKGraphicsHooker>(&cell);
    void* const hookLibrary = library.module();
    struct Case {
        const char* name;
        int windowMode;
        void* hook;
        const char* cursor;
        bool posted;
        bool resize;
    };
    const Case cases[] = {
        {"drawn in the host with the hook library", 0, hookLibrary, "pointer", true, false},
        {"a resize cursor", 0, hookLibrary, "ew-resize", true, true},
        {"a window of its own sets it at once", 1, hookLibrary, "pointer", false, false},
        {"no hook library sets it at once", 0, nullptr, "nwse-resize", false, true},
    };
    for (const Case& c : cases) {
        auto client = std::make_shared<CefHandler>(window->handle(), c.windowMode, false, c.hook, 0, hooker);
        received.clear();
        client->OnCursorChange(nullptr, c.cursor);
        // Posting a quit behind the cursor change and running the loop delivers anything the
        // handler posted before the checks run.
        Platform::MessageLoop::current().postTask([] { Platform::MessageLoop::current().quit(); });
        Platform::MessageLoop::current().run();
        EXPECT_EQ(isResizeCursor(), c.resize) << c.name;
        if (c.posted) {
            ASSERT_EQ(received.size(), 1u) << c.name;
            EXPECT_EQ(received[0].id, Msg::kSetCursor) << c.name;
            EXPECT_EQ(received[0].wParam, Msg::kPageCursorMarker) << c.name;
            EXPECT_EQ(received[0].lParam, cursorIdForCss(c.cursor)) << c.name;
        } else {
            EXPECT_TRUE(received.empty()) << c.name;
        }
        client->closeBrowser();
    }
    // Resets the process-wide current cursor so later tests do not see the last case's CSS cursor.
    setCurrentCursor("");
}

}  // namespace
}  // namespace ZELK::UI
