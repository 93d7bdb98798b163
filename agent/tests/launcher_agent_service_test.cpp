// The agent's service in this process, where the order of its start-up and a
// frame's arrival can be fixed.

#include "agent/launcher_agent_service.h"
#include "agent/tests/agent_test_support.h"

#include "platform/logon_task.h"
#include "platform/misc.h"

#include <gtest/gtest.h>

namespace ZELK::AgentTest {
namespace {

// The socket serves before the program's own text is handled. A frame handled
// in between becomes the stored scheme, but only the own text (none here:
// this test program's command line holds no link) is handled afterwards, so
// the frame's link starts the updater once.
TEST(AgentService, AFrameHandledBeforeTheOwnTextStartsTheUpdaterOnce) {
    LogWatch log;
    Installation installation;
    const std::string link = "zelklauncher:?app_id=31&dummy=not_use";
    {
        Service::LauncherAgentService service;
        ASSERT_TRUE(service.init());
        ASSERT_TRUE(sendWhenListening(link));
        ASSERT_TRUE(installation.waitForRuns(1));
        ASSERT_TRUE(log.waitFor("[Agent] launch Zelk_Updater"));
        ASSERT_TRUE(installation.waitUntilRunsEnded());  // a second start would not be refused
        EXPECT_EQ(service.scheme(), link);

        service.handleOwnScheme();
        EXPECT_TRUE(log.waitFor("[Agent] [LauncherAgentService] no app_id value in scheme, skip launcher updater"));
    }
    EXPECT_EQ(installation.runs(), std::vector<Arguments>{{link}});
    Platform::Misc::releaseDuplicateChecker();
    Platform::TaskSchedulerUtil::unregisterTask("QuillmereLauncherAgent Task");
}

}  // namespace
}  // namespace ZELK::AgentTest
