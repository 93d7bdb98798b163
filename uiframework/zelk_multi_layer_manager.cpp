/*
 * Keeps the layer stack, the host-window subclass that routes host messages to the top layer, and
 * the shared values the exports store. pushLayer and popLayer change the stack under layerMutex_,
 * keep layerCount_ in step and tell layers who is on top. The first push and the emptying pop swap
 * the recorded priority class and game-pad gate. hostWindowSubclassProc calls the top layer under
 * dispatchMutex_, with a same-thread mark that lets re-entrant messages bypass it.
 */
#include "uiframework/zelk_multi_layer_manager.h"

#include "uiframework/cef_handler.h"

#include "platform/window_input.h"

namespace ZELK::UI {

// The subclass lambda captures this, so it is removed from a still-live main window before the
// manager goes.
ZELKMultiLayerManager::~ZELKMultiLayerManager() {
    if (auto window = getMainWindow().lock()) window->removeSubclass(kSubclassId);
}

void ZELKMultiLayerManager::setMainWindow(Platform::WindowHandle window) {
    std::lock_guard<std::mutex> lock(valuesMutex_);
    mainWindow_ = std::move(window);
}

Platform::WindowHandle ZELKMultiLayerManager::getMainWindow() const {
    std::lock_guard<std::mutex> lock(valuesMutex_);
    return mainWindow_;
}

void ZELKMultiLayerManager::setKeyboardCallback(std::function<void(int)> callback) {
    std::lock_guard<std::mutex> lock(valuesMutex_);
    keyboardCallback_ = std::move(callback);
}

std::function<void(int)> ZELKMultiLayerManager::getKeyboardCallback() const {
    std::lock_guard<std::mutex> lock(valuesMutex_);
    return keyboardCallback_;
}

bool ZELKMultiLayerManager::hasKeyboardCallback() const {
    std::lock_guard<std::mutex> lock(valuesMutex_);
    return static_cast<bool>(keyboardCallback_);
}

bool ZELKMultiLayerManager::subclassMainWindow() {
    std::shared_ptr<Platform::Window> window = getMainWindow().lock();
    if (!window) return false;
    return window->setSubclass(kSubclassId, [this](const Platform::WindowMessage& message, std::int64_t& result) {
        return hostWindowSubclassProc(message, result);
    });
}

// A null layer matches nothing; otherwise any expired entry, which locks to null, would match it.
std::vector<std::weak_ptr<ILayer>>::iterator ZELKMultiLayerManager::findLocked(const std::shared_ptr<ILayer>& layer) {
    if (!layer) return layers_.end();
    for (auto it = layers_.begin(); it != layers_.end(); ++it) {
        if (it->lock() == layer) return it;
    }
    return layers_.end();
}

// The priority class is saved only when the stack is empty, before the duplicate check. Pushing B
// onto [A] sends A (false, 2), then B (false, 2), then B (true, 2).
void ZELKMultiLayerManager::pushLayer(std::weak_ptr<ILayer> layer) {
    std::lock_guard<std::mutex> lock(layerMutex_);
    if (layers_.empty()) {
        savedPriorityClass_ = priorityClass_.load();
        priorityClass_.store(kRealtimePriorityClass);  // recorded only
        gamepadEnabled_.store(false);
    }
    const std::shared_ptr<ILayer> pushed = layer.lock();
    if (findLocked(pushed) != layers_.end()) return;  // never on the stack twice
    layers_.push_back(layer);
    const std::size_t count = layers_.size();
    layerCount_.store(static_cast<unsigned>(count));
    for (const auto& entry : layers_) {
        if (auto live = entry.lock()) live->onLayerStateChanged(false, count);
    }
    if (pushed) pushed->onLayerStateChanged(true, count);
}

// A layer not on the stack changes nothing, but the top still gets another notice. Popping B from
// [A, B] sends B (false, 1), then A (true, 1).
void ZELKMultiLayerManager::popLayer(std::weak_ptr<ILayer> layer) {
    std::lock_guard<std::mutex> lock(layerMutex_);
    const std::shared_ptr<ILayer> popped = layer.lock();
    if (auto it = findLocked(popped); it != layers_.end()) {
        layers_.erase(it);
        layerCount_.store(static_cast<unsigned>(layers_.size()));
        popped->onLayerStateChanged(false, layers_.size());
    }
    if (layers_.empty()) {
        // A zero saved class means no push recorded one, so the current class stays.
        if (savedPriorityClass_ != 0) priorityClass_.store(savedPriorityClass_);
        gamepadEnabled_.store(true);
        return;
    }
    if (auto top = layers_.back().lock()) top->onLayerStateChanged(true, layers_.size());
}

unsigned ZELKMultiLayerManager::layerCount() const { return layerCount_.load(); }

// The flag is cleared even when the stack is empty or its top has expired.
void ZELKMultiLayerManager::closeKeyboard() {
    {
        std::lock_guard<std::mutex> lock(layerMutex_);
        if (!layers_.empty()) {
            if (auto top = layers_.back().lock()) top->onSteamDeckKeyboardClosed();
        }
    }
    keyboardShown_.store(false);
}

// The top layer handles the input while layerMutex_ is held; an empty stack or an expired top
// drops it.
void ZELKMultiLayerManager::processImeInput(int type, const std::wstring& text, int* selectionStart,
                                            int* selectionEnd) {
    std::lock_guard<std::mutex> lock(layerMutex_);
    if (layers_.empty()) return;
    if (auto top = layers_.back().lock()) top->processImeInput(type, text, selectionStart, selectionEnd);
}

bool ZELKMultiLayerManager::hostWindowSubclassProc(const Platform::WindowMessage& message, std::int64_t& result) {
    // The top is fetched under a short layerMutex_ hold and called without it.
    auto topLayer = [this] {
        std::lock_guard<std::mutex> lock(layerMutex_);
        return layers_.empty() ? std::shared_ptr<ILayer>() : layers_.back().lock();
    };
    const Platform::WindowHandle window = getMainWindow();
    // The destroy message reaches the browser engine's handler whatever the layer answers.
    if (message.id == Platform::WindowMessageId::kDestroy)
        CefHandler::forwardHostWindowMessage(window, message.id, message.wParam, message.lParam);
    // A message sent to the host from inside a layer's handling comes back
    // on the same thread: it goes to the layer without the lock.
    if (dispatchingThread_.load() == std::this_thread::get_id()) {
        std::shared_ptr<ILayer> top = topLayer();
        result = 0;
        return top && top->handleHostMessage(&result, window, message.id, message.wParam, message.lParam,
                                             kSubclassId, reinterpret_cast<std::uintptr_t>(this));
    }
    // Serializes host messages from different threads; a same-thread re-entry must take the branch
    // above, since this mutex is not recursive.
    std::lock_guard<std::mutex> dispatch(dispatchMutex_);
    // Cleared however the layer leaves, a throw included: a later message of
    // this thread must not pass the lock as a re-entrant one.
    class DispatchMark {
    public:
        explicit DispatchMark(std::atomic<std::thread::id>& mark) : mark_(mark) { mark_.store(std::this_thread::get_id()); }
        ~DispatchMark() { mark_.store(std::thread::id()); }
        DispatchMark(const DispatchMark&) = delete;
        DispatchMark& operator=(const DispatchMark&) = delete;

    private:
        std::atomic<std::thread::id>& mark_;
    } mark(dispatchingThread_);
    std::shared_ptr<ILayer> top = topLayer();
    // With no live top layer the message stays unhandled and result is untouched.
    if (!top) return false;
    result = 0;
    return top->handleHostMessage(&result, window, message.id, message.wParam, message.lParam, kSubclassId,
                                  reinterpret_cast<std::uintptr_t>(this));
}

}  // namespace ZELK::UI
