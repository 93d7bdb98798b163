#include "service/headless/ui_core.h"

#include <atomic>
#include <exception>
#include <thread>

#include "core/launcher_logger.h"
#include "core/thread_pool.h"

namespace ZELK::UI {

namespace {

Core::LauncherLogger& log() { return Core::Singleton<Core::LauncherLogger>::getInstance(); }

struct UiThreadState {
    Core::ThreadPool pool{1};
    std::atomic<std::thread::id> workerId{};
};

UiThreadState& uiThread() {
    static UiThreadState state;
    return state;
}

}  // namespace

void InitUI() {
    static std::once_flag once;
    std::call_once(once, [] { log().printText(0, "[Headless] UI started without screens"); });
}

namespace UiThread {

bool post(std::function<void()> task) {
    UiThreadState& state = uiThread();
    try {
        state.pool.enqueue([&state, task = std::move(task)] {
            state.workerId.store(std::this_thread::get_id());
            try {
                task();
            } catch (const std::exception& e) {
                log().print(1, "[Headless] view task failed: %s", e.what());
            } catch (...) {
                log().printText(1, "[Headless] view task failed");
            }
        });
        return true;
    } catch (const std::exception&) {
        return false;  // the pool has stopped (process exit)
    }
}

bool isCurrent() { return uiThread().workerId.load() == std::this_thread::get_id(); }

}  // namespace UiThread

ZELKViewRef::ZELKViewRef(std::shared_ptr<IZELKView> view) : view_(std::move(view)) {}

ZELKViewRef::~ZELKViewRef() { closeNow(); }

void ZELKViewRef::show() {
    std::weak_ptr<ZELKViewRef> weak = weak_from_this();
    if (weak.expired()) {
        showOnUiThread();  // not owned by a shared_ptr: nothing can outlive the call
        return;
    }
    if (!UiThread::post([weak] {
            if (auto self = weak.lock()) self->showOnUiThread();
        })) {
        closeNow();  // no UI thread any more: nobody will ever close it
    }
}

void ZELKViewRef::showSync() {
    if (UiThread::isCurrent()) {
        showOnUiThread();
    } else {
        show();
    }
    std::unique_lock<std::mutex> lock(mutex_);
    closedChanged_.wait(lock, [this] { return closed_; });
}

void ZELKViewRef::close() { closeNow(); }

bool ZELKViewRef::isShown() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return shown_;
}

bool ZELKViewRef::isClosed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_;
}

void ZELKViewRef::showOnUiThread() {
    std::shared_ptr<IZELKView> view;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_ || !view_) return;  // closed before its show came round
        shown_ = true;
        view = view_;
    }
    view->onShow();
}

void ZELKViewRef::closeNow() {
    std::shared_ptr<IZELKView> view;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_) return;
        closed_ = true;
        view = std::move(view_);
    }
    closedChanged_.notify_all();
    if (view) view->onClose();
}

}  // namespace ZELK::UI
