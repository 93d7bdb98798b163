#pragma once

// Observable values and their subscribers, the link between a screen and its
// view model.
//
// Thread-safety: attach, detach and setValue may run on any thread. A
// variable's mutex guards its value and its observer list; notifications go
// out over a snapshot taken under the mutex and are delivered after it is
// released, so a subscriber may set the variable again, or subscribe and
// unsubscribe, from inside its notice.

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace ZELK::Core {

class IObserver {
public:
    virtual void update() = 0;
    virtual ~IObserver() = default;
};

class ISubject {
public:
    virtual void attach(IObserver* observer) = 0;
    virtual void detach(IObserver* observer) = 0;
    virtual void notify() = 0;
    virtual ~ISubject() = default;
};

// A value that notifies its observers on every set, also when the value did
// not change. Made shared and passed around as std::shared_ptr.
template <typename T>
class ObservableVariable : public ISubject {
public:
    explicit ObservableVariable(T initial) : value(std::move(initial)) {}

    // Plain observers are not owned and must be detached before they die.
    void attach(IObserver* observer) override { attachEntry({observer, {}, false}); }
    // An observer held by shared_ptr: a notification keeps it alive while it
    // runs and skips it once it has expired.
    void attach(const std::shared_ptr<IObserver>& observer) { attachEntry({observer.get(), observer, true}); }

    // Removes the first entry for `observer`; does nothing when absent.
    void detach(IObserver* observer) override {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = std::find_if(observers_.begin(), observers_.end(),
                               [observer](const Entry& entry) { return entry.raw == observer; });
        if (it != observers_.end()) observers_.erase(it);
    }

    // Calls update() of every observer, in attachment order, on this thread.
    void notify() override {
        std::vector<Entry> snapshot;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            snapshot = observers_;
        }
        for (const Entry& entry : snapshot) {
            if (!entry.owned) {
                entry.raw->update();
                continue;
            }
            if (std::shared_ptr<IObserver> alive = entry.owner.lock()) alive->update();
        }
    }

    // Stores the value when it differs, then notifies in every case.
    void setValue(const T& newValue) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!(value == newValue)) value = newValue;
        }
        notify();
    }

    T getValue() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return value;
    }

    std::size_t observerCount() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return observers_.size();
    }

private:
    struct Entry {
        IObserver* raw;
        std::weak_ptr<IObserver> owner;
        bool owned;
    };

    void attachEntry(Entry entry) {
        std::lock_guard<std::mutex> lock(mutex_);
        observers_.push_back(std::move(entry));
    }

    mutable std::mutex mutex_;  // guards value and observers_
    T value;
    std::vector<Entry> observers_;
};

// The variable's current value, or T's default when a model handed out no
// variable (an empty pointer).
template <typename T>
T currentValueOf(const std::shared_ptr<ObservableVariable<T>>& variable) {
    return variable ? variable->getValue() : T{};
}

// Calls a function with the variable's value on each notification. Holds the
// variable weakly; releasing the subscriber detaches it. Made shared and kept
// by whoever subscribed.
template <typename T>
class ChangeVariableSubscriber : public IObserver, public std::enable_shared_from_this<ChangeVariableSubscriber<T>> {
public:
    using Function = std::function<void(const T&)>;

    // Attaches a new subscriber to the variable (when it still exists). The
    // function is not called now, only on later notifications.
    static std::shared_ptr<ChangeVariableSubscriber> create(std::weak_ptr<ObservableVariable<T>> variable,
                                                            Function function) {
        auto subscriber = std::shared_ptr<ChangeVariableSubscriber>(
            new ChangeVariableSubscriber(std::move(variable), std::move(function)));
        if (auto alive = subscriber->variable.lock()) alive->attach(std::shared_ptr<IObserver>(subscriber));
        return subscriber;
    }

    ~ChangeVariableSubscriber() override {
        if (auto alive = variable.lock()) alive->detach(this);
    }

    // Calls the function with the current value; nothing once the variable is
    // gone. An empty function throws std::bad_function_call.
    void update() override {
        auto alive = variable.lock();
        if (!alive) return;
        const T current = alive->getValue();
        callback(current);
    }

private:
    ChangeVariableSubscriber(std::weak_ptr<ObservableVariable<T>> observed, Function function)
        : callback(std::move(function)), variable(std::move(observed)) {}

    Function callback;
    std::weak_ptr<ObservableVariable<T>> variable;
};

}  // namespace ZELK::Core
