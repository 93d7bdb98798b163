/*
 * Tests that build X input records by hand, run them through XEventTranslator and the key, layout,
 * cursor and DPI helpers, and compare the results with tables of expected values. The helpers
 * below fill only the fields each kind of record needs. Each translation case is a list of records
 * fed in order to one translator, with every message it returns flattened into an (id, wParam,
 * lParam) tuple so that whole sequences can be compared at once.
 */
#include "platform/window_input.h"
#include "uiframework/x11/cursors_and_dpi.h"
#include "uiframework/x11/event_translation.h"
#include "uiframework/x11/key_tables.h"
#include "uiframework/x11/keyboard_layout.h"

#include <X11/cursorfont.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace ZELK::UI {
namespace {

namespace Msg = Platform::WindowMessageId;
using Kind = XInputRecord::Kind;
using Sent = std::tuple<unsigned, std::uint64_t, std::int64_t>;

// Root coordinates are the client point shifted by (1000, 100), so a message carrying at(1001,
// 102) for a press at (1, 2) shows that screen coordinates were used, as the wheel scenario
// expects.
XInputRecord button(Kind kind, unsigned b, int x, int y, unsigned long time = 0, unsigned state = 0) {
    XInputRecord e;
    e.kind = kind;
    e.button = b;
    e.x = x;
    e.y = y;
    e.rootX = x + 1000;
    e.rootY = y + 100;
    e.time = time;
    e.state = state;
    return e;
}
XInputRecord press(unsigned b, int x, int y, unsigned long time = 0, unsigned state = 0) {
    return button(Kind::MouseDown, b, x, y, time, state);
}
XInputRecord release(unsigned b, int x, int y, unsigned long time = 0, unsigned state = 0) {
    return button(Kind::MouseUp, b, x, y, time, state);
}
// Key-up records are always built with empty text.
XInputRecord key(Kind kind, unsigned keycode, unsigned long keysym, std::string text = "", unsigned state = 0) {
    XInputRecord e;
    e.kind = kind;
    e.keycode = keycode;
    e.keysym = keysym;
    e.text = std::move(text);
    e.state = state;
    return e;
}
XInputRecord keyDown(unsigned keycode, unsigned long keysym, std::string text = "", unsigned state = 0) {
    return key(Kind::KeyDown, keycode, keysym, std::move(text), state);
}
XInputRecord keyUp(unsigned keycode, unsigned long keysym, unsigned state = 0) {
    return key(Kind::KeyUp, keycode, keysym, "", state);
}
// Sets only the kind; every other field keeps the XInputRecord default.
XInputRecord plain(Kind kind) {
    XInputRecord e;
    e.kind = kind;
    return e;
}
XInputRecord configure(int w, int h) {
    XInputRecord e = plain(Kind::Configure);
    e.width = w;
    e.height = h;
    return e;
}
XInputRecord maximized(bool on) {
    XInputRecord e = plain(Kind::MaximizedChanged);
    e.maximized = on;
    return e;
}

// Used for every expected point, including the negative one, so the table tests sign handling
// against the platform's own packing.
std::int64_t at(int x, int y) { return Platform::pointToLParam(x, y); }
// The delta is cut to 16 bits in two's complement and placed in the high word, with the key flags
// in the low word; wheel(-120) is 0xFF880000 and wheel(120, 0x4) is 0x00780004.
std::uint64_t wheel(int delta, unsigned keys = 0) {
    return (static_cast<std::uint64_t>(static_cast<std::uint16_t>(static_cast<std::int16_t>(delta))) << 16) | keys;
}
// The exact lParam the motion scenario expects on kSetCursor, ahead of the kMouseMove.
constexpr std::int64_t kSetCursorLParam = (0x0200 << 16) | 1;
// lParam of a key: scan code = keycode - 8, then the flag bits.
std::int64_t lp(unsigned keycode, std::uint32_t flags = 0) { return ((keycode - 8) << 16) | 1 | flags; }
// Flag bits added by lp: lp(38) is (30 << 16) | 1 = 0x001E0001, and lp(38, kPrev | kUp) sets bits
// 30 and 31. The arithmetic is unsigned 32-bit, so even with kUp the widened int64 stays positive.
constexpr std::uint32_t kExt = 1u << 24, kCtx = 1u << 29, kPrev = 1u << 30, kUp = 1u << 31;

// doubleClicks is passed to the translator's constructor, and armLeave calls armLeaveTracking
// before any event is fed.
struct Scenario {
    const char* name;
    bool doubleClicks;
    bool armLeave;
    std::vector<XInputRecord> events;
    std::vector<Sent> expected;
};

TEST(XEventTranslation, EventsBecomeTheWindowMessagesOfTheTable) {
    // In these expectations, a press's wParam counts the pressed button itself, while a release
    // drops the released button even when its state still holds it. Shift, Ctrl and held buttons
    // add their own bits, for example 0x10 | 0x2 | 0x8 for a middle press with Button3 and Ctrl.
    // Double-click timing: presses 300 ms and one pixel apart pair up, while a 600 ms gap or a 20
    // pixel step does not.
    const Scenario scenarios[] = {
        {"left click", false, false, {press(1, 10, 20), release(1, 10, 20, 5, XState::kButton1)},
         {{Msg::kLButtonDown, 0x1, at(10, 20)}, {Msg::kLButtonUp, 0, at(10, 20)}}},
        {"negative client coordinates keep their sign", false, false, {press(1, -5, -7)},
         {{Msg::kLButtonDown, 0x1, at(-5, -7)}}},
        {"double click under CS_DBLCLKS, a third press starts over", true, false,
         {press(1, 10, 20, 100), release(1, 10, 20, 150), press(1, 11, 21, 400), release(1, 11, 21, 450),
          press(1, 11, 21, 600)},
         {{Msg::kLButtonDown, 1, at(10, 20)},
          {Msg::kLButtonUp, 0, at(10, 20)},
          {Msg::kLButtonDblClk, 1, at(11, 21)},
          {Msg::kLButtonUp, 0, at(11, 21)},
          {Msg::kLButtonDown, 1, at(11, 21)}}},
        {"no double click without CS_DBLCLKS", false, false, {press(1, 10, 20, 100), press(1, 10, 20, 200)},
         {{Msg::kLButtonDown, 1, at(10, 20)}, {Msg::kLButtonDown, 1, at(10, 20)}}},
        {"no double click when late or far", true, false,
         {press(1, 10, 20, 100), press(1, 10, 20, 700), press(1, 30, 20, 800)},
         {{Msg::kLButtonDown, 1, at(10, 20)}, {Msg::kLButtonDown, 1, at(10, 20)}, {Msg::kLButtonDown, 1, at(30, 20)}}},
        {"right and middle buttons with Shift and Ctrl", false, false,
         {press(3, 1, 2, 0, XState::kShift), press(2, 1, 2, 0, XState::kControl | XState::kButton3)},
         {{Msg::kRButtonDown, 0x2 | 0x4, at(1, 2)}, {Msg::kMButtonDown, 0x10 | 0x2 | 0x8, at(1, 2)}}},
        {"wheel: 4 up, 5 down, 6 left, 7 right, in screen coordinates; releases are nothing", false, false,
         {press(4, 1, 2), release(4, 1, 2), press(5, 1, 2), press(6, 1, 2), press(7, 1, 2, 0, XState::kShift)},
         {{Msg::kMouseWheel, wheel(120), at(1001, 102)},
          {Msg::kMouseWheel, wheel(-120), at(1001, 102)},
          {Msg::kMouseHWheel, wheel(-120), at(1001, 102)},
          {Msg::kMouseHWheel, wheel(120, 0x4), at(1001, 102)}}},
        {"motion sets the cursor, then moves", false, false,
         {[] {
             // Button1 in the state gives wParam 1 on the move.
             XInputRecord e = plain(Kind::Motion);
             e.x = 3;
             e.y = 4;
             e.state = XState::kButton1;
             return e;
         }()},
         {{Msg::kSetCursor, 0, kSetCursorLParam}, {Msg::kMouseMove, 1, at(3, 4)}}},
        {"leave without tracking is nothing", false, false, {plain(Kind::Leave)}, {}},
        {"armed leave is reported once", false, true, {plain(Kind::Leave), plain(Kind::Leave)},
         {{Msg::kMouseLeave, 0, 0}}},
        {"a typed letter, its repeat and release", false, false,
         {keyDown(38, XK_a, "a"), keyDown(38, XK_a, "a"), keyUp(38, XK_a)},
         {{Msg::kKeyDown, 'A', lp(38)},
          {Msg::kChar, 'a', lp(38)},
          {Msg::kKeyDown, 'A', lp(38, kPrev)},
          {Msg::kChar, 'a', lp(38, kPrev)},
          {Msg::kKeyUp, 'A', lp(38, kPrev | kUp)}}},
        {"Alt+F4 are system keys with the context bit", false, false,
         {keyDown(64, XK_Alt_L), keyDown(70, XK_F4, "", XState::kMod1), keyUp(70, XK_F4, XState::kMod1)},
         {{Msg::kSysKeyDown, 0x12, lp(64, kCtx)},
          {Msg::kSysKeyDown, 0x73, lp(70, kCtx)},
          {Msg::kSysKeyUp, 0x73, lp(70, kCtx | kPrev | kUp)}}},
        {"F10 alone is a system key", false, false, {keyDown(76, XK_F10)}, {{Msg::kSysKeyDown, 0x79, lp(76)}}},
        {"Alt+letter types a system character", false, false, {keyDown(41, XK_f, "f", XState::kMod1)},
         {{Msg::kSysKeyDown, 'F', lp(41, kCtx)}, {Msg::kSysChar, 'f', lp(41, kCtx)}}},
        {"Ctrl+Alt is no system key", false, false, {keyDown(53, XK_x, "", XState::kControl | XState::kMod1)},
         {{Msg::kKeyDown, 'X', lp(53)}}},
        {"AltGr is the extended right Alt and types plain characters", false, false,
         {keyDown(108, XK_ISO_Level3_Shift), [] {
              // With baseKeysym q and Mod5 set, the virtual key comes from the base keysym ('Q')
              // and the character from the typed one ('@'), and no system message results.
              XInputRecord e = keyDown(24, XK_at, "@", 0x80);  // Mod5: AltGr
              e.baseKeysym = XK_q;
              return e;
          }()},
         {{Msg::kKeyDown, 0x12, lp(108, kExt)}, {Msg::kKeyDown, 'Q', lp(24)}, {Msg::kChar, '@', lp(24)}}},
        {"Delete types nothing; keypad Enter is extended", false, false,
         {keyDown(119, XK_Delete, "\x7f"), keyDown(104, XK_KP_Enter, "\r")},
         {{Msg::kKeyDown, 0x2E, lp(119, kExt)}, {Msg::kKeyDown, 0x0D, lp(104, kExt)}, {Msg::kChar, '\r', lp(104, kExt)}}},
        {"a character beyond the BMP is two UTF-16 units; a keysym without key only chars", false, false,
         {keyDown(0x5d, 0x1F600, "\xF0\x9F\x98\x80")},
         {{Msg::kChar, 0xD83D, lp(0x5d)}, {Msg::kChar, 0xDE00, lp(0x5d)}}},
        {"size only on change; maximise and restore", false, false,
         {configure(800, 600), configure(800, 600), maximized(true), configure(1280, 1000), maximized(false)},
         {{Msg::kSize, 0, at(800, 600)},
          {Msg::kSysCommand, 0xF030, 0},
          {Msg::kSize, 2, at(1280, 1000)},
          {Msg::kSysCommand, 0xF120, 0}}},
        {"delete request, expose and focus", false, false,
         {plain(Kind::DeleteRequest), plain(Kind::Paint), plain(Kind::FocusGained), plain(Kind::FocusLost)},
         {{0x0010, 0, 0}, {Msg::kPaint, 0, 0}, {Msg::kImeSetContext, 1, 0}, {Msg::kImeSetContext, 0, 0}}},
    };
    // A fresh translator per scenario, so double-click timing, repeat detection and the last size
    // never carry over from one scenario to the next.
    for (const Scenario& s : scenarios) {
        XEventTranslator translator(s.doubleClicks);
        // Arming happens before the events, so the first Leave is reported and the second is not.
        if (s.armLeave) translator.armLeaveTracking();
        std::vector<Sent> sent;
        for (const XInputRecord& e : s.events)
            for (const Platform::WindowMessage& m : translator.translate(e)) sent.emplace_back(m.id, m.wParam, m.lParam);
        EXPECT_EQ(sent, s.expected) << s.name;
    }
}

TEST(XEventTranslation, KeyStateFollowsPressesWithSidesAndForgetsOnFocusLoss) {
    XEventTranslator translator;
    translator.translate(keyDown(62, XK_Shift_R));
    translator.translate(keyDown(108, XK_ISO_Level3_Shift));
    // A sided modifier records both the generic and the right-side code, and ISO_Level3_Shift
    // counts as Menu.
    EXPECT_EQ(translator.keysDown(), (std::set<unsigned>{Vk::kShift, Vk::kRShift, Vk::kMenu, Vk::kRMenu}));
    // Releasing the right Shift removes both shift entries and leaves the Alt entries in place.
    translator.translate(keyUp(62, XK_Shift_R));
    EXPECT_EQ(translator.keysDown(), (std::set<unsigned>{Vk::kMenu, Vk::kRMenu}));
    // Focus loss empties the set, because releases that happen while unfocused never arrive.
    translator.translate(plain(Kind::FocusLost));
    EXPECT_TRUE(translator.keysDown().empty());
}

// Extended means the navigation cluster, not the keypad: keypad Home is not extended but main Home
// is, while keypad Enter and Divide are extended and Return is not. Right Control is extended, but
// right Shift is not.
TEST(KeyTables, KeysymsGiveVirtualKeysWithExtendedFlagAndSide) {
    struct Case {
        unsigned long keysym;
        std::optional<VirtualKey> expected;
    };
    // Dead keys and Unicode-range keysyms have no virtual key.
    const Case cases[] = {
        {XK_a, VirtualKey{'A'}},
        {XK_Q, VirtualKey{'Q'}},
        {XK_7, VirtualKey{'7'}},
        {XK_KP_5, VirtualKey{Vk::kNumpad0 + 5}},
        {XK_KP_Home, VirtualKey{Vk::kHome, false}},
        {XK_Home, VirtualKey{Vk::kHome, true}},
        {XK_KP_Enter, VirtualKey{Vk::kReturn, true}},
        {XK_Return, VirtualKey{Vk::kReturn, false}},
        {XK_KP_Divide, VirtualKey{Vk::kDivide, true}},
        {XK_Control_R, VirtualKey{Vk::kControl, true, Vk::kRControl}},
        {XK_Control_L, VirtualKey{Vk::kControl, false, Vk::kLControl}},
        {XK_Shift_R, VirtualKey{Vk::kShift, false, Vk::kRShift}},
        {XK_ISO_Level3_Shift, VirtualKey{Vk::kMenu, true, Vk::kRMenu}},
        {XK_F24, VirtualKey{Vk::kF24}},
        {XK_bracketleft, VirtualKey{Vk::kOem4}},
        {XK_dead_acute, std::nullopt},
        {0x1000D55C /* U+D55C as a keysym */, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(virtualKeyForKeysym(c.keysym), c.expected) << std::hex << c.keysym;
}

// The code string depends on the scan code and extended flag in lParam, not on the virtual key
// alone: Return with lp(104, kExt) is NumpadEnter, and Home on 79 without the flag is Numpad7.
// Printable keys have an empty key string, and an unknown key gives "Unidentified" with no code.
TEST(KeyTables, VirtualKeysGiveDomKeyAndCode) {
    struct Case {
        unsigned vk;
        std::int64_t lParam;
        DomKey expected;
    };
    const Case cases[] = {
        {'A', lp(38), {"", "KeyA"}},
        {'0', lp(19), {"", "Digit0"}},
        {Vk::kReturn, lp(36), {"Enter", "Enter"}},
        {Vk::kReturn, lp(104, kExt), {"Enter", "NumpadEnter"}},
        {Vk::kHome, lp(110, kExt), {"Home", "Home"}},
        {Vk::kHome, lp(79), {"Home", "Numpad7"}},
        {Vk::kShift, lp(50), {"Shift", "ShiftLeft"}},
        {Vk::kShift, lp(62), {"Shift", "ShiftRight"}},
        {Vk::kMenu, lp(108, kExt), {"Alt", "AltRight"}},
        {Vk::kBack, lp(22), {"Backspace", "Backspace"}},
        {Vk::kF1 + 4, lp(71), {"F5", "F5"}},
        {Vk::kNumpad0 + 3, lp(89), {"", "Numpad3"}},
        {Vk::kOem7, lp(48), {"", "Quote"}},
        {0xFF, lp(9), {"Unidentified", ""}},
    };
    for (const Case& c : cases) EXPECT_EQ(domKeyFor(c.vk, c.lParam), c.expected) << std::hex << c.vk;
}

TEST(KeyTables, LParamCarriesRepeatScanCodeAndFlags) {
    struct Case {
        KeyLParamBits bits;
        std::uint32_t expected;
    };
    // Worked numbers: 105 - 8 = 97 = 0x61, plus bit 24, gives 0x01610001. In the last case, 70000
    // & 0xFFFF = 0x1170 and (300 - 8) & 0xFF = 0x24, so only the low bits survive.
    const Case cases[] = {
        {{1, 38, false, false, false, false}, 0x001E0001u},
        {{3, 38, false, false, true, false}, 0x401E0003u},
        {{1, 38, false, false, true, true}, 0xC01E0001u},
        {{1, 105, true, false, false, false}, 0x01610001u},
        {{1, 64, false, true, false, false}, 0x20380001u},
        {{70000, 300, false, false, false, false}, 0x00241170u},  // both fields cut to their width
    };
    for (const Case& c : cases) {
        EXPECT_EQ(static_cast<std::uint32_t>(keyLParam(c.bits)), c.expected) << std::hex << c.expected;
        // Bit 31 set by the up flag must not sign-extend into the upper half.
        EXPECT_EQ(keyLParam(c.bits) >> 32, 0);
    }
}

// The layout is built from (keycode, level, keysym) triples. vkKeyScan puts the virtual key in the
// low byte and the shift state in the high byte: 0x100 for level 1, 0x600 for level 2 (AltGr). A
// character found on no level gives -1.
TEST(KeyboardLayoutTest, AltGrCharactersAnswerCtrlAltFromTheKeymap) {
    // A German layout's Q key: q, Q, @ (AltGr), Ω (AltGr+Shift); 2: 2, ", ²;
    // and a US-style 2 key on another keycode with @ on its second level.
    const KeyboardLayout german({
        {24, 0, XK_q}, {24, 1, XK_Q}, {24, 2, XK_at}, {24, 3, 0x7d9 /* Greek OMEGA */},
        {11, 0, XK_2}, {11, 1, XK_quotedbl}, {11, 2, XK_twosuperior},
        {26, 0, XK_e}, {26, 1, XK_E}, {26, 2, 0x20ac /* EuroSign */},
    });
    EXPECT_EQ(german.vkKeyScan(U'q'), 'Q');
    EXPECT_EQ(german.vkKeyScan(U'Q'), 0x100 | 'Q');
    EXPECT_EQ(german.vkKeyScan(U'@'), 0x600 | 'Q');
    EXPECT_EQ(german.vkKeyScan(U'²'), 0x600 | '2');
    EXPECT_EQ(german.vkKeyScan(U'"'), 0x100 | '2');
    EXPECT_EQ(german.vkKeyScan(U'€'), -1) << "EuroSign is a legacy keysym, not U+20AC's";
    EXPECT_EQ(german.vkKeyScan(U'한'), -1);

    // '@' sits at level 2 on keycode 24 and at level 1 on keycode 11, so the level-1 entry is
    // chosen no matter where the triples appear in the list.
    const KeyboardLayout both({{24, 2, XK_at}, {24, 0, XK_q}, {11, 1, XK_at}, {11, 0, XK_2}});
    EXPECT_EQ(both.vkKeyScan(U'@'), 0x100 | '2') << "the lowest level wins";
    EXPECT_EQ(KeyboardLayout().vkKeyScan(U'a'), -1);
}

// Each CSS name maps to a cursor id and that id to a font shape. Names without a mapping, such as
// "grab" and the empty string, fall back to the arrow and left_ptr.
TEST(CursorsAndDpi, CssCursorsBecomeSystemCursorsAndFontShapes) {
    namespace Id = Platform::CursorId;
    const std::tuple<const char*, int, unsigned> cases[] = {
        {"pointer", Id::kHand, XC_hand2},      {"text", Id::kIBeam, XC_xterm},
        {"default", Id::kArrow, XC_left_ptr},  {"ew-resize", Id::kSizeWe, XC_sb_h_double_arrow},
        {"nwse-resize", Id::kSizeNwse, XC_bottom_right_corner}, {"wait", Id::kWait, XC_watch},
        {"grab", Id::kArrow, XC_left_ptr},     {"", Id::kArrow, XC_left_ptr},
    };
    for (const auto& [css, id, shape] : cases) {
        EXPECT_EQ(cursorIdForCss(css), id) << css;
        EXPECT_EQ(cursorFontShapeFor(id), shape) << css;
    }
}

TEST(CursorsAndDpi, XftDpiIsReadFromTheResourceText) {
    // The last Xft.dpi line wins. Values are clamped to the range 48 to 384, which includes
    // infinity written as 1e999. Zero, NaN and non-numbers give no value, and only the exact
    // resource name counts, so Xft.dpix and myXft.dpi are ignored.
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"Xft.dpi:\t144\n", 144.0},
        {"Xcursor.size: 24\nXft.dpi: 120.5\nXft.antialias: 1\n", 120.5},
        {"Xft.dpi: 96\nXft.dpi: 192\n", 192.0},
        // Held to the resolutions of scale 0.5 to 4.
        {"Xft.dpi: 1e30\n", 384.0},
        {"Xft.dpi: 1e999\n", 384.0},
        {"Xft.dpi: 384.5\n", 384.0},
        {"Xft.dpi: 0.001\n", 48.0},
        {"Xft.dpi: 48\n", 48.0},
        {"Xft.dpi: nan\n", std::nullopt},
        {"Xft.dpi: 0\n", std::nullopt},
        {"Xft.dpi: many\n", std::nullopt},
        {"Xft.dpix: 144\nmyXft.dpi: 144\n", std::nullopt},
        {"", std::nullopt},
    };
    // The input text is streamed with each failure so that the case can be identified.
    for (const auto& [text, dpi] : cases) EXPECT_EQ(xftDpiFromResources(text), dpi) << text;
}

}  // namespace
}  // namespace ZELK::UI
