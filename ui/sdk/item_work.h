#pragma once

// Work that reaches a sub-page from other threads: model notices and steps
// posted to the engine thread. Each holds the root and the item weakly and
// runs only while both live (an item's scripts go through its root), and no
// exception leaves it.

#include "ui/sdk/lock_or_false.h"
#include "ui/web_view_ui.h"

#include <functional>
#include <memory>

namespace ZELK::UI::ItemWork {

// Queues `task` on the engine thread; logged when the engine does not run.
void postStep(const char* where, std::function<void()> task);

// Runs `step(item)` on the engine thread, which owns the root's item stack,
// while the root and the item still live; logged and dropped when the engine
// does not run.
template <typename Item>
void postToEngine(std::weak_ptr<ZELKWebViewUI> root, std::weak_ptr<Item> item, const char* where,
                  std::function<void(Item&)> step) {
    postStep(where, [root = std::move(root), item = std::move(item), where, step = std::move(step)] {
        Guarded(where, [&] {
            std::shared_ptr<ZELKWebViewUI> rootAlive = root.lock();
            std::shared_ptr<Item> itemAlive = item.lock();
            if (rootAlive && itemAlive) step(*itemAlive);
        });
    });
}

// A subscription function of an item: `function(item, value)` runs while the
// root and the item live (an item's scripts go through its root), and never
// throws.
template <typename T, typename Item, typename Function>
std::function<void(const T&)> itemSubscription(std::weak_ptr<ZELKWebViewUI> root, std::weak_ptr<Item> item,
                                               const char* where, Function function) {
    return [root = std::move(root), item = std::move(item), where, function = std::move(function)](const T& value) {
        Guarded(where, [&] {
            std::shared_ptr<ZELKWebViewUI> rootAlive = root.lock();
            std::shared_ptr<Item> itemAlive = item.lock();
            if (rootAlive && itemAlive) function(*itemAlive, value);
        });
    };
}

}  // namespace ZELK::UI::ItemWork
