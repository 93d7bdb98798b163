/*
 * Tests ApplicationLaunchServiceAdapter. buildLaunchUrl turns an app id and a parameter string
 * into the helper's URL or refuses them, launch() starts the helper from a given folder, and
 * enter() reads the zone from config.xml and registers a log-on entry. HelperStandIn records the
 * arguments of each run it receives, and agentLogText exposes the agent log for checks on error
 * lines.
 */
#include "platform/logon_task.h"
#include "protocol/protocol_request.h"
#include "remote_agent/application_launch_service_adapter.h"
#include "remote_agent/tests/support/helper_stand_in.h"
#include "remote_agent/tests/support/remote_test_server.h"
#include "testsupport/isolated_env.h"

#include <gtest/gtest.h>


namespace {

namespace fs = std::filesystem;
using zelk::ApplicationLaunchServiceAdapter;
using zelk::RemoteLaunchRequest;

using ZELK::RemoteAgentTest::agentLogText;

// The parameters must be exactly envi, then web_idp_token. An extra key, a missing envi, a space
// in envi or an "&" in the app id is refused. The token is percent-encoded (space to %20, "&" to
// %26, "=" to %3D, "%" to %25), so it cannot add keys, while empty values are accepted and
// start_point=7 closes every accepted URL.
TEST(LaunchUrlTest, BuildsTheHelperUrlAndRefusesValuesThatWouldChangeIt) {
    const struct {
        RemoteLaunchRequest request;
        const char* url;  // "" when refused
    } cases[] = {
        {{"100", "envi=live&web_idp_token=abc.DEF-1"},
         "zelklauncher:?app_id=100&game_instant_execution=true&envi=live&web_idp_token=abc.DEF-1&start_point=7"},
        {{"", "envi=&web_idp_token="}, "zelklauncher:?app_id=&game_instant_execution=true&envi=&web_idp_token=&start_point=7"},
        // The token travels percent-encoded, "&" and "=" included.
        {{"7", "envi=qa&web_idp_token=a b&app_id=9=%"},
         "zelklauncher:?app_id=7&game_instant_execution=true&envi=qa&web_idp_token=a%20b%26app_id%3D9%3D%25&start_point=7"},
        {{"100&dev_mode=1", "envi=live&web_idp_token=t"}, ""},
        {{"100", "envi=li ve&web_idp_token=t"}, ""},
        {{"100", "envi=live&x=1&web_idp_token=t"}, ""},
        {{"100", "web_idp_token=t"}, ""},
    };
    for (const auto& c : cases) {
        const auto url = ApplicationLaunchServiceAdapter::buildLaunchUrl(c.request);
        // value_or("") turns a refused request, an empty optional, into the empty string the table
        // expects.
        EXPECT_EQ(url.value_or(""), c.url) << c.request.appId << " " << c.request.parameters;
    }
}

class LaunchAdapterTest : public ::testing::Test {
protected:
    ZELK::TestSupport::TempDir data{"data"};
    ZELK::RemoteAgentTest::HelperStandIn launcher;
};

TEST_F(LaunchAdapterTest, StartsTheHelperWithTheUrlAsOneArgument) {
    ApplicationLaunchServiceAdapter adapter(data.path(), launcher.folder().string());
    // The space in the token reaches the helper as %20, and the whole URL arrives as a single
    // argument.
    adapter.launch({"100", "envi=live&web_idp_token=tok en"});
    const auto recorded = launcher.waitForRuns(1);
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0], std::vector<std::string>{
                               "zelklauncher:?app_id=100&game_instant_execution=true&envi=live&web_idp_token=tok%20en"
                               "&start_point=7"});
}

TEST_F(LaunchAdapterTest, AMissingHelperIsLoggedWithItsErrorNumber) {
    ZELK::TestSupport::TempDir empty("nohelper");
    ApplicationLaunchServiceAdapter adapter(data.path(), empty.path().string());
    const std::string before = agentLogText();
    adapter.launch({"100", "envi=live&web_idp_token=t"});
    // Only the log text written after the launch is searched, so lines from earlier tests cannot
    // satisfy the check; the line ends with error number 2.
    EXPECT_NE(agentLogText().substr(before.size()).find("[ERROR] [RemoteLauncherAgent] Fail to execute QuillmereLauncherHelper - 2"),
              std::string::npos);
}

// The zone "test" in config.xml reaches the default identifier provider as ProtocolZone::Test. The
// entry names the agent inside the launcher folder with a 30-second autostart delay. A second
// enter() with a different folder leaves an existing entry untouched.
TEST_F(LaunchAdapterTest, EnterCreatesConfigSetsTheZoneAndRegistersTheLogOnEntryOnce) {
    ZELK::TestSupport::writeFile(data / "config.xml", "<properties><zone>test</zone></properties>");
    // Agents that other tests started may have registered the entry already.
    ZELK::Platform::TaskSchedulerUtil::unregisterTask("QuillmereRemoteLauncherAgent Task");
    ApplicationLaunchServiceAdapter adapter(data.path(), launcher.folder().string());
    adapter.enter();
    auto provider = ZELK::Protocol::ProtocolRequest::getDefaultCommonIdentifierProvider().lock();
    ASSERT_NE(provider, nullptr);
    EXPECT_EQ(provider->getZone(), ZELK::Protocol::ProtocolZone::Test);
    const fs::path entry = ZELK::Platform::TaskSchedulerUtil::entryPath("QuillmereRemoteLauncherAgent Task");
    const std::string text = ZELK::TestSupport::readFile(entry);
    EXPECT_NE(text.find((launcher.folder() / "QuillmereRemoteLauncherAgent").string()), std::string::npos) << text;
    EXPECT_NE(text.find("X-GNOME-Autostart-Delay=30"), std::string::npos) << text;
    // An existing entry is left as it is, whatever it names.
    ZELK::TestSupport::writeFile(entry, "kept");
    ApplicationLaunchServiceAdapter(data.path(), "/elsewhere").enter();
    EXPECT_EQ(ZELK::TestSupport::readFile(entry), "kept");
    // Removed so later tests start without the entry.
    fs::remove(entry);
}

}  // namespace
