/*
 * Keeps the list of live views and a one-thread pool that serves as the UI thread. Adding the
 * first view activates the ZQT instance; removing the last view, removeAll, and destruction
 * deactivate it. post queues work for that thread and reports false instead of throwing when the
 * pool refuses. getUIManager hands out a single process-wide manager made on its first call.
 */
#include "ui/ui_manager.h"

#include "core/logger.h"
#include "core/thread_pool.h"
#include "protocol/zelk_zqt.h"

#include <algorithm>
#include <stdexcept>

namespace ZELK::UI {

ZELKUIManager::ZELKUIManager() : uiThreadPool(std::make_shared<Core::ThreadPool>(1)) {
    // The constructor waits on the returned future, so uiThreadId is already set when it returns.
    uiThreadPool->enqueue([this]() { uiThreadId = std::this_thread::get_id(); }).get();
}

ZELKUIManager::~ZELKUIManager() {
    {
        std::lock_guard<std::mutex> lock(viewsMutex_);
        views.clear();
        ZQT::ZelkZQT::getInstance().deactivate();
    }
    // Views are released before the pool is reset.
    uiThreadPool.reset();
    Core::Logger::Log("Destruct ZELKUIManager");
}

void ZELKUIManager::AddZELKView(std::shared_ptr<IZELKView> view) {
    std::lock_guard<std::mutex> lock(viewsMutex_);
    if (views.empty()) ZQT::ZelkZQT::getInstance().activate();
    views.push_back(std::move(view));
}

void ZELKUIManager::RemoveZELKView(std::shared_ptr<IZELKView> view) {
    std::shared_ptr<IZELKView> removed;  // released after the lock: it may be the last owner
    std::lock_guard<std::mutex> lock(viewsMutex_);
    if (views.empty()) return;
    auto it = std::find(views.begin(), views.end(), view);
    if (it == views.end()) return;
    removed = std::move(*it);
    views.erase(it);
    if (views.empty()) ZQT::ZelkZQT::getInstance().deactivate();
}

void ZELKUIManager::CloseAll() {
    std::vector<std::shared_ptr<IZELKView>> snapshot;
    {
        std::lock_guard<std::mutex> lock(viewsMutex_);
        // close runs on a copy, outside the lock, so a view whose close calls back into the
        // manager does not block on the lock this thread already holds.
        snapshot = views;
    }
    for (const auto& view : snapshot) view->close();
}

void ZELKUIManager::removeAll() {
    // Declared before the lock, so the views are destroyed after the lock is released.
    std::vector<std::shared_ptr<IZELKView>> released;
    std::lock_guard<std::mutex> lock(viewsMutex_);
    released.swap(views);
    ZQT::ZelkZQT::getInstance().deactivate();
}

bool ZELKUIManager::post(std::function<void()> job) {
    try {
        uiThreadPool->enqueue(std::move(job));
        return true;
    } catch (const std::runtime_error&) {
        return false;  // the pool is stopping with the manager
    }
}

std::size_t ZELKUIManager::viewCount() const {
    std::lock_guard<std::mutex> lock(viewsMutex_);
    return views.size();
}

std::shared_ptr<ZELKUIManager> getUIManager() {
    // The function-local static is made once, on the first call, and every caller gets the same
    // manager.
    static const std::shared_ptr<ZELKUIManager> manager = std::make_shared<ZELKUIManager>();
    return manager;
}

}  // namespace ZELK::UI
