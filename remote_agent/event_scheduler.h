#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace zelk {

// Wall-clock time in whole seconds since 1970-01-01 UTC.
class RemoteLaunchDateTime {
public:
    virtual ~RemoteLaunchDateTime() = default;
    virtual std::int64_t now() = 0;
};

class RemoteLaunchDateTimeAdapter : public RemoteLaunchDateTime {
public:
    std::int64_t now() override;
};

// One pending callback per id, each due at a wall-clock second.
class EventScheduler {
public:
    virtual ~EventScheduler() = default;
    // Adds the entry, or replaces its due time and callback.
    virtual void schedule(std::string id, std::int64_t dueTime, std::function<void()> callback) = 0;
    // Moves an existing entry; nothing for an unknown id.
    virtual void reschedule(std::string id, std::int64_t dueTime) = 0;
    virtual void cancel(std::string id) = 0;
    virtual bool exists(std::string id) = 0;
};

// Runs each due callback once, on its own worker thread, outside its lock, so
// a callback may use the scheduler. Entries due in the same second run in id
// order; entries already due when added run at once. Callbacks must not
// throw. Entries left at stop() never run. Any thread; start() and stop() are
// called once each by the owner (a second start is ignored; stop from the
// worker itself only clears the running flag). The scheduler may end on its
// worker (a callback held its last owner): the worker then ends by itself.
class EventSchedulerAdapter : public EventScheduler {
public:
    // Over the system's wall clock, moved by `offset` (tests).
    explicit EventSchedulerAdapter(std::chrono::seconds offset = std::chrono::seconds(0));
    ~EventSchedulerAdapter() override;

    void schedule(std::string id, std::int64_t dueTime, std::function<void()> callback) override;
    void reschedule(std::string id, std::int64_t dueTime) override;
    void cancel(std::string id) override;
    bool exists(std::string id) override;

    void start();
    void stop();

private:
    struct Entry {
        std::int64_t dueTime = 0;
        std::function<void()> callback;
    };
    // What the worker uses; shared with it, as it may outlive the scheduler.
    struct State {
        explicit State(std::chrono::seconds offset) : offset(offset) {}
        const std::chrono::seconds offset;
        std::map<std::string, Entry> entries;  // guarded by mutex
        std::mutex mutex;
        std::condition_variable wakeUp;
        bool running = false;  // guarded by mutex
    };

    static void run(State& state);

    const std::shared_ptr<State> state_;
    std::thread worker_;
};

// Listeners by event type. Connection event 0 is the expiry of a session; its
// argument is the session id.
class ConnectionEventPublisher {
public:
    virtual ~ConnectionEventPublisher() = default;
    virtual void publish(int eventType, const std::string& sessionId) = 0;
};

// Calls the listeners of the published type in the order they were added, on
// the publishing thread, while holding its (non-recursive) mutex: a listener
// must not publish or add listeners on the same publisher. Any thread.
class ConnectionEventPublisherAdapter : public ConnectionEventPublisher {
public:
    static constexpr int kSessionExpired = 0;

    void publish(int eventType, const std::string& sessionId) override;
    // Throws std::invalid_argument "Listener cannot be null" for an empty one.
    std::size_t addListener(int eventType, std::function<void(const std::string&)> listener);

private:
    struct Listener {
        int eventType = 0;
        std::function<void(const std::string&)> callback;
    };

    std::map<std::size_t, Listener> listeners_;  // guarded by mutex_
    std::mutex mutex_;
};

}  // namespace zelk
