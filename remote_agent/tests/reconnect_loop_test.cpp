#include "remote_agent/reconnect_loop.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>

namespace {

// Attempts succeed from attempt number `succeedAt` on; waits are queued and
// run by the test, standing for the loop's timed events.
struct Rig {
    int attempts = 0;
    int succeedAt = 1000;
    std::deque<std::function<void()>> waits;
    zelk::ReconnectLoop loop{[this] { return ++attempts >= succeedAt; },
                             [this](std::function<void()> next) { waits.push_back(std::move(next)); }};

    void runWaits() {
        while (!waits.empty()) {
            auto next = std::move(waits.front());
            waits.pop_front();
            next();
        }
    }
};

TEST(ReconnectLoopTest, StopsAtTheFirstSuccessWithoutWaiting) {
    Rig rig;
    rig.succeedAt = 1;
    rig.loop.request();
    EXPECT_EQ(rig.attempts, 1);
    EXPECT_TRUE(rig.waits.empty());
    EXPECT_FALSE(rig.loop.isRunning());
}

TEST(ReconnectLoopTest, GivesUpAfterThreeAttemptsEachFollowedByAWait) {
    Rig rig;
    rig.loop.request();
    EXPECT_EQ(rig.attempts, 1);
    EXPECT_TRUE(rig.loop.isRunning());  // the loop is free between attempts
    size_t waits = 0;
    while (!rig.waits.empty()) {
        ++waits;
        auto next = std::move(rig.waits.front());
        rig.waits.pop_front();
        next();
    }
    EXPECT_EQ(rig.attempts, 3);
    EXPECT_EQ(waits, 3u);
    EXPECT_FALSE(rig.loop.isRunning());
}

TEST(ReconnectLoopTest, ARequestDuringARoundRunsItsOwnRoundAfterwards) {
    Rig rig;
    rig.succeedAt = 2;
    rig.loop.request();
    rig.loop.request();
    EXPECT_EQ(rig.attempts, 1);
    rig.runWaits();
    EXPECT_EQ(rig.attempts, 3);  // round one: fail, succeed; round two: succeed at once
    EXPECT_FALSE(rig.loop.isRunning());
}

}  // namespace
