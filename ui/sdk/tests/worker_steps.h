#pragma once

// Hand-driven steps for the screens' StepWorkers, and a last owner that lets
// go of a screen on a worker's thread.

#include "ui/observable.h"
#include "ui/sdk/step_worker.h"
#include "ui/sdk/tests/sdk_test_support.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ZELK::UI::SdkTest {

// Worker steps that end only when the test releases them (or a stop comes).
class HandSteps : public IStepWaiter {
public:
    bool waitStep(std::unique_lock<std::mutex>& lock, std::condition_variable& condition,
                  std::chrono::milliseconds duration, const std::function<bool()>& stopped) override {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            waits_.push_back(duration);
        }
        while (!stopped()) {
            {
                std::lock_guard<std::mutex> guard(mutex_);
                if (releases_ > 0) {
                    --releases_;
                    return false;
                }
            }
            condition.wait_for(lock, std::chrono::milliseconds(1));
        }
        return true;
    }
    // Lets the `count`-th wait end once it has begun.
    bool release(std::size_t count) {
        const bool begun = eventually([&] { return waits().size() >= count; });
        std::lock_guard<std::mutex> guard(mutex_);
        ++releases_;
        return begun;
    }
    std::vector<std::chrono::milliseconds> waits() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return waits_;
    }

private:
    mutable std::mutex mutex_;  // guards waits_ and releases_
    std::vector<std::chrono::milliseconds> waits_;
    int releases_ = 0;
};

// Holds a screen until `variable` is first set on a thread other than the
// one that made the holder, and lets go of it there: when the test holds no
// other reference, the screen is destroyed on that thread.
template <typename View, typename T>
class LastOwnerOnNotice {
public:
    LastOwnerOnNotice(std::shared_ptr<View> view, const std::shared_ptr<Core::ObservableVariable<T>>& variable)
        : held_(std::move(view)), maker_(std::this_thread::get_id()) {
        subscriber_ = Core::ChangeVariableSubscriber<T>::create(variable, [this](const T&) {
            std::shared_ptr<View> last;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (!held_ || std::this_thread::get_id() == maker_) return;
                last = std::move(held_);
            }
            last.reset();
            droppedOnWorker_ = true;
        });
    }
    bool droppedOnWorker() const { return droppedOnWorker_; }

private:
    std::mutex mutex_;  // guards held_
    std::shared_ptr<View> held_;
    std::thread::id maker_;
    std::atomic<bool> droppedOnWorker_{false};
    std::shared_ptr<Core::ChangeVariableSubscriber<T>> subscriber_;
};

}  // namespace ZELK::UI::SdkTest
