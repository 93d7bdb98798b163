#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "testsupport/isolated_env.h"

namespace ZELK::RemoteAgentTest {

// A launcher folder holding a stand-in scheme helper (the recording program
// zelk_test_updater under the helper's name), optionally named as the
// installed launcher's folder.
class HelperStandIn {
public:
    HelperStandIn();
    ~HelperStandIn();
    HelperStandIn(const HelperStandIn&) = delete;
    HelperStandIn& operator=(const HelperStandIn&) = delete;

    const std::filesystem::path& folder() const { return dir_.path(); }
    // Writes the folder as the launcher's InstallLocation; removed again by
    // the destructor.
    void install();

    // The argument vectors of the helper's starts, once `count` are recorded
    // or 20 s have passed.
    std::vector<std::vector<std::string>> waitForRuns(size_t count) const;

private:
    TestSupport::TempDir dir_;
    bool installed_ = false;
};

// Polls `condition` until it holds or `limit` passes.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace ZELK::RemoteAgentTest
