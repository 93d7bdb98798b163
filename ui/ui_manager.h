#pragma once

// The process-wide registry of live views and the owner of the UI thread.
//
// The UI thread is the single worker of a Core::ThreadPool: jobs posted to it
// run one at a time in posting order (show and close notices, clicks and input
// on bound page elements). The manager never shows or draws anything itself.
//
// Thread-safety: every operation may run on any thread; viewsMutex_ guards the
// view list, and the ZQT activity switches under the same lock, so the module
// sees on/off in the order the list changed. close() of each view in CloseAll
// runs outside the lock. Must not be destroyed from its own UI thread.

#include "uiframework/zelk_view.h"

#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ZELK::Core {
class ThreadPool;
}

namespace ZELK::UI {

class ZELKUIManager {
public:
    ZELKUIManager();
    virtual ~ZELKUIManager();
    ZELKUIManager(const ZELKUIManager&) = delete;
    ZELKUIManager& operator=(const ZELKUIManager&) = delete;

    // Appends the view (twice registered = two entries); the first view
    // switches the ZQT activity on.
    void AddZELKView(std::shared_ptr<IZELKView> view);
    // Removes the first entry for the view, by identity; the last one leaving
    // switches the activity off. Unknown views and an empty list: nothing.
    void RemoveZELKView(std::shared_ptr<IZELKView> view);
    // close() of every view registered when the call began, in order.
    void CloseAll();

    std::thread::id getUIThreadID() const { return uiThreadId; }
    bool isUIThread() const { return std::this_thread::get_id() == uiThreadId; }
    void checkAssertUIThread() const {}

    // Queues a job on the UI thread without waiting for it. False when the
    // pool is stopping (the job is dropped).
    bool post(std::function<void()> job);
    const std::shared_ptr<Core::ThreadPool>& getUIThreadPool() const { return uiThreadPool; }

    std::size_t viewCount() const;

private:
    void removeAll();

    mutable std::mutex viewsMutex_;  // guards views
    std::vector<std::shared_ptr<IZELKView>> views;
    std::thread::id uiThreadId;  // written once by the constructor
    std::shared_ptr<Core::ThreadPool> uiThreadPool;
};

// The process's manager, made on the first call (once, also under concurrent
// first calls) and kept until exit.
std::shared_ptr<ZELKUIManager> getUIManager();

}  // namespace ZELK::UI
