#pragma once

// Stands in for the system's list of top-level windows that EnumWindows
// walks, for the windows of this process: every window registers weakly when
// it is created, in creation order, which stands for the Z order. Each entry
// keeps what the UI framework reads and sets of a window: owner, title, class
// name, style bits and layered alpha. Not emulated: other processes' windows,
// a Z order changed by activation, child-window trees.

#include "platform/message_loop.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ZELK::Platform {

namespace WindowStyle {
inline constexpr unsigned kPopup = 1u << 0;
inline constexpr unsigned kLayered = 1u << 1;
inline constexpr unsigned kTopMost = 1u << 2;
inline constexpr unsigned kTool = 1u << 3;
inline constexpr unsigned kChild = 1u << 4;
}  // namespace WindowStyle

struct WindowAttributes {
    WindowHandle owner;  // null: no owner
    std::string title;
    std::string className;
    unsigned style = 0;               // WindowStyle bits
    unsigned char layeredAlpha = 255;  // used with WindowStyle::kLayered
};

// Thread-safe: mutex_ guards entries_.
class WindowList {
public:
    static WindowList& instance();

    // Called by Window::create.
    void add(const std::shared_ptr<Window>& window);

    // A window's attributes; defaults for a window that is not listed.
    WindowAttributes attributes(const Window& window) const;
    // Replaces them; false when the window is not listed.
    bool setAttributes(const Window& window, WindowAttributes attributes);

    // The live windows, oldest first.
    std::vector<std::shared_ptr<Window>> windows() const;
    // The first visible window without an owner, or the null handle.
    WindowHandle findMainWindow() const;

private:
    WindowList() = default;

    struct Entry {
        std::weak_ptr<Window> window;
        const Window* key;  // identity only; never dereferenced
        WindowAttributes attributes;
    };

    // Drops the entries of windows that are gone. Called under mutex_.
    void prune() const;

    mutable std::mutex mutex_;
    mutable std::vector<Entry> entries_;
};

}  // namespace ZELK::Platform
