#pragma once

// Stands in for the web-view UI core (views, view references, the UI manager
// and its UI thread) until the browser-based screens exist. Headless: a view
// has no page; it keeps and logs its state, and a stand-in user answers each
// screen at once the way a person's click would (see launcher_views.h).
// Not emulated: pages, templates, JavaScript, languages beyond the strings
// passed in, window painting.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace ZELK::UI {

// Starts the UI library and sets its language. Headless: logs once; every
// later call does nothing. Safe on any thread.
void InitUI();

// A view as the UI manager keeps it. Its hooks run on the UI thread.
class IZELKView {
public:
    virtual ~IZELKView() = default;
    // The view became visible.
    virtual void onShow() = 0;
    // The view was closed; called once.
    virtual void onClose() {}
};

// The reference that keeps a view registered while it lives. Held by
// std::shared_ptr. show and close post to the UI thread and return at once;
// showSync returns once the view is closed. Dropping the last reference
// closes the view. Thread-safe.
class ZELKViewRef : public std::enable_shared_from_this<ZELKViewRef> {
public:
    explicit ZELKViewRef(std::shared_ptr<IZELKView> view);
    ~ZELKViewRef();
    ZELKViewRef(const ZELKViewRef&) = delete;
    ZELKViewRef& operator=(const ZELKViewRef&) = delete;

    void show();
    void showSync();
    void close();

    bool isShown() const;
    bool isClosed() const;

private:
    void showOnUiThread();
    void closeNow();

    mutable std::mutex mutex_;  // guards view_, shown_, closed_
    std::condition_variable closedChanged_;
    std::shared_ptr<IZELKView> view_;  // dropped on close
    bool shown_ = false;
    bool closed_ = false;
};

// The UI thread of the process: one worker that runs every view operation in
// order. Made on first use, kept until exit.
namespace UiThread {
// Runs `task` on the UI thread; false when the thread has stopped.
bool post(std::function<void()> task);
bool isCurrent();
}  // namespace UiThread

}  // namespace ZELK::UI
