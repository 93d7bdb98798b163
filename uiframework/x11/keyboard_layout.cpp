/*
 * Answers which key and shift state type a character. It searches a flat list of keycode, level
 * and keysym entries read once from the XKB keymap's first group. fromDisplay builds that list,
 * and vkKeyScan looks a character up in it.
 */
#include "uiframework/x11/keyboard_layout.h"

#include "uiframework/x11/key_tables.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace ZELK::UI {
namespace {

// Indexed by an entry's level; vkKeyScan skips levels above 3, so the index stays in range.
constexpr int kShiftStates[] = {0x000, 0x100, 0x600, 0x700};

}  // namespace

unsigned long keysymForCharacter(char32_t character) {
    // Printable Latin-1 characters have keysyms equal to their code points; every other character,
    // control characters included, gets the Unicode keysym 0x01000000 plus its code point, e.g.
    // U+20AC gives 0x010020AC.
    if ((character >= 0x20 && character <= 0x7E) || (character >= 0xA0 && character <= 0xFF)) return character;
    return 0x01000000ul | character;
}

int KeyboardLayout::vkKeyScan(char32_t character) const {
    const unsigned long wanted = keysymForCharacter(character);
    const Entry* best = nullptr;
    for (const Entry& entry : entries_) {
        // Only entries holding the wanted keysym at levels 0 to 3 compete for best.
        if (entry.keysym != wanted || entry.level > 3) continue;
        if (!best || entry.level < best->level || (entry.level == best->level && entry.keycode < best->keycode))
            best = &entry;
    }
    if (!best) return -1;
    // The key is named by what its first level types.
    for (const Entry& entry : entries_) {
        // The key found at level 1 for '!' is named by the virtual key of its level-0 keysym, with
        // Shift (0x100) ORed in; -1 when that keysym has no virtual key.
        if (entry.keycode != best->keycode || entry.level != 0) continue;
        if (std::optional<VirtualKey> vk = virtualKeyForKeysym(entry.keysym))
            return kShiftStates[best->level] | static_cast<int>(vk->vk);
    }
    return -1;
}

KeyboardLayout KeyboardLayout::fromDisplay(Display* display) {
    std::vector<Entry> entries;
    int minKeycode = 0;
    int maxKeycode = 0;
    XDisplayKeycodes(display, &minKeycode, &maxKeycode);
    XkbDescPtr keymap = XkbGetMap(display, XkbAllClientInfoMask, XkbUseCoreKbd);
    if (!keymap) return KeyboardLayout{};
    for (int keycode = minKeycode; keycode <= maxKeycode; ++keycode) {
        if (XkbKeyNumGroups(keymap, keycode) == 0) continue;
        const int levels = XkbKeyGroupWidth(keymap, keycode, 0);
        // The bounds keep XkbKeySymEntry inside the key's symbols and within the four levels
        // kShiftStates covers.
        for (int level = 0; level < levels && level < 4 && level < XkbKeyNumSyms(keymap, keycode); ++level) {
            const KeySym keysym = XkbKeySymEntry(keymap, keycode, level, 0);
            if (keysym != NoSymbol)
                entries.push_back(Entry{static_cast<unsigned>(keycode), static_cast<unsigned>(level), keysym});
        }
    }
    // Entries hold copied keysyms, so the whole keymap description can go.
    XkbFreeKeyboard(keymap, 0, True);
    return KeyboardLayout(std::move(entries));
}

}  // namespace ZELK::UI
