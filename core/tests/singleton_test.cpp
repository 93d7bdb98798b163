#include "core/singleton.h"

#include <atomic>
#include <barrier>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testsupport/isolated_env.h"

namespace ZELK::Core {
namespace {

std::atomic<int> slowConstructions{0};

class Slow : public Singleton<Slow> {
public:
    int value = 0;

private:
    friend class Singleton<Slow>;
    Slow() {
        ++slowConstructions;
        std::this_thread::yield();
        value = 7;
    }
};

TEST(SingletonTest, ConcurrentFirstCallersShareOneFinishedInstance) {
    constexpr int kThreads = 16;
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

std::filesystem::path exitMarker;

class NoticesExit : public Singleton<NoticesExit> {
public:
    ~NoticesExit() override { TestSupport::writeFile(exitMarker, "deleted"); }
};

TEST(SingletonTest, InstanceIsDeletedAtExit) {
    TestSupport::TempDir dir;
    exitMarker = dir / "marker";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        NoticesExit::getInstance();
        std::exit(0);  // runs static destructors
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(std::filesystem::exists(exitMarker));
}

}  // namespace
}  // namespace ZELK::Core
