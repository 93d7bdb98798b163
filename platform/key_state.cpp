/*
 * Process-wide table of two bits per key, down and toggled, held as atomic bytes indexed by
 * virtual-key code. Setters ignore codes past the table's end and getters report false for them;
 * keyState packs the two bits into one 16-bit value.
 */
#include "platform/key_state.h"

namespace ZELK::Platform {

KeyState& KeyState::instance() {
    // Created on first call; every caller shares this one table.
    static KeyState state;
    return state;
}

void KeyState::set(unsigned virtualKey, std::uint8_t bit, bool on) {
    if (virtualKey >= keys_.size()) return;
    // The atomic fetch_or and fetch_and change one bit without disturbing the other, even when
    // another thread updates the same key.
    if (on) keys_[virtualKey].fetch_or(bit);
    else keys_[virtualKey].fetch_and(static_cast<std::uint8_t>(~bit));
}

void KeyState::setDown(unsigned virtualKey, bool down) { set(virtualKey, kDown, down); }
void KeyState::setToggled(unsigned virtualKey, bool toggled) { set(virtualKey, kToggled, toggled); }

bool KeyState::isDown(unsigned virtualKey) const {
    return virtualKey < keys_.size() && (keys_[virtualKey].load() & kDown) != 0;
}

bool KeyState::isToggled(unsigned virtualKey) const {
    return virtualKey < keys_.size() && (keys_[virtualKey].load() & kToggled) != 0;
}

std::int16_t KeyState::keyState(unsigned virtualKey) const {
    std::uint16_t bits = 0;
    // A key that is down and toggled gives 0x8001, which read as a signed 16-bit value is -32767,
    // so "down" shows as a negative result.
    if (isDown(virtualKey)) bits |= 0x8000;
    if (isToggled(virtualKey)) bits |= 0x0001;
    return static_cast<std::int16_t>(bits);
}

void KeyState::clear() {
    // Resets both bits of every key.
    for (auto& key : keys_) key.store(0);
}

}  // namespace ZELK::Platform
