#include <memory>

#include <gtest/gtest.h>

#include "testsupport/isolated_env.h"

namespace ZELK::TestSupport {
namespace {
std::unique_ptr<IsolatedEnvironment> g_environment;
}

IsolatedEnvironment& environment() { return *g_environment; }

}  // namespace ZELK::TestSupport

int main(int argc, char** argv) {
    // Before anything reads HOME or XDG variables, including static singletons.
    ZELK::TestSupport::g_environment = std::make_unique<ZELK::TestSupport::IsolatedEnvironment>();
    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    ZELK::TestSupport::g_environment.reset();
    return rc;
}
