#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "service/tests/updater_road_fixture.h"
#include "testsupport/isolated_env.h"

namespace ZELK::ServiceTest {
namespace {

using Launch = std::vector<std::string>;

const std::string kExpectedLink = "zelklauncher:?app_id=1001&game_name=DemoGame&dummy=not_use";

// Each program the road started, in order, by name.
std::vector<std::string> namesOf(const std::vector<Launch>& launches) {
    std::vector<std::string> names;
    for (const Launch& l : launches) names.push_back(l.front());
    return names;
}

TEST_F(UpdaterRoad, FreshInstallFetchesEveryFileRestartsOnceAndStartsTheLauncher) {
    addVersion(kBuiltVersion, {{"resources/html/index.html", "<html>1</html>"}, {"data/pack.bin", std::string(300000, 'p')}});
    serve();
    installUpdaterOnly();

    EXPECT_EQ(runUpdater({link_, "--extra"}), 0);

    EXPECT_EQ(sha1Of(install_ / "resources/html/index.html"), sha1Of(source_ / "launcher" / kBuiltVersion / "resources/html/index.html"));
    EXPECT_EQ(sha1Of(install_ / "data/pack.bin"), sha1Of(source_ / "launcher" / kBuiltVersion / "data/pack.bin"));
    EXPECT_FALSE(fs::exists(install_ / "tmpFolder"));
    EXPECT_TRUE(fs::exists(install_ / "manifest/launcherFileManifest.json"));
    // Downloaded programs can be started.
    EXPECT_EQ(fs::status(install_ / "Zelk_Launcher").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);

    const std::string log = dailyLog();
    EXPECT_EQ(countOf(log, "] updater start"), 2) << log;
    // The updater itself was current; everything else came once.
    EXPECT_TRUE(requestsFor("GET", std::string("/files/launcher/") + kBuiltVersion + "/Zelk_Updater").empty());
    EXPECT_EQ(requestsFor("GET", std::string("/files/launcher/") + kBuiltVersion + "/data/pack.bin").size(), 1u);

    const std::vector<Launch> started = launches();
    ASSERT_FALSE(started.empty());
    EXPECT_EQ(namesOf(started),
              (std::vector<std::string>{"QuillmereLauncherAgent", "QuillmereRemoteLauncherAgent", "Zelk_Launcher"}));
    EXPECT_EQ(started.back(), (Launch{"Zelk_Launcher", kExpectedLink, "--extra"}));
}

}  // namespace
}  // namespace ZELK::ServiceTest
