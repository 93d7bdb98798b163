/*
 * Checks the remote-launch address tables three ways: the defaults built from empty settings,
 * entries replaced from settings JSON, and the process-wide table set by replace and restored by
 * reset.
 */
#include "remote_agent/remote_agent_constants.h"

#include <gtest/gtest.h>

#include "core/settings.h"
#include "protocol/zelk_url_set.h"

namespace {

using ZELK::Protocol::ProtocolZone;
using ZELK::Protocol::RemoteLaunchAddresses;

TEST(RemoteLaunchAddressesTest, DefaultsAndDevelopmentSharesTest) {
    const RemoteLaunchAddresses a = RemoteLaunchAddresses::fromSettings(ZELK::Core::Settings());
    // Both the REST and the WebSocket tables hold four zones, and by default the Development entry
    // equals the Test entry while Live differs from it.
    for (const auto* table : {&a.rest, &a.socket}) {
        ASSERT_EQ(table->size(), 4u);
        EXPECT_EQ(table->at(ProtocolZone::Development), table->at(ProtocolZone::Test));
        EXPECT_NE(table->at(ProtocolZone::Live), table->at(ProtocolZone::Test));
    }
    EXPECT_EQ(a.rest.at(ProtocolZone::Live).rfind("https://", 0), 0u);
    EXPECT_EQ(a.socket.at(ProtocolZone::Live).rfind("wss://", 0), 0u);
    // The Sandbox socket address ends without a slash, so callers can append a path or query to it
    // directly.
    EXPECT_NE(a.socket.at(ProtocolZone::Sandbox).back(), '/');
}

// Only the named entries are replaced, and a Development entry that is not given takes the Test
// value.
TEST(RemoteLaunchAddressesTest, SettingsReplaceEntriesAndDevFollowsTest) {
    const RemoteLaunchAddresses a = RemoteLaunchAddresses::fromSettings(ZELK::Core::Settings::fromJsonText(
        R"({"remoteLaunch": {"rest": {"test": "https://127.0.0.1:1"}, "socket": {"live": "wss://127.0.0.1:2", "dev": "wss://d"}}})"));
    EXPECT_EQ(a.rest.at(ProtocolZone::Test), "https://127.0.0.1:1");
    // The rest table names no "dev", so Development takes the overridden Test address; in the
    // socket table "dev" is given, so that value wins.
    EXPECT_EQ(a.rest.at(ProtocolZone::Development), "https://127.0.0.1:1");
    EXPECT_EQ(a.socket.at(ProtocolZone::Live), "wss://127.0.0.1:2");
    EXPECT_EQ(a.socket.at(ProtocolZone::Development), "wss://d");
}

// replace installs a table that remoteLaunchWebSocketAddresses returns until reset restores the
// four-zone defaults, so a test that replaces must reset before later tests read it.
TEST(RemoteLaunchAddressesTest, ReplacedTablesAreInForceUntilReset) {
    RemoteLaunchAddresses replaced;
    replaced.socket[ProtocolZone::Live] = "wss://127.0.0.1:9";
    RemoteLaunchAddresses::replace(replaced);
    EXPECT_EQ(ZELK::Protocol::remoteLaunchWebSocketAddresses().at(ProtocolZone::Live), "wss://127.0.0.1:9");
    RemoteLaunchAddresses::reset();
    EXPECT_EQ(ZELK::Protocol::remoteLaunchWebSocketAddresses().size(), 4u);
}

}  // namespace
