/*
 * Keeps each window's IME state behind a per-context mutex, and a process-wide registry that pairs
 * windows with contexts. The input method's front end writes compositions and commits through the
 * setters, and the window's thread reads them back. A commit's number travels in the high half of
 * the message lParam, so result() can find that commit in a short history. The reset and spot
 * handlers are copied under the lock and called after it is released, so a handler may call back
 * into the context. attach replaces a window's earlier context, and forWindow matches windows by
 * locking each weak handle.
 */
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

std::int64_t ImeContext::setResult(std::u16string result) {
    // More than a window could have waiting at once.
    constexpr size_t kKept = 16;
    std::lock_guard<std::mutex> lock(mutex_);
    // The number wraps after 2^32 commits, and skipping 0 keeps a real commit from reading as
    // unnumbered: 0xFFFFFFFF + 1 becomes 1.
    if (++lastResultNumber_ == 0) ++lastResultNumber_;  // 0 means no number
    results_.emplace_back(lastResultNumber_, std::move(result));
    // Only the 16 newest commits stay, so a message carrying an older number reads empty.
    if (results_.size() > kKept) results_.pop_front();
    // For example, the third commit returns 0x0800 | (3 << 32) = 0x300000800.
    return Gcs::kResultStr | (static_cast<std::int64_t>(lastResultNumber_) << Gcs::kResultNumberShift);
}

void ImeContext::clearComposition() {
    std::lock_guard<std::mutex> lock(mutex_);
    composition_ = Composition{};
}

ImeContext::Composition ImeContext::composition() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return composition_;
}

std::u16string ImeContext::result(std::int64_t lParam) const {
    // The shift is done on the unsigned value, so a number with its top bit set is not
    // sign-extended. An lParam holding only GCS_ bits yields 0.
    const auto number = static_cast<std::uint32_t>(static_cast<std::uint64_t>(lParam) >> Gcs::kResultNumberShift);
    std::lock_guard<std::mutex> lock(mutex_);
    if (results_.empty()) return {};
    // Number 0 falls back to the newest commit.
    if (number == 0) return results_.back().second;
    for (const auto& [n, text] : results_)
        if (n == number) return text;
    return {};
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
        // Windows are compared by their locked pointers, so a different handle to the same window
        // still matches.
        if (w.lock() == target) return context;
    }
    return nullptr;
}

void ImeContext::attach(const Platform::WindowHandle& window, std::shared_ptr<ImeContext> context) {
    std::shared_ptr<Platform::Window> target = window.lock();
    if (!target) return;
    std::lock_guard<std::mutex> lock(registry().mutex);
    auto& entries = registry().entries;
    // This also prunes entries whose window is gone, which keeps closed windows from piling up.
    std::erase_if(entries, [&](const auto& e) { return e.first.expired() || e.first.lock() == target; });
    entries.emplace_back(target, std::move(context));
}

void ImeContext::detach(const Platform::WindowHandle& window) {
    std::shared_ptr<Platform::Window> target = window.lock();
    std::lock_guard<std::mutex> lock(registry().mutex);
    // If the window is already gone, target is null and matches no live entry, so only expired
    // entries are erased.
    std::erase_if(registry().entries, [&](const auto& e) { return e.first.expired() || e.first.lock() == target; });
}

}  // namespace ZELK::UI
