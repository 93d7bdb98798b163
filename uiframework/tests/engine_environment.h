#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

namespace ZELK::UI::Testing {

// One engine for the whole test program: started before the first case,
// stopped after the last, and Chromium's process group killed in any case.
class EngineEnvironment : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;

    static pid_t chromiumGroup();
};

}  // namespace ZELK::UI::Testing
