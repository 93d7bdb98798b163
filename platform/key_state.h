#pragma once

// Stands in for GetKeyState/GetAsyncKeyState: a process-wide table of the
// keys held down and the lock keys toggled, by Windows virtual-key code
// (0-255), fed by whatever delivers key events (the X event thread when
// there is a display). Headless, every key is up and untoggled. Not
// emulated: per-thread key state; the table is the whole process's.
// Thread-safe: every cell is atomic.

#include <array>
#include <atomic>
#include <cstdint>

namespace ZELK::Platform {

class KeyState {
public:
    static KeyState& instance();

    // Codes outside 0-255 are ignored (and read as up).
    void setDown(unsigned virtualKey, bool down);
    void setToggled(unsigned virtualKey, bool toggled);
    bool isDown(unsigned virtualKey) const;
    bool isToggled(unsigned virtualKey) const;
    // GetKeyState's bits: 0x8000 when down, 0x0001 when toggled.
    std::int16_t keyState(unsigned virtualKey) const;
    // Every key up and untoggled (focus lost, tests).
    void clear();

private:
    KeyState() = default;

    static constexpr std::uint8_t kDown = 1;
    static constexpr std::uint8_t kToggled = 2;
    void set(unsigned virtualKey, std::uint8_t bit, bool on);

    std::array<std::atomic<std::uint8_t>, 256> keys_{};
};

}  // namespace ZELK::Platform
