/*
 * Tests the drag band: mulDiv's rounding and overflow rules, the band height, which matches
 * mulDiv(70, dpi, 96), and the hit test over the top of a window. It checks how an installed
 * WindowDragBand turns mouse hook notifications into window moves until the button is released or
 * the band object is destroyed. It also tests WindowTimer, which posts a timer message carrying
 * its id. runLoop runs the thread's loop with a time limit, so a missing message fails the test
 * instead of hanging it.
 */
#include "platform/window_drag_band.h"
#include "platform/window_input.h"
#include "platform/window_timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace ZELK::PlatformTest {
namespace {

using namespace Platform;
using namespace std::chrono_literals;
namespace Msg = WindowMessageId;

TEST(MulDiv, RoundsHalfAwayFromZeroAndRefusesWhatDoesNotFit) {
    struct Case {
        int number, numerator, denominator, expected;
    };
    // Worked cases: 70*120/96 is 87.5 and rounds to 88, with sign kept; 5*3/2 is 7.5 and rounds to
    // 8; 7/3 truncates to 2. A zero denominator gives -1, and so does INT_MAX*2/1, which does not
    // fit. INT_MAX*2/2 fits, so the product is formed in a wider type before dividing.
    for (const Case& c : {Case{70, 96, 96, 70}, Case{70, 120, 96, 88}, Case{-70, 120, 96, -88},
                          Case{70, -120, 96, -88}, Case{5, 3, 2, 8}, Case{-5, 3, 2, -8}, Case{7, 1, 3, 2},
                          Case{1, 1, 0, -1}, Case{INT_MAX, 2, 1, -1}, Case{INT_MAX, 2, 2, INT_MAX}}) {
        EXPECT_EQ(mulDiv(c.number, c.numerator, c.denominator), c.expected)
            << c.number << " * " << c.numerator << " / " << c.denominator;
    }
}

TEST(DragBand, HeightFollowsTheVerticalDpi) {
    // At 72 DPI the height is 70*72/96 = 52.5, which rounds half away from zero to 53.
    for (auto [dpi, height] : std::vector<std::pair<int, int>>{{96, 70}, {120, 88}, {144, 105}, {192, 140}, {72, 53}}) {
        EXPECT_EQ(dragBandHeight(dpi), height) << dpi;
    }
}

TEST(DragBand, BothBoundsAreInclusiveOverTheWholeWidth) {
    // With x 100, y 200 and width 300, x runs from 100 to 400 inclusive and y from 200 to 200 plus
    // the band height. At 96 DPI that is 270; at 120, 288; at 192, 340; at 72, 253.
    const WindowRect rect{100, 200, 300, 150};
    struct Case {
        int dpi, x, y;
        bool inside;
    };
    for (const Case& c : {Case{96, 100, 200, true}, Case{96, 400, 270, true}, Case{96, 250, 271, false},
                          Case{96, 401, 230, false}, Case{96, 99, 230, false}, Case{96, 250, 199, false},
                          Case{120, 250, 288, true}, Case{120, 250, 289, false}, Case{192, 250, 340, true},
                          Case{192, 250, 341, false}, Case{72, 250, 253, true}, Case{72, 250, 254, false}}) {
        EXPECT_EQ(isInDragBand(rect, c.x, c.y, c.dpi), c.inside) << c.dpi << " dpi at " << c.x << "," << c.y;
    }
}

// The hook as the X event thread feeds it, on a headless window (96 DPI).
TEST(DragBand, APressInTheBandDragsTheWindowUntilTheRelease) {
    struct Case {
        const char* what;
        int pressX, pressY;
        WindowRect afterMove;
    };
    const WindowRect start{100, 200, 300, 150};
    // The move to 400,500 shifts the rect by the distance from the press. From 150,210 that is
    // 250,290, giving 350,490; from 150,270 it is 250,230, giving 350,430. A press outside the
    // band leaves the rect at start.
    for (const Case& c : {Case{"in the band", 150, 210, {350, 490, 300, 150}},
                          Case{"on the band's last row", 150, 270, {350, 430, 300, 150}},
                          Case{"below the band", 150, 271, start},
                          Case{"beside the window", 90, 210, start}}) {
        auto window = Window::create(nullptr);
        window->setRect(start);
        // The band's hook lives as long as this object, so band.reset() below removes it.
        std::unique_ptr<WindowDragBand> band = WindowDragBand::install(window->handle());
        MouseHooks::instance().notify(Msg::kLButtonDown, c.pressX, c.pressY);
        MouseHooks::instance().notify(Msg::kMouseMove, 400, 500);
        EXPECT_EQ(window->rect(), c.afterMove) << c.what;
        MouseHooks::instance().notify(Msg::kLButtonUp, 400, 500);
        MouseHooks::instance().notify(Msg::kMouseMove, 600, 600);
        // After the release, the move to 600,600 must not shift the window.
        EXPECT_EQ(window->rect(), c.afterMove) << c.what << ": the release ended the drag";
        band.reset();
        MouseHooks::instance().notify(Msg::kLButtonDown, 150, 210);
        MouseHooks::instance().notify(Msg::kMouseMove, 700, 700);
        EXPECT_EQ(window->rect(), c.afterMove) << c.what << ": removed with its owner";
    }
}

// Runs the calling thread's loop until a procedure quits it or `limit`
// passed. The time-out's quit runs as a task of this run only, so it never
// ends a later run.
void runLoop(std::chrono::milliseconds limit) {
    static int generation = 0;  // the loop's thread only
    // generation is read by the quit task on the loop thread, and mine is the value for this call.
    const int mine = ++generation;
    MessageLoop& loop = MessageLoop::current();
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;  // guarded by mutex
    std::thread guard([&] {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate makes wait_for return true only when done was set, so the guard posts
        // nothing when the run ended in time.
        if (ended.wait_for(lock, limit, [&] { return done; })) return;
        loop.postTask([&loop, mine] {
            if (generation == mine) loop.quit();
        });
    });
    loop.run();
    // Bumping after run makes a quit task that the guard posted late find generation != mine and
    // do nothing.
    ++generation;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // done is set under the mutex before notifying, so the guard either sees it or is woken,
        // and join does not wait out the whole limit.
        done = true;
    }
    ended.notify_all();
    guard.join();
}

