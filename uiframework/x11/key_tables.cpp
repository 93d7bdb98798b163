/*
 * Maps X keysyms to Windows virtual keys, packs and reads the key lParam bits, and names a virtual
 * key as a DOM key and code. The extended flag set by virtualKeyForKeysym travels through bit 24
 * of the lParam built by keyLParam and then picks the DOM code in domKeyFor, which is how the
 * keypad and the navigation block are told apart. Lookups outside the computed ranges scan the
 * tables front to back.
 */
#include "uiframework/x11/key_tables.h"

#include <X11/keysym.h>

#include <array>
#include <utility>

namespace ZELK::UI {
namespace {

// One keysym's virtual key. Each entry gives the key, then whether it is extended, then its
// side-specific key where one exists.
struct KeysymEntry {
    unsigned long keysym;
    VirtualKey key;
};

// Keys outside the letter, digit and function-key ranges. Extended keys are
// those Windows marks so: the navigation block, right Ctrl/Alt, keypad Enter
// and Divide, Num Lock, Print Screen and the Windows keys.
constexpr KeysymEntry kKeysyms[] = {
    {XK_BackSpace, {Vk::kBack}},
    {XK_Tab, {Vk::kTab}},
    {XK_ISO_Left_Tab, {Vk::kTab}},
    {XK_Clear, {Vk::kClear}},
    {XK_Return, {Vk::kReturn}},
    {XK_Pause, {Vk::kPause}},
    {XK_Scroll_Lock, {Vk::kScroll}},
    {XK_Escape, {Vk::kEscape}},
    {XK_Delete, {Vk::kDelete, true}},
    {XK_Home, {Vk::kHome, true}},
    {XK_Left, {Vk::kLeft, true}},
    {XK_Up, {Vk::kUp, true}},
    {XK_Right, {Vk::kRight, true}},
    {XK_Down, {Vk::kDown, true}},
    {XK_Page_Up, {Vk::kPrior, true}},
    {XK_Page_Down, {Vk::kNext, true}},
    {XK_End, {Vk::kEnd, true}},
    {XK_Insert, {Vk::kInsert, true}},
    {XK_Print, {Vk::kSnapshot, true}},
    {XK_Menu, {Vk::kApps, true}},
    {XK_Num_Lock, {Vk::kNumLock, true}},
    {XK_KP_Enter, {Vk::kReturn, true}},
    {XK_KP_Divide, {Vk::kDivide, true}},
    {XK_KP_Multiply, {Vk::kMultiply}},
    {XK_KP_Add, {Vk::kAdd}},
    {XK_KP_Separator, {Vk::kSeparator}},
    {XK_KP_Subtract, {Vk::kSubtract}},
    {XK_KP_Decimal, {Vk::kDecimal}},
    // The keypad with Num Lock off: the navigation keys, not extended.
    {XK_KP_Home, {Vk::kHome}},
    {XK_KP_Left, {Vk::kLeft}},
    {XK_KP_Up, {Vk::kUp}},
    {XK_KP_Right, {Vk::kRight}},
    {XK_KP_Down, {Vk::kDown}},
    {XK_KP_Page_Up, {Vk::kPrior}},
    {XK_KP_Page_Down, {Vk::kNext}},
    {XK_KP_End, {Vk::kEnd}},
    {XK_KP_Insert, {Vk::kInsert}},
    {XK_KP_Delete, {Vk::kDelete}},
    {XK_KP_Begin, {Vk::kClear}},
    {XK_Shift_L, {Vk::kShift, false, Vk::kLShift}},
    {XK_Shift_R, {Vk::kShift, false, Vk::kRShift}},
    {XK_Control_L, {Vk::kControl, false, Vk::kLControl}},
    {XK_Control_R, {Vk::kControl, true, Vk::kRControl}},
    {XK_Alt_L, {Vk::kMenu, false, Vk::kLMenu}},
    {XK_Meta_L, {Vk::kMenu, false, Vk::kLMenu}},
    {XK_Alt_R, {Vk::kMenu, true, Vk::kRMenu}},
    {XK_Meta_R, {Vk::kMenu, true, Vk::kRMenu}},
    {XK_ISO_Level3_Shift, {Vk::kMenu, true, Vk::kRMenu}},
    {XK_Mode_switch, {Vk::kMenu, true, Vk::kRMenu}},
    {XK_Caps_Lock, {Vk::kCapital}},
    {XK_Super_L, {Vk::kLWin, true}},
    {XK_Super_R, {Vk::kRWin, true}},
    {XK_space, {Vk::kSpace}},
    // Punctuation, US layout positions (both levels of each key).
    {XK_semicolon, {Vk::kOem1}},
    {XK_colon, {Vk::kOem1}},
    {XK_equal, {Vk::kOemPlus}},
    {XK_plus, {Vk::kOemPlus}},
    {XK_comma, {Vk::kOemComma}},
    {XK_less, {Vk::kOemComma}},
    {XK_minus, {Vk::kOemMinus}},
    {XK_underscore, {Vk::kOemMinus}},
    {XK_period, {Vk::kOemPeriod}},
    {XK_greater, {Vk::kOemPeriod}},
    {XK_slash, {Vk::kOem2}},
    {XK_question, {Vk::kOem2}},
    {XK_grave, {Vk::kOem3}},
    {XK_asciitilde, {Vk::kOem3}},
    {XK_bracketleft, {Vk::kOem4}},
    {XK_braceleft, {Vk::kOem4}},
    {XK_backslash, {Vk::kOem5}},
    {XK_bar, {Vk::kOem5}},
    {XK_bracketright, {Vk::kOem6}},
    {XK_braceright, {Vk::kOem6}},
    {XK_apostrophe, {Vk::kOem7}},
    {XK_quotedbl, {Vk::kOem7}},
    // Shifted digits of the US layout.
    {XK_exclam, {'1'}},
    {XK_at, {'2'}},
    {XK_numbersign, {'3'}},
    {XK_dollar, {'4'}},
    {XK_percent, {'5'}},
    {XK_asciicircum, {'6'}},
    {XK_ampersand, {'7'}},
    {XK_asterisk, {'8'}},
    {XK_parenleft, {'9'}},
    {XK_parenright, {'0'}},
};

// The DOM names of one virtual key. The code is chosen by the extended bit, so one virtual key can
// name two physical places.
struct DomEntry {
    unsigned vk;
    const char* key;   // "" when the key types a character
    const char* code;  // not extended
    const char* extendedCode;
};

// Example: kPrior from XK_KP_Page_Up is not extended and gets the code "Numpad9", while kPrior
// from XK_Page_Up is extended and gets "PageUp". Keypad Enter likewise gives "NumpadEnter".
// Entries with an empty key are the ones that type a character.
constexpr DomEntry kDom[] = {
    {Vk::kBack, "Backspace", "Backspace", "Backspace"},
    {Vk::kTab, "Tab", "Tab", "Tab"},
    {Vk::kClear, "Clear", "Numpad5", "Numpad5"},
    {Vk::kReturn, "Enter", "Enter", "NumpadEnter"},
    {Vk::kPause, "Pause", "Pause", "Pause"},
    {Vk::kCapital, "CapsLock", "CapsLock", "CapsLock"},
    {Vk::kEscape, "Escape", "Escape", "Escape"},
    {Vk::kSpace, "", "Space", "Space"},
    {Vk::kPrior, "PageUp", "Numpad9", "PageUp"},
    {Vk::kNext, "PageDown", "Numpad3", "PageDown"},
    {Vk::kEnd, "End", "Numpad1", "End"},
    {Vk::kHome, "Home", "Numpad7", "Home"},
    {Vk::kLeft, "ArrowLeft", "Numpad4", "ArrowLeft"},
    {Vk::kUp, "ArrowUp", "Numpad8", "ArrowUp"},
    {Vk::kRight, "ArrowRight", "Numpad6", "ArrowRight"},
    {Vk::kDown, "ArrowDown", "Numpad2", "ArrowDown"},
    {Vk::kSnapshot, "PrintScreen", "PrintScreen", "PrintScreen"},
    {Vk::kInsert, "Insert", "Numpad0", "Insert"},
    {Vk::kDelete, "Delete", "NumpadDecimal", "Delete"},
    {Vk::kLWin, "Meta", "MetaLeft", "MetaLeft"},
    {Vk::kRWin, "Meta", "MetaRight", "MetaRight"},
    {Vk::kApps, "ContextMenu", "ContextMenu", "ContextMenu"},
    {Vk::kMultiply, "", "NumpadMultiply", "NumpadMultiply"},
    {Vk::kAdd, "", "NumpadAdd", "NumpadAdd"},
    {Vk::kSeparator, "", "NumpadComma", "NumpadComma"},
    {Vk::kSubtract, "", "NumpadSubtract", "NumpadSubtract"},
    {Vk::kDecimal, "", "NumpadDecimal", "NumpadDecimal"},
    {Vk::kDivide, "", "NumpadDivide", "NumpadDivide"},
    {Vk::kNumLock, "NumLock", "NumLock", "NumLock"},
    {Vk::kScroll, "ScrollLock", "ScrollLock", "ScrollLock"},
    {Vk::kControl, "Control", "ControlLeft", "ControlRight"},
    {Vk::kMenu, "Alt", "AltLeft", "AltRight"},
    {Vk::kOem1, "", "Semicolon", "Semicolon"},
    {Vk::kOemPlus, "", "Equal", "Equal"},
    {Vk::kOemComma, "", "Comma", "Comma"},
    {Vk::kOemMinus, "", "Minus", "Minus"},
    {Vk::kOemPeriod, "", "Period", "Period"},
    {Vk::kOem2, "", "Slash", "Slash"},
    {Vk::kOem3, "", "Backquote", "Backquote"},
    {Vk::kOem4, "", "BracketLeft", "BracketLeft"},
    {Vk::kOem5, "", "Backslash", "Backslash"},
    {Vk::kOem6, "", "BracketRight", "BracketRight"},
    {Vk::kOem7, "", "Quote", "Quote"},
    {Vk::kOem102, "", "IntlBackslash", "IntlBackslash"},
};

// keyLParam stores the keycode minus 8 as the scan code, so this is the right Shift keycode as
// scanCodeOf reads it back. Both Shift keys share one virtual key and neither is extended, so only
// the scan code tells the sides apart.
constexpr unsigned kRightShiftScanCode = 54;  // X keycode 62 - 8

}  // namespace

std::optional<VirtualKey> virtualKeyForKeysym(unsigned long keysym) {
    // Both cases of a letter give the upper-case virtual key, so XK_c and XK_C both give 'C'. The
    // keypad digits and F1 to F24 rely on those keysyms being consecutive.
    if (keysym >= XK_a && keysym <= XK_z) return VirtualKey{static_cast<unsigned>('A' + (keysym - XK_a))};
    if (keysym >= XK_A && keysym <= XK_Z) return VirtualKey{static_cast<unsigned>('A' + (keysym - XK_A))};
    if (keysym >= XK_0 && keysym <= XK_9) return VirtualKey{static_cast<unsigned>('0' + (keysym - XK_0))};
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9) return VirtualKey{static_cast<unsigned>(Vk::kNumpad0 + (keysym - XK_KP_0))};
    if (keysym >= XK_F1 && keysym <= XK_F24) return VirtualKey{static_cast<unsigned>(Vk::kF1 + (keysym - XK_F1))};
    // The first match wins, so a keysym listed twice keeps its first mapping. A keysym in no range
    // and no entry gives nothing, and key() then sends no key message.
    for (const KeysymEntry& entry : kKeysyms) {
        if (entry.keysym == keysym) return entry.key;
    }
    return std::nullopt;
}

