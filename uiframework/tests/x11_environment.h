#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

#include <string>

namespace ZELK::UI::Testing {

// A private X server for the whole test program: `Xvfb -displayfd` picks a
// free display, DISPLAY names it, and teardown kills its process group (and
// every group registered, such as a Chromium's), also after a failure.
class XvfbEnvironment : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;

    // The display name (":N"); empty when the server did not start.
    static std::string display();
    // A process group to kill at teardown.
    static void killAtTeardown(pid_t group);
};

}  // namespace ZELK::UI::Testing
