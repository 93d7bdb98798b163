/*
 * Tests the Singleton template. Sixteen threads released together by a barrier must share one
 * fully built instance. A constructor that throws leaves no instance, so the next call tries
 * again. The exit check runs ExitProbe in a child process, whose destructor writes a marker file
 * that the parent then reads.
 */
#include "core/singleton.h"

#include <atomic>
#include <barrier>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/tests/child_probe.h"
#include "testsupport/isolated_env.h"

namespace ZELK::Core {
namespace {

// Counts constructor runs across all threads; it must end at 1.
std::atomic<int> slowConstructions{0};

class Slow : public Singleton<Slow> {
public:
    int value = 0;

private:
    friend class Singleton<Slow>;
    Slow() {
        ++slowConstructions;
        // The yield widens the gap between counting and setting value, so a caller handed the
        // instance too early would read 0.
        std::this_thread::yield();
        value = 7;
    }
};

TEST(SingletonTest, ConcurrentFirstCallersShareOneFinishedInstance) {
    constexpr int kThreads = 16;
    // Every thread waits here so their first getInstance calls overlap.
    std::barrier start(kThreads);
    std::vector<Slow*> seen(kThreads, nullptr);
    std::vector<int> values(kThreads, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            Slow& s = Slow::getInstance();
            seen[i] = &s;
            values[i] = s.value;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(slowConstructions.load(), 1);
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(seen[i], seen[0]);
        EXPECT_EQ(values[i], 7);  // nobody saw a half-built instance
    }
}

std::atomic<int> flakyAttempts{0};

class Flaky : public Singleton<Flaky> {
public:
    int attempt;

private:
    friend class Singleton<Flaky>;
    // Attempts 1 and 2 throw and the third succeeds. flakyAttempts is global, so the expected
    // counts hold only for the first run of the test in a process.
    Flaky() : attempt(++flakyAttempts) {
        if (attempt < 3) throw std::runtime_error("not yet");
    }
};

TEST(SingletonTest, ThrowingConstructorLeavesNoInstanceAndRetries) {
    EXPECT_THROW(Flaky::getInstance(), std::runtime_error);
    EXPECT_THROW(Flaky::getInstance(), std::runtime_error);
    Flaky& made = Flaky::getInstance();
    EXPECT_EQ(made.attempt, 3);
    EXPECT_EQ(&Flaky::getInstance(), &made);
    EXPECT_EQ(flakyAttempts.load(), 3);
}

class NoticesExit : public Singleton<NoticesExit> {
public:
    // Runs at exit in the child, writing to the path the parent put in the environment.
    ~NoticesExit() override { TestSupport::writeFile(std::getenv("ZELK_TEST_EXIT_MARKER"), "deleted"); }
};

// Runs only as the child of InstanceIsDeletedAtExit.
TEST(SingletonTest, ExitProbe) {
    // Without the variable, as in a normal run, the probe does nothing.
    if (std::getenv("ZELK_TEST_EXIT_MARKER") != nullptr) NoticesExit::getInstance();
}

TEST(SingletonTest, InstanceIsDeletedAtExit) {
    TestSupport::TempDir dir;
    const std::filesystem::path marker = dir / "marker";
    // The child runs only ExitProbe, with the marker path in its environment; the file reads
    // "deleted" only if the destructor ran at exit.
    ASSERT_TRUE(TestProbe::runTestInChild("SingletonTest.ExitProbe", {"ZELK_TEST_EXIT_MARKER=" + marker.string()}));
    EXPECT_EQ(TestSupport::readFile(marker), "deleted");
}

}  // namespace
}  // namespace ZELK::Core
