#pragma once

// Key translation tables of the X11 input path: X keysyms to Windows
// virtual keys, the key-message lParam layout, and virtual keys to the DOM
// `key` and `code` values a page reads. Pure functions; any thread.

#include <cstdint>
#include <optional>
#include <string>

namespace ZELK::UI {

// Windows virtual-key codes used by the translation.
namespace Vk {
inline constexpr unsigned kBack = 0x08, kTab = 0x09, kClear = 0x0C, kReturn = 0x0D;
inline constexpr unsigned kShift = 0x10, kControl = 0x11, kMenu = 0x12, kPause = 0x13, kCapital = 0x14;
inline constexpr unsigned kEscape = 0x1B, kSpace = 0x20, kPrior = 0x21, kNext = 0x22, kEnd = 0x23, kHome = 0x24;
inline constexpr unsigned kLeft = 0x25, kUp = 0x26, kRight = 0x27, kDown = 0x28;
inline constexpr unsigned kSnapshot = 0x2C, kInsert = 0x2D, kDelete = 0x2E;
inline constexpr unsigned kLWin = 0x5B, kRWin = 0x5C, kApps = 0x5D;
inline constexpr unsigned kNumpad0 = 0x60, kMultiply = 0x6A, kAdd = 0x6B, kSeparator = 0x6C, kSubtract = 0x6D;
inline constexpr unsigned kDecimal = 0x6E, kDivide = 0x6F, kF1 = 0x70, kF10 = 0x79, kF24 = 0x87;
inline constexpr unsigned kNumLock = 0x90, kScroll = 0x91;
inline constexpr unsigned kLShift = 0xA0, kRShift = 0xA1, kLControl = 0xA2, kRControl = 0xA3, kLMenu = 0xA4, kRMenu = 0xA5;
inline constexpr unsigned kOem1 = 0xBA, kOemPlus = 0xBB, kOemComma = 0xBC, kOemMinus = 0xBD, kOemPeriod = 0xBE;
inline constexpr unsigned kOem2 = 0xBF, kOem3 = 0xC0, kOem4 = 0xDB, kOem5 = 0xDC, kOem6 = 0xDD, kOem7 = 0xDE;
inline constexpr unsigned kOem102 = 0xE2;
}  // namespace Vk

struct VirtualKey {
    unsigned vk = 0;
    bool extended = false;  // bit 24 of the key message's lParam
    // The side-specific key that isKeyDown reports as well (VK_LSHIFT...),
    // 0 when the key has no sides.
    unsigned sideVk = 0;
    bool operator==(const VirtualKey&) const = default;
};

// The virtual key of an X keysym; nothing for keysyms without one (dead
// keys, IME keys). AltGr (ISO_Level3_Shift) is the right Alt key.
std::optional<VirtualKey> virtualKeyForKeysym(unsigned long keysym);

// A key message's lParam: repeat count (bits 0-15), scan code = X keycode - 8
// (16-23), extended (24), context code = Alt held (29), previous key state
// (30) and transition = released (31).
struct KeyLParamBits {
    unsigned repeat = 1;
    unsigned keycode = 8;
    bool extended = false;
    bool altDown = false;
    bool previouslyDown = false;
    bool released = false;
};
std::int64_t keyLParam(const KeyLParamBits& bits);
unsigned scanCodeOf(std::int64_t lParam);
bool isExtendedKey(std::int64_t lParam);

// What a page reads as KeyboardEvent.key and .code. `key` is empty for keys
// that type a character: the character itself is the key then.
struct DomKey {
    std::string key;
    std::string code;
    bool operator==(const DomKey&) const = default;
};
DomKey domKeyFor(unsigned vk, std::int64_t lParam);

}  // namespace ZELK::UI
