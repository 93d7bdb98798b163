/*
 * Exercises the dependency container, the event scheduler and the connection event publisher
 * through their public calls. The container tests check which registrations hand back one shared
 * instance and which build a new object per resolve. They also check that errors name the type,
 * and that clear() releases instances even when those instances hold the container. The scheduler
 * tests use Recorder, whose note() callbacks append a name under a mutex so waitFor() can block
 * until enough have run, to check run order, replacement, cancellation, an offset clock and
 * stop(). A last group checks that a scheduler whose last owner goes on its worker ends there,
 * confirmed by thread counts and gates from the test support.
 */
#include "remote_agent/di_container.h"
#include "remote_agent/event_scheduler.h"
#include "remote_agent/tests/support/socket_script.h"  // waitUntil
#include "remote_agent/tests/support/thread_probe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <vector>

namespace {

// Key type for registrations; Impl, Throws and HoldsContainer derive from it so they can be
// registered under it.
struct Base {
    virtual ~Base() = default;
};
struct Impl : Base {
    explicit Impl(int v = 0) : value(v) {}
    int value;
};
// Built from one Base and one Impl; the tests register it as a type, so each resolve builds a new
// User from the arguments given at registration.
struct User {
    User(std::shared_ptr<Base> a, std::shared_ptr<Impl> b) : base(std::move(a)), impl(std::move(b)) {}
    std::shared_ptr<Base> base;
    std::shared_ptr<Impl> impl;
};
// Its constructor throws logic_error, which errorOf does not catch, so the test sees the exception
// leave registerInstance.
struct Throws : Base {
    Throws() { throw std::logic_error("ctor"); }
};

// Returns the what() text of a runtime_error thrown by f, or an empty string when f returns
// normally; other exception types, such as logic_error, pass through to the caller.
std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

// One Impl with value 7 is made and answers under both Base and Impl, so the two pointers compare
// equal. The arguments to registerType<User> are resolved before the call, so every User later
// built shares that same Base even though each resolve returns a new User.
TEST(DIContainerTest, LifetimesOfTheThreeRegistrations) {
    zelk::DIContainer c;
    c.registerInstanceWithImplementation<Base, Impl>(7);
    c.registerType<User>(c.resolve<Base>(), c.resolve<Impl>());
    EXPECT_EQ(c.resolve<Base>(), c.resolve<Base>());
    EXPECT_EQ(static_cast<Base*>(c.resolve<Impl>().get()), c.resolve<Base>().get());
    auto u1 = c.resolve<User>();
    auto u2 = c.resolve<User>();
    EXPECT_NE(u1, u2);
    EXPECT_EQ(u1->base, u2->base);
    EXPECT_EQ(u1->impl->value, 7);
}

// A second registration for Base, by either call, throws runtime_error with the type name and
// keeps the first instance. A constructor that throws during registerInstance leaves nothing
// registered, so a later resolve of Throws reports it as not registered.
TEST(DIContainerTest, ErrorsNameTheTypeAndLeaveTheFirstRegistration) {
    zelk::DIContainer c;
    c.registerInstance<Base, Impl>(1);
    auto first = c.resolve<Base>();
    EXPECT_EQ(errorOf([&] { c.registerInstance<Base, Impl>(2); }), "Type already registered: (anonymous namespace)::Base");
    EXPECT_EQ(errorOf([&] { c.registerInstanceWithImplementation<Base, Impl>(); }),
              "Type already registered: (anonymous namespace)::Base");
    EXPECT_EQ(c.resolve<Base>(), first);
    EXPECT_EQ(errorOf([&] { c.resolve<User>(); }), "Type not registered: (anonymous namespace)::User");
    EXPECT_THROW((c.registerInstance<Throws, Throws>()), std::logic_error);
    EXPECT_EQ(errorOf([&] { c.resolve<Throws>(); }), "Type not registered: (anonymous namespace)::Throws");
}

// An instance that holds the container's owner, as the launch handler holds
// the delegate; its destructor resolves, as a network thread ending may.
struct HoldsContainer : Base {
    explicit HoldsContainer(std::shared_ptr<zelk::DIContainer> c) : container(std::move(c)) {}
    // Records the error text of a resolve made from inside the destructor, which runs during
    // clear(); Impl is never registered in that test, so a call that completes records the
    // not-registered text.
    ~HoldsContainer() override { resolvedAtEnd = errorOf([this] { container->resolve<Impl>(); }); }
    std::shared_ptr<zelk::DIContainer> container;
    // Static so the text outlives the destroyed instance and the test can read it afterwards.
    static inline std::string resolvedAtEnd;
};

// The instance holds a shared_ptr to its own container, a cycle. clear() must destroy the instance
// so the weak pointer expires; only then does resetting the test's pointer free the container.
TEST(DIContainerTest, ClearEndsInstancesThatHoldTheContainer) {
    auto c = std::make_shared<zelk::DIContainer>();
    c->registerInstance<Base, HoldsContainer>(c);
    std::weak_ptr<Base> held = c->resolve<Base>();
    std::weak_ptr<zelk::DIContainer> container = c;
    c->clear();
    EXPECT_TRUE(held.expired());
    EXPECT_EQ(HoldsContainer::resolvedAtEnd, "Type not registered: (anonymous namespace)::Impl");
    EXPECT_EQ(errorOf([&] { c->resolve<Base>(); }), "Type not registered: (anonymous namespace)::Base");
    c.reset();
    EXPECT_TRUE(container.expired());
}

// Records the order in which callbacks ran, and lets a test wait for them.
class Recorder {
public:
    // The callback captures this, so the Recorder must outlive every scheduled callback; each run
    // appends the name and wakes all waiters.
    std::function<void()> note(std::string name) {
        return [this, name] {
            std::lock_guard<std::mutex> lock(mutex_);
            ran_.push_back(name);
            changed_.notify_all();
        };
    }
    // Bounded wait for `count` callbacks.
    std::vector<std::string> waitFor(size_t count, std::chrono::seconds limit = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(mutex_);
        // wait_for with a predicate returns at the limit even if fewer callbacks ran, so a failing
        // test sees a short vector instead of hanging; a zero limit just takes a snapshot.
        changed_.wait_for(lock, limit, [&] { return ran_.size() >= count; });
        return ran_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> ran_;
};

// Current time in seconds from the launch date-time adapter; the scheduler's due times are given
// on this clock, as the 30-day offset of 2592000 seconds below shows.
std::int64_t wallNow() { return zelk::RemoteLaunchDateTimeAdapter().now(); }

// c at now-10 runs first as the earliest. a and b share now-5 and run in id order, a then b,
// although b was scheduled first. "later" is an hour out, so it stays and exists() still finds it,
// while entries that ran are gone.
TEST(EventSchedulerTest, DueEntriesRunOnceEarliestFirstThenByIdAndFutureOnesWait) {
    zelk::EventSchedulerAdapter scheduler;
    Recorder recorder;
    const std::int64_t now = wallNow();
    scheduler.schedule("b", now - 5, recorder.note("b"));
    scheduler.schedule("a", now - 5, recorder.note("a"));
    scheduler.schedule("c", now - 10, recorder.note("c"));
    scheduler.schedule("later", now + 3600, recorder.note("later"));
    scheduler.start();
    EXPECT_EQ(recorder.waitFor(3), (std::vector<std::string>{"c", "a", "b"}));
    EXPECT_FALSE(scheduler.exists("a"));
    EXPECT_TRUE(scheduler.exists("later"));
    // Moving the waited-for entry into the past wakes the worker at once.
    scheduler.reschedule("later", now - 1);
    EXPECT_EQ(recorder.waitFor(4).back(), "later");
    scheduler.stop();
}

// Scheduling "x" twice keeps one entry with the second callback, and rescheduling an unknown id
// adds nothing. The cancelled "gone" cannot run, so the first callback seen must be "new".
TEST(EventSchedulerTest, ScheduleReplacesCallbackRescheduleOfMissingAddsNothingCancelRemoves) {
    zelk::EventSchedulerAdapter scheduler;
    Recorder recorder;
    const std::int64_t now = wallNow();
    scheduler.schedule("x", now + 3600, recorder.note("old"));
    scheduler.schedule("x", now + 3600, recorder.note("new"));
    scheduler.reschedule("missing", now);
    EXPECT_FALSE(scheduler.exists("missing"));
    scheduler.schedule("gone", now + 3600, recorder.note("gone"));
    scheduler.cancel("gone");
    scheduler.start();
    scheduler.reschedule("x", now - 1);
    EXPECT_EQ(recorder.waitFor(1), std::vector<std::string>{"new"});
    scheduler.stop();
}

TEST(EventSchedulerTest, OffsetClockRunsEntriesThatItsNowHasReached) {
    // The clock stands 30 days ahead: an entry due in 30 days is due now.
    zelk::EventSchedulerAdapter scheduler(std::chrono::hours(24 * 30));
    Recorder recorder;
    // The clock runs 24*30 hours = 2592000 s ahead, so "s", one second short of that, is already
    // due, while "t" lies an hour past the offset clock's now and stays.
    scheduler.schedule("s", wallNow() + 2592000 - 1, recorder.note("s"));
    scheduler.schedule("t", wallNow() + 2592000 + 3600, recorder.note("t"));
    scheduler.start();
    EXPECT_EQ(recorder.waitFor(1), std::vector<std::string>{"s"});
    EXPECT_TRUE(scheduler.exists("t"));
}

TEST(EventSchedulerTest, StopEndsAWaitAtOnceAndACallbackMayUseTheScheduler) {
    zelk::EventSchedulerAdapter scheduler;
    Recorder recorder;
    const std::int64_t now = wallNow();
    // Runs on the worker and calls cancel and schedule on the same scheduler. "other" is cancelled
    // before its due second, and "next" is an hour out, so only "self" runs before stop.
    scheduler.schedule("self", now, [&] {
        scheduler.cancel("other");
        scheduler.schedule("next", wallNow() + 3600, recorder.note("next"));
        recorder.note("self")();
    });
    scheduler.schedule("other", now + 1, recorder.note("other"));
    scheduler.start();
    EXPECT_EQ(recorder.waitFor(1), std::vector<std::string>{"self"});
    const auto before = std::chrono::steady_clock::now();
    scheduler.stop();
    // stop() must cut short the worker's hour-long wait for "next"; 30 seconds is a wide bound for
    // "at once".
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(30));
    EXPECT_TRUE(scheduler.exists("next"));
    // Still one entry: nothing ran after stop, and "next" stays scheduled but unrun.
    EXPECT_EQ(recorder.waitFor(1).size(), 1u);
}

// The scheduler's last owner goes on its own worker, from inside a callback
// or with the callback's end, as when the owner lets go while a use case
// holding the scheduler runs; the worker then ends and runs nothing more.
TEST(EventSchedulerTest, ASchedulerWhoseLastOwnerGoesOnItsWorkerEndsThereAndRunsNothingMore) {
    struct Case {
        const char* name;
        bool callbackHoldsTheScheduler;  // else the callback lets go of the last owner itself
    };
    // In the first case the callback resets the test's own pointer from the worker. In the second
    // the callback keeps a copy, and the test drops its pointer while the callback waits at the
    // gate, so the captured copy is the last owner when the callback ends.
    const Case cases[] = {{"let go by its callback", false}, {"held by its callback", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Baseline taken before the scheduler exists, so returning to it shows the worker thread
        // has ended.
        const size_t threadsBefore = ZELK::RemoteAgentTest::threadCount();
        auto owner = std::make_shared<zelk::EventSchedulerAdapter>();
        std::weak_ptr<zelk::EventSchedulerAdapter> watched = owner;
        ZELK::RemoteAgentTest::Gate gate;
        Recorder recorder;
        const std::int64_t now = wallNow();
        if (c.callbackHoldsTheScheduler) {
            owner->schedule("a", now, [held = owner, &gate, note = recorder.note("a")] {
                note();
                gate.pass();
            });
        } else {
            owner->schedule("a", now, [&owner, note = recorder.note("a")] {
                owner.reset();
                note();  // after: the test reads `owner` again only once it saw this
            });
        }
        // Due at the same second as "a", but it must never run once the scheduler is gone, which
        // the zero-second wait at the end checks.
        owner->schedule("b", now, recorder.note("b"));
        owner->start();
        if (c.callbackHoldsTheScheduler) {
            // The callback halts at gate.pass(); releasing owner while it waits leaves the
            // lambda's copy as the only owner, and open() lets the callback finish.
            const bool arrived = gate.waitForArrival();
            owner.reset();
            gate.open();
            ASSERT_TRUE(arrived);
        }
        EXPECT_EQ(recorder.waitFor(1), std::vector<std::string>{"a"});
        // An expired weak pointer shows the scheduler was destroyed; the thread count back at the
        // baseline shows its worker ended.
        EXPECT_TRUE(ZELK::RemoteAgentTest::waitUntil([&] { return watched.expired(); }));
        EXPECT_TRUE(ZELK::RemoteAgentTest::waitUntil(
            [&] { return ZELK::RemoteAgentTest::threadCount() == threadsBefore; }))
            << ZELK::RemoteAgentTest::threadCount() << " threads";
        EXPECT_EQ(recorder.waitFor(2, std::chrono::seconds(0)), std::vector<std::string>{"a"});
    }
}

// Listeners are kept per event type and called in the order they were added, only for that type.
// Ids count across all types: the third add, after one for type 1, returns first + 2. Publishing
// type 2, which has no listeners, calls nothing.
TEST(ConnectionEventPublisherTest, CallsListenersOfTheTypeInOrderAndRefusesEmptyOnes) {
    zelk::ConnectionEventPublisherAdapter publisher;
    std::vector<std::string> calls;
    const size_t first = publisher.addListener(0, [&](const std::string& id) { calls.push_back("A" + id); });
    publisher.addListener(1, [&](const std::string& id) { calls.push_back("B" + id); });
    const size_t third = publisher.addListener(0, [&](const std::string& id) { calls.push_back("C" + id); });
    EXPECT_EQ(third, first + 2);
    // The inner catch checks the message and rethrows, so EXPECT_THROW still sees
    // invalid_argument.
    EXPECT_THROW(
        try { publisher.addListener(0, nullptr); } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "Listener cannot be null");
            throw;
        },
        std::invalid_argument);
    publisher.publish(0, "42");
    publisher.publish(2, "x");
    EXPECT_EQ(calls, (std::vector<std::string>{"A42", "C42"}));
}

}  // namespace