std::int64_t keyLParam(const KeyLParamBits& bits) {
    // Layout: bits 0-15 hold the repeat count, 16-23 the scan code, 24 the extended flag, 29 Alt,
    // 30 previously down and 31 released.
    std::uint32_t value = bits.repeat & 0xFFFFu;
    // Keycodes below 8 give scan code 0 rather than wrapping. Example: keycode 38 gives scan code
    // 30.
    value |= ((bits.keycode >= 8 ? bits.keycode - 8 : 0) & 0xFFu) << 16;
    if (bits.extended) value |= 1u << 24;
    if (bits.altDown) value |= 1u << 29;
    if (bits.previouslyDown) value |= 1u << 30;
    if (bits.released) value |= 1u << 31;
    // The value is widened from an unsigned 32-bit value, so a release with bit 31 set stays
    // positive instead of sign-extending.
    return static_cast<std::int64_t>(value);
}

// These read back the fields keyLParam stored; only the low byte is kept as the scan code,
// matching the mask used when packing.
unsigned scanCodeOf(std::int64_t lParam) { return static_cast<unsigned>((lParam >> 16) & 0xFF); }
bool isExtendedKey(std::int64_t lParam) { return (lParam >> 24) & 1; }

DomKey domKeyFor(unsigned vk, std::int64_t lParam) {
    const bool extended = isExtendedKey(lParam);
    // Letters and digits have an empty key, since they type characters, and a code such as "KeyA"
    // or "Digit5".
    if (vk >= 'A' && vk <= 'Z') return {"", std::string("Key") + static_cast<char>(vk)};
    if (vk >= '0' && vk <= '9') return {"", std::string("Digit") + static_cast<char>(vk)};
    if (vk >= Vk::kNumpad0 && vk <= Vk::kNumpad0 + 9)
        return {"", "Numpad" + std::to_string(vk - Vk::kNumpad0)};
    // F keys use the same name for key and code: kF1 + 11 gives "F12".
    if (vk >= Vk::kF1 && vk <= Vk::kF24) {
        const std::string name = std::string(1, 'F').append(std::to_string(vk - Vk::kF1 + 1));
        return {name, name};
    }
    // This is tested before the table, which has no kShift entry, because the two sides differ by
    // scan code only.
    if (vk == Vk::kShift) return {"Shift", scanCodeOf(lParam) == kRightShiftScanCode ? "ShiftRight" : "ShiftLeft"};
    for (const DomEntry& entry : kDom) {
        if (entry.vk == vk) return {entry.key, extended ? entry.extendedCode : entry.code};
    }
    // A virtual key found nowhere gives the key "Unidentified" and an empty code.
    return {"Unidentified", ""};
}

}  // namespace ZELK::UI
