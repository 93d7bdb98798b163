/*
 * Tests ParentWatchdog's ending rule using a scripted probe, a pause callback that records each
 * pause, and an end callback that is counted. Each step uses one probe answer and records one
 * pause. The third miss in total ends the process, and present answers do not lower the count.
 * When an end fails, three more misses are needed before the next end. The last test runs the real
 * probe against live process ids.
 */
#include "webview_subprocess/parent_watchdog.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <deque>
#include <vector>

namespace ZELK::WebviewSubprocess {
namespace {

// A watchdog over a scripted parent and a recorded clock.
struct Harness {
    std::deque<bool> presence;  // answers of the probe, in order
    // Every pause the watchdog requests; the cases expect one per step.
    std::vector<std::chrono::milliseconds> pauses;
    int ends = 0;
    // The value the end callback returns; false makes the end fail.
    bool endSucceeds = true;

    // The three callbacks capture this harness, so the harness must outlive the watchdog. The
    // probe pops one scripted answer per call, so it must not be called once the deque is empty.
    ParentWatchdog make() {
        return ParentWatchdog(
            [this] {
                const bool present = presence.front();
                presence.pop_front();
                return present;
            },
            [this](std::chrono::milliseconds pause) { pauses.push_back(pause); },
            [this] {
                ++ends;
                return endSucceeds;
            });
    }
};

TEST(ParentWatchdogTest, ThirdMissEndsTheProcessAndPresentChecksDoNotReset) {
    struct Case {
        const char* name;
        std::deque<bool> presence;
        int endingStep;  // 0-based step that ends the process; -1: none
    };
    const Case cases[] = {
        {"parent alive", {true, true, true, true, true}, -1},
        {"parent gone", {false, false, false}, 2},
        {"misses never reset", {false, true, false, true, true, false}, 5},
        {"two misses only", {false, true, false, true}, -1},
    };
    for (const Case& c : cases) {
        Harness h;
        h.presence = c.presence;
        ParentWatchdog watchdog = h.make();
        int ended = -1;
        // Each step takes exactly one answer, so the loop stops when the script runs out.
        for (int step = 0; !h.presence.empty(); ++step) {
            // Keeps only the first ending step. In "misses never reset" the misses fall on steps
            // 0, 2 and 5, so 5 is recorded.
            if (watchdog.step() && ended < 0) ended = step;
        }
        EXPECT_EQ(ended, c.endingStep) << c.name;
        EXPECT_EQ(h.ends, c.endingStep < 0 ? 0 : 1) << c.name;
        // Every check is followed by a one-second pause.
        EXPECT_EQ(h.pauses.size(), c.presence.size()) << c.name;
        for (auto pause : h.pauses) EXPECT_EQ(pause, std::chrono::milliseconds(1000)) << c.name;
    }
}

TEST(ParentWatchdogTest, AFailedEndNeedsThreeFurtherMisses) {
    Harness h;
    h.endSucceeds = false;
    h.presence = {false, false, false, false, false, false};
    ParentWatchdog watchdog = h.make();
    std::vector<bool> ended;
    while (!h.presence.empty()) ended.push_back(watchdog.step());
    // Steps 0 to 2 miss and call the failing end, and step 2 reports true. Steps 3 and 4 start a
    // fresh count, and step 5 ends again, so ends is 2.
    EXPECT_EQ(ended, (std::vector<bool>{false, false, true, false, false, true}));
    EXPECT_EQ(h.ends, 2);
}

TEST(ParentWatchdogTest, ProbeSeesOnlyAMissingProcessAsGone) {
    EXPECT_TRUE(ParentWatchdog::probeFor(::getpid())());
    // Process 1 exists, so it counts as present.
    EXPECT_TRUE(ParentWatchdog::probeFor(1)()) << "no parent to watch";
    // The highest possible id is never in use.
    EXPECT_FALSE(ParentWatchdog::probeFor(4194304)());
}

}  // namespace
}  // namespace ZELK::WebviewSubprocess
