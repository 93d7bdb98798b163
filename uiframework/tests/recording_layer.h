#pragma once

// A layer window that records every call it gets, as text, for the layer
// window's tests. Calls may come from the window's own thread. A call that
// reaches an object no longer alive (before its construction ended or after
// its destruction began) is counted, not recorded: strayCalls().

#include "uiframework/zelk_window.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace ZELK::UI::Testing {

class RecordingLayer : public ZELKWindow {
public:
    template <typename... Args>
    explicit RecordingLayer(Args&&... args) : ZELKWindow(std::forward<Args>(args)...) {
        setLive(this, true);
        setCloseButtonCallback([this] { ++closeButtonClicks_; });
        attachWindow();
    }
    ~RecordingLayer() override {
        detachWindow();
        setLive(this, false);
    }

    int closeButtonClicks() const { return closeButtonClicks_.load(); }

    // Calls that reached a layer outside its lifetime, in this process.
    static int strayCalls() { return liveness().strays.load(); }

    void onLayerStateChanged(bool isTop, std::size_t count) override {
        record("state " + std::to_string(isTop) + " " + std::to_string(count));
    }
    void processImeInput(int type, const std::wstring&, int*, int*) override { record("ime " + std::to_string(type)); }
    void onSteamDeckKeyboardClosed() override { record("keyboard closed"); }
    void onImeSetContext() override { record("ime context"); }
    void onImeStartComposition() override { record("ime start"); }
    void onImeComposition(LParam lParam) override { record("ime composition " + std::to_string(lParam)); }
    void onImeEndComposition() override { record("ime end"); }
    void onMouseClick(int button, bool up, int x, int y) override {
        record("click " + std::to_string(button) + (up ? " up " : " down ") + std::to_string(x) + "," + std::to_string(y));
    }
    void onMouseMove(int x, int y, std::uint32_t modifiers) override {
        record("move " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(modifiers));
    }
    void onMouseWheel(WParam wParam, int x, int y, bool horizontal) override {
        record(std::string(horizontal ? "hwheel " : "wheel ") + std::to_string(static_cast<std::int16_t>(wParam >> 16)) +
               " " + std::to_string(x) + "," + std::to_string(y));
    }
    void onMouseLeave() override { record("leave"); }
    void onKeyEvent(unsigned int message, WParam wParam, LParam) override {
        record("key " + std::to_string(message) + " " + std::to_string(wParam));
    }
    void onResized(ClientRect, int width, int height) override {
        record("resized " + std::to_string(width) + "x" + std::to_string(height));
    }
    void onMaximizeOrRestore() override { record("maximize or restore"); }
    void onHostWindowDestroyed() override { record("host destroyed"); }
    void onWindowClose() override { record("close"); }

    std::vector<std::string> calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.clear();
    }
    // Waits up to 5 s for a call that starts with `prefix`.
    bool waitFor(const std::string& prefix) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5), [&] {
            for (const std::string& c : calls_)
                if (c.rfind(prefix, 0) == 0) return true;
            return false;
        });
    }
    // Waits up to 5 s until `call` was recorded `times` times.
    bool waitForCount(const std::string& call, long times) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5),
                                 [&] { return std::count(calls_.begin(), calls_.end(), call) >= times; });
    }

private:
    struct Liveness {
        std::mutex mutex;  // guards live
        std::set<const void*> live;
        std::atomic<int> strays{0};
    };
    static Liveness& liveness() {
        // Never destroyed: window threads may still call in during teardown.
        static Liveness* cell = new Liveness();
        return *cell;
    }
    static void setLive(const void* layer, bool live) {
        std::lock_guard<std::mutex> lock(liveness().mutex);
        if (live)
            liveness().live.insert(layer);
        else
            liveness().live.erase(layer);
    }

    void record(std::string call) {
        {
            // Only the address is used until the object is known to be alive.
            std::lock_guard<std::mutex> lock(liveness().mutex);
            if (!liveness().live.count(this)) {
                ++liveness().strays;
                return;
            }
        }
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(std::move(call));
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> calls_;
    std::atomic<int> closeButtonClicks_{0};
};

}  // namespace ZELK::UI::Testing
