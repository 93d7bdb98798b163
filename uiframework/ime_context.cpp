#include "uiframework/ime_context.h"

#include <algorithm>

namespace ZELK::UI {
namespace {

struct Registry {
    std::mutex mutex;  // guards entries
    std::vector<std::pair<std::weak_ptr<Platform::Window>, std::shared_ptr<ImeContext>>> entries;
};

Registry& registry() {
    // Never destroyed: X threads may detach during static teardown.
    static Registry* r = new Registry();
    return *r;
}

}  // namespace

void ImeContext::setComposition(Composition composition) {
    std::lock_guard<std::mutex> lock(mutex_);
    composition_ = std::move(composition);
}

void ImeContext::pushResult(std::u16string result) {
    std::lock_guard<std::mutex> lock(mutex_);
    results_.push_back(std::move(result));
}

void ImeContext::clearComposition() {
    std::lock_guard<std::mutex> lock(mutex_);
    composition_ = Composition{};
}

ImeContext::Composition ImeContext::composition() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return composition_;
}

std::u16string ImeContext::takeResult() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (results_.empty()) return {};
    std::u16string result = std::move(results_.front());
    results_.pop_front();
    return result;
}

void ImeContext::setResetHandler(std::function<void(bool)> handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    resetHandler_ = std::move(handler);
}

void ImeContext::requestReset(bool commit) const {
    std::function<void(bool)> handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        handler = resetHandler_;
    }
    if (handler) handler(commit);
}

void ImeContext::setCandidateSpot(int x, int y) {
    std::function<void(int, int)> handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        spotX_ = x;
        spotY_ = y;
        handler = spotHandler_;
    }
    if (handler) handler(x, y);
}

void ImeContext::setSpotHandler(std::function<void(int, int)> handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    spotHandler_ = std::move(handler);
}

std::pair<int, int> ImeContext::candidateSpot() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return {spotX_, spotY_};
}

std::shared_ptr<ImeContext> ImeContext::forWindow(const Platform::WindowHandle& window) {
    std::shared_ptr<Platform::Window> target = window.lock();
    if (!target) return nullptr;
    std::lock_guard<std::mutex> lock(registry().mutex);
    for (const auto& [w, context] : registry().entries) {
        if (w.lock() == target) return context;
    }
    return nullptr;
}

void ImeContext::attach(const Platform::WindowHandle& window, std::shared_ptr<ImeContext> context) {
    std::shared_ptr<Platform::Window> target = window.lock();
    if (!target) return;
    std::lock_guard<std::mutex> lock(registry().mutex);
    auto& entries = registry().entries;
    std::erase_if(entries, [&](const auto& e) { return e.first.expired() || e.first.lock() == target; });
    entries.emplace_back(target, std::move(context));
}

void ImeContext::detach(const Platform::WindowHandle& window) {
    std::shared_ptr<Platform::Window> target = window.lock();
    std::lock_guard<std::mutex> lock(registry().mutex);
    std::erase_if(registry().entries, [&](const auto& e) { return e.first.expired() || e.first.lock() == target; });
}

}  // namespace ZELK::UI