TEST(WindowTimer, PostsOneTimerMessagePerSetAndNoneOnceKilled) {
    std::vector<std::uint64_t> seen;
    size_t wanted = 1;
    MessageLoop& loop = MessageLoop::current();
    auto window = Window::create([&](const WindowMessage& m) {
        if (m.id != Msg::kTimer) return;
        seen.push_back(m.wParam);
        if (seen.size() >= wanted) loop.quit();
    });
    {
        // The timer is scoped inside the window's lifetime, and its id 7 comes back in wParam.
        WindowTimer timer(window->handle(), 7);
        timer.set(20ms);
        runLoop(5000ms);
        EXPECT_EQ(seen, (std::vector<std::uint64_t>{7}));

        seen.clear();
        timer.set(10s);
        // With wanted at 1 the loop quits on the first message, so one message within 5 s shows
        // that the 10 ms setting took effect over the 10 s one.
        timer.set(10ms);  // replaces the pending one
        runLoop(5000ms);
        EXPECT_EQ(seen, (std::vector<std::uint64_t>{7}));

        seen.clear();
        // A wanted of 2 keeps one stray message from quitting early, so the loop runs its whole
        // 200 ms and must see nothing.
        wanted = 2;
        timer.set(10ms);
        timer.kill();
        runLoop(200ms);
        EXPECT_TRUE(seen.empty()) << "a killed timer posts nothing";
    }
}

}  // namespace
}  // namespace ZELK::PlatformTest
