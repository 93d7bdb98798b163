#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

#include <vector>

namespace ZELK::UI::Testing {

// The processes of a process group that still run (zombies left out).
std::vector<pid_t> livingGroupMembers(pid_t group);

// One engine for the whole test program: started before the first case,
// stopped after the last, and Chromium's process group killed in any case.
class EngineEnvironment : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;

    static pid_t chromiumGroup();
};

}  // namespace ZELK::UI::Testing
