#pragma once

#include <atomic>
#include <memory>

#include "core/singleton.h"

namespace ZELK::Core {
class ThreadPool;
}

namespace ZELK::ZQT {

// The SDK's activity module: the UI manager marks it active while views are
// open. It owns an idle one-worker pool and an activity state that nothing in
// the launcher creates, so the marks change nothing there.
// activate and deactivate may run on any thread.
class ZelkZQT : public Core::Singleton<ZelkZQT> {
public:
    struct ActivityState {
        std::atomic<unsigned char> active{0};
    };

    ~ZelkZQT() override;

    void activate();
    void deactivate();

    // The activity state, or null while none exists.
    std::shared_ptr<ActivityState> state() const { return std::atomic_load(&state_); }
    // Gives the module an activity state (SDK hosts that track activity).
    void setState(std::shared_ptr<ActivityState> state) { std::atomic_store(&state_, std::move(state)); }

private:
    friend class Core::Singleton<ZelkZQT>;
    ZelkZQT();

    std::atomic<bool> alive_{true};
    std::shared_ptr<Core::ThreadPool> pool_;
    std::shared_ptr<ActivityState> state_;
};

}  // namespace ZELK::ZQT
