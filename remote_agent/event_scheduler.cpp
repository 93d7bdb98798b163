#include "remote_agent/event_scheduler.h"

#include "core/thread_join.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace zelk {
namespace {

// One wait never lasts longer than this; a far due time takes several.
constexpr std::chrono::hours kLongestWait{24};

// Listener ids come from one counter for the whole process.
std::size_t nextListenerId = 0;  // guarded by listenerIdMutex
std::mutex listenerIdMutex;      // guards nextListenerId across publishers

}  // namespace

std::int64_t RemoteLaunchDateTimeAdapter::now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

EventSchedulerAdapter::EventSchedulerAdapter(std::chrono::seconds offset) : state_(std::make_shared<State>(offset)) {}

EventSchedulerAdapter::~EventSchedulerAdapter() {
    stop();
    ZELK::Core::joinUnlessSelf(worker_);  // still running only when this is the worker
}

void EventSchedulerAdapter::schedule(std::string id, std::int64_t dueTime, std::function<void()> callback) {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->entries[std::move(id)] = Entry{dueTime, std::move(callback)};
    }
    state_->wakeUp.notify_one();
}

void EventSchedulerAdapter::reschedule(std::string id, std::int64_t dueTime) {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        auto it = state_->entries.find(id);
        if (it == state_->entries.end()) return;
        it->second.dueTime = dueTime;
    }
    state_->wakeUp.notify_one();
}

void EventSchedulerAdapter::cancel(std::string id) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->entries.erase(id);  // the worker finds out at its next pass
}

bool EventSchedulerAdapter::exists(std::string id) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->entries.count(id) != 0;
}

void EventSchedulerAdapter::start() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->running || worker_.joinable()) return;
    state_->running = true;
    worker_ = std::thread([state = state_] { run(*state); });
}

void EventSchedulerAdapter::stop() {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->running = false;
    }
    state_->wakeUp.notify_all();
    // From a callback on the worker itself the flag alone ends the loop.
    if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
}

void EventSchedulerAdapter::run(State& state) {
    using std::chrono::system_clock;
    std::unique_lock<std::mutex> lock(state.mutex);
    while (state.running) {
        if (state.entries.empty()) {
            state.wakeUp.wait(lock, [&state] { return !state.running || !state.entries.empty(); });
            continue;
        }
        auto next = std::min_element(state.entries.begin(), state.entries.end(), [](const auto& a, const auto& b) {
            return a.second.dueTime < b.second.dueTime;  // ties keep the map's id order
        });
        const system_clock::time_point wallNow = system_clock::now();
        const std::int64_t nowSeconds =
            std::chrono::duration_cast<std::chrono::seconds>(wallNow.time_since_epoch() + state.offset).count();
        if (nowSeconds < next->second.dueTime) {
            // The start of the due second on the wall clock, at most a day ahead.
            const system_clock::time_point due =
                system_clock::time_point(std::chrono::seconds(next->second.dueTime) - state.offset);
            state.wakeUp.wait_until(lock, std::min<system_clock::time_point>(due, wallNow + kLongestWait));
            continue;  // whatever changed meanwhile is seen by the next pass
        }
        std::function<void()> callback = std::move(next->second.callback);
        state.entries.erase(next);
        lock.unlock();
        if (callback) callback();
        // Before the lock is taken again: what the callback holds may be the
        // scheduler's last owner, whose end takes the lock.
        callback = nullptr;
        lock.lock();
    }
}

void ConnectionEventPublisherAdapter::publish(int eventType, const std::string& sessionId) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [id, listener] : listeners_) {
        if (listener.eventType == eventType) listener.callback(sessionId);
    }
}

std::size_t ConnectionEventPublisherAdapter::addListener(int eventType,
                                                        std::function<void(const std::string&)> listener) {
    if (!listener) throw std::invalid_argument("Listener cannot be null");
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t id = 0;
    {
        std::lock_guard<std::mutex> idLock(listenerIdMutex);
        id = nextListenerId++;
    }
    listeners_.emplace(id, Listener{eventType, std::move(listener)});
    return id;
}

}  // namespace zelk
