/*
 * Tracks this process's top-level windows in creation order, together with the attributes set on
 * each. Entries hold windows only weakly, so the list never keeps a window alive. An entry is
 * looked up by the Window's address but used only while its weak pointer is unexpired, so a dead
 * entry is never mistaken for a later window at the same address. Dead entries are pruned only in
 * add(); readers skip them. Any call into a window or its surface is made after the mutex is
 * released.
 */
#include "platform/window_list.h"

#include "platform/window_surface_factory.h"

#include <algorithm>

namespace ZELK::Platform {

WindowList& WindowList::instance() {
    // Never destroyed: windows may be made and dropped during static teardown.
    static WindowList* list = new WindowList();
    return *list;
}

void WindowList::add(const std::shared_ptr<Window>& window) {
    std::lock_guard<std::mutex> lock(mutex_);
    prune();
    // A new entry starts with default attributes: no owner, empty texts, no style bits and alpha
    // 255.
    entries_.push_back(Entry{window, window.get(), {}});
}

void WindowList::prune() const {
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [](const Entry& e) { return e.window.expired(); }),
                   entries_.end());
}

WindowAttributes WindowList::attributes(const Window& window) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Entry& entry : entries_) {
        if (entry.key == &window && !entry.window.expired()) return entry.attributes;
    }
    return {};
}

bool WindowList::setAttributes(const Window& window, WindowAttributes attributes) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto entry = std::find_if(entries_.begin(), entries_.end(),
                                  [&](const Entry& e) { return e.key == &window && !e.window.expired(); });
        if (entry == entries_.end()) return false;
        entry->attributes = attributes;
    }
    // Outside the lock: the surface may call back into the list.
    applyWindowAttributes(window, attributes);
    return true;
}

std::vector<std::shared_ptr<Window>> WindowList::windows() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::shared_ptr<Window>> live;
    for (const Entry& entry : entries_) {
        if (auto window = entry.window.lock()) live.push_back(std::move(window));
    }
    return live;
}

// Candidates are snapshot under the list's lock and checked afterwards in creation order. The
// result is the oldest window that has no owner and is visible.
WindowHandle WindowList::findMainWindow() const {
    std::vector<std::pair<std::shared_ptr<Window>, bool>> candidates;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const Entry& entry : entries_) {
            if (auto window = entry.window.lock()) candidates.emplace_back(window, entry.attributes.owner.isNull());
        }
    }
    // Visibility is read outside the list's lock: it takes the window's own.
    for (const auto& [window, unowned] : candidates) {
        if (unowned && window->isVisible()) return WindowHandle(window);
    }
    return {};
}

}  // namespace ZELK::Platform
