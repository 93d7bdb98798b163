/*
 * Backs the input helpers: lParam packing, the process-wide foreground window and the mouse-hook
 * registry. Both singletons are allocated once and never freed, each guards its state with its own
 * mutex, and MouseHooks copies its hooks before calling them.
 */
#include "platform/window_input.h"

#include <algorithm>

namespace ZELK::Platform {

std::int64_t pointToLParam(int x, int y) {
    // Each coordinate is cut to 16 bits: (-1, 2) packs to 0x0002FFFF, and lParamX reads the low
    // word back as int16, giving -1.
    return static_cast<std::int64_t>((static_cast<std::uint32_t>(static_cast<std::uint16_t>(y)) << 16) |
                                     static_cast<std::uint16_t>(x));
}

int lParamX(std::int64_t lParam) { return static_cast<std::int16_t>(lParam & 0xFFFF); }
int lParamY(std::int64_t lParam) { return static_cast<std::int16_t>((lParam >> 16) & 0xFFFF); }

ForegroundState& ForegroundState::instance() {
    // Never destroyed: the X event thread may still report during teardown.
    static ForegroundState* state = new ForegroundState();
    return *state;
}

void ForegroundState::set(const WindowHandle& window) {
    std::lock_guard<std::mutex> lock(mutex_);
    foreground_ = window;
}

WindowHandle ForegroundState::get() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return foreground_;
}

MouseHooks& MouseHooks::instance() {
    static MouseHooks* hooks = new MouseHooks();
    return *hooks;
}

int MouseHooks::add(Hook hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Ids rise from 1 and are never reused, so removing an id twice does nothing.
    int id = nextId_++;
    hooks_.emplace_back(id, std::move(hook));
    return id;
}

void MouseHooks::remove(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(hooks_, [id](const auto& entry) { return entry.first == id; });
}

void MouseHooks::notify(unsigned int messageId, int screenX, int screenY) const {
    std::vector<Hook> snapshot;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& entry : hooks_) snapshot.push_back(entry.second);
    }
    // Calling outside the lock lets a hook add or remove hooks without deadlock; a hook removed
    // meanwhile may still run once from this snapshot.
    for (const Hook& hook : snapshot) hook(messageId, screenX, screenY);
}

}  // namespace ZELK::Platform
