#pragma once

// Stands in for VkKeyScanExW over the active keyboard layout: which key and
// which shift state type a character, answered from the XKB keymap's first
// group. Levels map to Windows shift states: level 1 none, 2 Shift, 3 AltGr
// (reported as Ctrl+Alt, 0x600), 4 AltGr+Shift (0x700). Not emulated:
// groups other than the first, dead-key sequences.

#include <cstdint>
#include <vector>

typedef struct _XDisplay Display;

namespace ZELK::UI {

class KeyboardLayout {
public:
    struct Entry {
        unsigned keycode;
        unsigned level;  // 0-based: 0..3
        unsigned long keysym;
    };

    KeyboardLayout() = default;
    explicit KeyboardLayout(std::vector<Entry> entries) : entries_(std::move(entries)) {}

    // The first group of the display's keymap; empty when XKB is missing.
    static KeyboardLayout fromDisplay(Display* display);

    // VkKeyScanExW's answer: virtual key in the low byte, shift state in the
    // high byte; -1 when no key types the character. The lowest level wins,
    // then the lowest keycode.
    int vkKeyScan(char32_t character) const;

private:
    std::vector<Entry> entries_;
};

// The keysym X uses for a Unicode character.
unsigned long keysymForCharacter(char32_t character);

}  // namespace ZELK::UI
