#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/launcher_platform.h"
#include "platform/process_util.h"
#include "platform/window_ipc.h"
#include "core/settings.h"
#include "platform/registry_store.h"
#include "platform/installed_info.h"
#include "platform/shortcut.h"
#include "core/locations.h"
#include "service/tests/updater_road_fixture.h"
#include "testsupport/isolated_env.h"

namespace ZELK::ServiceTest {
namespace {

using Launch = std::vector<std::string>;

const std::string kExpectedLink = "zelklauncher:?app_id=1001&game_name=DemoGame&dummy=not_use";

// Each program the road started, by name.
std::vector<std::string> namesOf(const std::vector<Launch>& launches) {
    std::vector<std::string> names;
    for (const Launch& l : launches) names.push_back(l.front());
    return names;
}

// Every file below `folder` whose name ends in "_tmp".
std::vector<std::string> oldCopiesIn(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 4 && name.compare(name.size() - 4, 4, "_tmp") == 0) found.push_back(entry.path().string());
    }
    return found;
}

std::vector<std::string> pathsOf(const std::vector<DevServer::Testing::LoggedRequest>& requests) {
    std::vector<std::string> paths;
    for (const auto& r : requests) paths.push_back(r.path);
    std::sort(paths.begin(), paths.end());
    return paths;
}

TEST_F(UpdaterRoad, FreshInstallFetchesEveryFileRestartsOnceAndStartsTheLauncher) {
    addVersion(kBuiltVersion, {{"resources/html/index.html", "<html>1</html>"}, {"data/pack.bin", std::string(300000, 'p')}});
    serve();
    installUpdaterOnly();

    EXPECT_EQ(runUpdater({link_, "--extra"}), 0);

    const fs::path served = source_ / "launcher" / kBuiltVersion;
    EXPECT_EQ(sha1Of(install_ / "resources/html/index.html"), sha1Of(served / "resources/html/index.html"));
    EXPECT_EQ(sha1Of(install_ / "data/pack.bin"), sha1Of(served / "data/pack.bin"));
    EXPECT_FALSE(fs::exists(install_ / "tmpFolder"));
    EXPECT_EQ(oldCopiesIn(install_), std::vector<std::string>{});
    EXPECT_TRUE(fs::exists(install_ / "manifest/launcherFileManifest.json"));
    // Downloaded programs can be started.
    EXPECT_EQ(fs::status(install_ / "Zelk_Launcher").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);

    const std::string log = dailyLog();
    EXPECT_EQ(countOf(log, "] updater start"), 2) << log;
    // The update window's last figure is the finished download's, though it
    // closes before the next tick of its timer.
    const std::size_t lastFigure = log.rfind("update window: ");
    ASSERT_NE(lastFigure, std::string::npos) << log;
    const std::string finished = "update window: 100%";
    EXPECT_EQ(log.compare(lastFigure, finished.size(), finished), 0) << log.substr(lastFigure, 40);
    // The updater itself was current; everything else came once.
    EXPECT_TRUE(requestsFor("GET", std::string("/files/launcher/") + kBuiltVersion + "/Zelk_Updater").empty());
    EXPECT_EQ(requestsFor("GET", std::string("/files/launcher/") + kBuiltVersion + "/data/pack.bin").size(), 1u);

    const std::vector<Launch> started = launches(3);
    EXPECT_EQ(namesOf(started),
              (std::vector<std::string>{"QuillmereLauncherAgent", "QuillmereRemoteLauncherAgent", "Zelk_Launcher"}));
    ASSERT_FALSE(started.empty());
    EXPECT_EQ(started.back(), (Launch{"Zelk_Launcher", kExpectedLink, "--extra"}));
}

TEST_F(UpdaterRoad, AnUpdateFetchesOnlyTheChangedFilesAndCleansUpAfterItsRestart) {
    addVersion("1.0.0.9", {{"resources/html/index.html", "<html>old</html>"}, {"data/b.bin", "bbb"}, {"data/same.bin", "same"}});
    addVersion("1.0.1.0", {{"resources/html/index.html", "<html>new</html>"}, {"data/b.bin", "BBB!"}, {"data/same.bin", "same"}});
    serve();
    installVersion("1.0.0.9");

    EXPECT_EQ(runUpdater({link_}), 0);

    EXPECT_EQ(pathsOf(requestsFor("GET", "/files/")),
              (std::vector<std::string>{"/files/launcher/1.0.1.0/data/b.bin",
                                        "/files/launcher/1.0.1.0/resources/html/index.html"}));
    EXPECT_EQ(TestSupport::readFile(install_ / "resources/html/index.html"), "<html>new</html>");
    EXPECT_EQ(TestSupport::readFile(install_ / "data/b.bin"), "BBB!");
    EXPECT_FALSE(fs::exists(install_ / "tmpFolder"));
    EXPECT_EQ(oldCopiesIn(install_), std::vector<std::string>{});
    const std::string log = dailyLog();
    EXPECT_EQ(countOf(log, "] updater start"), 2) << log;
    EXPECT_EQ(countOf(log, "[Headless] update notice shown"), 2);  // a newer version than the program's own
    ASSERT_FALSE(launches().empty());
    EXPECT_EQ(launches().back(), (Launch{"Zelk_Launcher", kExpectedLink}));
}

TEST_F(UpdaterRoad, AFileChangedOnDiskIsFoundByTheScanRepairedAndVerified) {
    addVersion(kBuiltVersion, {{"data/a.bin", std::string(5000, 'a')}, {"data/b.bin", "b"}});
    serve();
    installVersion(kBuiltVersion);
    ASSERT_EQ(runUpdater({link_}), 0);
    EXPECT_TRUE(requestsFor("GET", "/files/").empty());

    TestSupport::writeFile(install_ / "data/a.bin", std::string(5000, 'x'));  // same size, new write time
    clearLogs();
    ASSERT_EQ(runUpdater({link_}), 0);

    EXPECT_EQ(pathsOf(requestsFor("GET", "/files/")),
              std::vector<std::string>{std::string("/files/launcher/") + kBuiltVersion + "/data/a.bin"});
    EXPECT_EQ(TestSupport::readFile(install_ / "data/a.bin"), std::string(5000, 'a'));
    const std::string log = dailyLog();
    // Five of six files came from the manifest by size and write time.
    EXPECT_EQ(countOf(log, "- 5 skipped, 1 rehashed"), 1) << log;
    EXPECT_EQ(countOf(log, "[manifest] repair observed - streak 1 of 3"), 1);
    // The restarted updater verifies the repair with a full scan.
    EXPECT_EQ(countOf(log, "- 0 skipped, 6 rehashed"), 1);
    EXPECT_EQ(countOf(log, "repair verification came back clean"), 1);
    EXPECT_EQ(launches().back(), (Launch{"Zelk_Launcher", kExpectedLink}));
}

TEST_F(UpdaterRoad, AnInterruptedDownloadResumesWhereItStopped) {
    std::string big(1500000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 13);
    addVersion(kBuiltVersion, {{"data/big.bin", big}});
    serve();
    installVersion(kBuiltVersion);
    fs::remove(install_ / "data/big.bin");
    const std::string path = std::string("/files/launcher/") + kBuiltVersion + "/data/big.bin";
    server_->setFaults(R"([{"path":")" + path + R"(","mode":"truncate","bytes":600000,"count":1,"method":"GET"}])");

    EXPECT_EQ(runUpdater({link_}), 0);

    const auto gets = requestsFor("GET", path);
    ASSERT_EQ(gets.size(), 2u);
    EXPECT_EQ(gets[0].range, "");
    EXPECT_EQ(gets[1].range, "bytes=600000-1499999");
    EXPECT_EQ(TestSupport::readFile(install_ / "data/big.bin"), big);
}

TEST_F(UpdaterRoad, AFileThatNeverMatchesItsHashFailsWithItsCodeAndNoRestart) {
    addVersion(kBuiltVersion, {{"data/a.bin", "aaaa"}});
    serve();
    installVersion(kBuiltVersion);
    fs::remove(install_ / "data/a.bin");
    const std::string path = std::string("/files/launcher/") + kBuiltVersion + "/data/a.bin";
    server_->setFaults(R"([{"path":")" + path + R"(","mode":"wrong_bytes","method":"GET"}])");

    EXPECT_EQ(runUpdater({link_}), 0);

    EXPECT_EQ(requestsFor("GET", path).size(), 3u);
    const std::string log = dailyLog();
    EXPECT_EQ(countOf(log, "] updater start"), 1) << log;
    EXPECT_EQ(countOf(log, "(Error Code: 100 - 109)"), 1);
    EXPECT_TRUE(launches().empty());
    EXPECT_FALSE(fs::exists(install_ / "data/a.bin"));
    const auto status = requestsFor("POST", "/log/download");
    // Reports are posted in parallel, so they may arrive in any order.
    std::vector<std::string> details;
    for (const auto& post : status) {
        const std::string detail = nlohmann::json::parse(post.body).at("statusDetail");
        if (!detail.empty()) details.push_back(detail);
    }
    EXPECT_EQ(details, std::vector<std::string>{"100-109"});
    const auto analytics = requestsFor("POST", "/v1/recv");
    ASSERT_EQ(analytics.size(), 1u);
    EXPECT_NE(analytics.back().body.find("100-109"), std::string::npos);
}

TEST_F(UpdaterRoad, AListWithAPathOutsideTheFolderIsRefusedWhole) {
    addVersion(kBuiltVersion, {{"data/a.bin", "aaaa"}});
    buildContent();
    addCatalogEntry(kBuiltVersion, "../outside.txt", "data/a.bin");
    startServer();
    installUpdaterOnly();

    EXPECT_EQ(runUpdater({link_}), 0);

    EXPECT_TRUE(requestsFor("GET", "/files/").empty());
    EXPECT_FALSE(fs::exists(root_ / "outside.txt"));
    EXPECT_FALSE(fs::exists(install_ / "data"));
    EXPECT_FALSE(fs::exists(install_ / "tmpFolder"));
    EXPECT_EQ(countOf(dailyLog(), "(Error Code: 100 - 104 - -100)"), 1) << dailyLog();
    EXPECT_TRUE(launches().empty());
}

TEST_F(UpdaterRoad, ACurrentInstallStartsTheAgentsThenTheLauncherWithTheRebuiltLink) {
    addVersion(kBuiltVersion, {{"data/a.bin", "a"}});
    serve();
    installVersion(kBuiltVersion);

    EXPECT_EQ(runUpdater({"zelklauncher:?start_point=3&app_id=1001", "--from-test"}), 0);

    // The one-time migration ran and stored its layout version.
    int major = 0, minor = 0, patch = 0, build = 0;
    EXPECT_TRUE(Core::LauncherPlatform::getAppRegVersion(major, minor, patch, build));
    EXPECT_EQ((std::vector<int>{major, minor, patch, build}), (std::vector<int>{1, 0, 19, 2}));

    EXPECT_TRUE(requestsFor("GET", "/files/").empty());
    EXPECT_EQ(launches(3), (std::vector<Launch>{
                              {"QuillmereLauncherAgent"},
                              {"QuillmereRemoteLauncherAgent"},
                              {"Zelk_Launcher", "zelklauncher:?app_id=1001&game_name=DemoGame&start_point=3&dummy=not_use",
                               "--from-test"},
                          }));
}

// The link's token reaches the launcher, yet the updater's own command line,
// which every local user may read while it runs, no longer holds it.
TEST_F(UpdaterRoad, TheTokenGoesOnToTheLauncherButLeavesTheUpdatersCommandLine) {
    addVersion(kBuiltVersion, {{"data/a.bin", "a"}});
    serve();
    installVersion(kBuiltVersion);
    const std::string token = "s3cr3t-t0k3n";

    EXPECT_EQ(runUpdater({"zelklauncher:?app_id=1001&web_idp_token=" + token + "&start_point=3", "--from-test"}), 0);

    const std::vector<Launch> started = launches(3);
    const auto launcher = std::find_if(started.begin(), started.end(),
                                       [](const Launch& l) { return l.front() == "Zelk_Launcher"; });
    ASSERT_NE(launcher, started.end());
    ASSERT_GE(launcher->size(), 2u);
    EXPECT_NE((*launcher)[1].find("&web_idp_token=" + token + "&"), std::string::npos) << (*launcher)[1];

    // As the launcher read it while the updater waited for it.
    const std::string seen = TestSupport::readFile(install_ / "updater_cmdline");
    const std::string blanked = "zelklauncher:?app_id=1001&web_idp_token=" + std::string(token.size(), 'x') +
                                "&start_point=3" + std::string(1, '\0') + "--from-test" + std::string(1, '\0');
    EXPECT_NE(seen.find(blanked), std::string::npos) << seen;
    EXPECT_EQ(seen.find(token), std::string::npos) << seen;
}

// A kill between a whole-file write and its rename leaves the temporary file;
// the next run clears such files of ended writers in the folders it writes,
// also where it writes nothing itself this time.
TEST_F(UpdaterRoad, TheNextRunClearsTheTemporaryFilesOfKilledWriters) {
    addVersion(kBuiltVersion, {{"data/a.bin", "a"}});
    serve();
    installVersion(kBuiltVersion);
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const std::string part = ".part-" + std::to_string(gone) + "-0";
    const std::vector<fs::path> debris = {
        install_ / "manifest" / ("relaunched" + part),
        Platform::Shortcut::desktopDirectory() / ("DemoGame.url.desktop" + part),
        Platform::Shortcut::startMenuDirectory() / ("DemoGame.lnk.desktop" + part),
        Core::Locations::records("") / "live" / ("1001" + part),
    };
    for (const fs::path& file : debris) TestSupport::writeFile(file, "half");
    const fs::path usersFile = Platform::Shortcut::desktopDirectory() / ("notes.txt" + part);
    TestSupport::writeFile(usersFile, "the user's");

    EXPECT_EQ(runUpdater({"zelklauncher:?start_point=3&app_id=1001", "--from-test"}), 0);
    for (const fs::path& file : debris) EXPECT_FALSE(fs::exists(file)) << file;
    EXPECT_TRUE(fs::exists(usersFile));
}

// The one-time migration finds the games of the start link's environment,
// where the launcher records them, and turns each program shortcut into one
// that opens the launcher chain.
TEST_F(UpdaterRoad, TheMigrationRewritesTheShortcutsOfTheLinksEnvironment) {
    addVersion(kBuiltVersion, {{"data/a.bin", "a"}});
    serve();
    installVersion(kBuiltVersion);

    const fs::path game = root_ / "Games" / "DemoGame-test";
    fs::create_directories(game);
    TestSupport::writeFile(game / "meta.json", R"({"launch": "bin/demo_game", "icon": "icon.png"})");
    {
        Core::InstalledInfo records(Core::Locations::records("test"));
        Core::InstalledAppInfo record("1001", "1.0.2", "y", game.string(), "DemoGame", "", false, false);
        records.setApplicationInfo("1001", record);
        ASSERT_TRUE(records.writeApplicationInfo("1001"));
    }
    for (const fs::path& folder : {Platform::Shortcut::desktopDirectory(), Platform::Shortcut::startMenuDirectory()}) {
        ASSERT_TRUE(Platform::Shortcut::create(folder, "DemoGame", (game / "icon.png").string(),
                                               (game / "bin/demo_game").string()));
        ASSERT_TRUE(Platform::Shortcut::hasLnk(folder, "DemoGame"));
    }

    EXPECT_EQ(runUpdater({"zelklauncher:?app_id=1001&envi=test"}), 0);

    const std::string target = "zelklauncher:?app_id=1001&start_point=5&envi=test";
    for (const fs::path& folder : {Platform::Shortcut::desktopDirectory(), Platform::Shortcut::startMenuDirectory()}) {
        SCOPED_TRACE(folder.string());
        EXPECT_FALSE(Platform::Shortcut::hasLnk(folder, "DemoGame"));
        const fs::path link = Platform::Shortcut::shortcutFile(folder, "DemoGame", Platform::Shortcut::Kind::Url);
        ASSERT_TRUE(fs::exists(link)) << dailyLog();
        const std::string entry = TestSupport::readFile(link);
        EXPECT_NE(entry.find("URL=" + target + "\n"), std::string::npos) << entry;
        EXPECT_NE(entry.find((game / "icon.png").string()), std::string::npos) << entry;
    }
    int major = 0, minor = 0, patch = 0, build = 0;
    EXPECT_TRUE(Core::LauncherPlatform::getAppRegVersion(major, minor, patch, build));
    EXPECT_EQ((std::vector<int>{major, minor, patch, build}), (std::vector<int>{1, 0, 19, 2}));
}

// A link the updater refuses is logged without its web token.
TEST_F(UpdaterRoad, ARefusedLinkIsLoggedWithItsTokenRedacted) {
    addVersion(kBuiltVersion, {{"data/a.bin", "a"}});
    serve();
    installUpdaterOnly();
    EXPECT_EQ(runUpdater({"zelklauncher:?envi=live&web_idp_token=s3cr3t-t0k3n&start_point=7"}), 1);
    const std::string log = dailyLog();
    EXPECT_NE(log.find("updater exit - no app_id value in commandline"), std::string::npos) << log;
    EXPECT_EQ(log.find("s3cr3t-t0k3n"), std::string::npos) << log;
}

// A launcher that ends before its window shows never ends the updater that
// started it; the updater then ends by itself instead of staying for ever.
TEST_F(UpdaterRoad, TheUpdaterEndsWhenTheLauncherItStartedHasEnded) {
    addVersion(kBuiltVersion, {{"data/a.bin", "a"}});
    serve();
    installVersion(kBuiltVersion);
    TestSupport::writeFile(install_ / "launcher_quits_alone", "");

    const pid_t updater = startUpdater({link_});
    ASSERT_GT(updater, 0);
    EXPECT_EQ(waitForUpdaters(updater), 0) << dailyLog();
    EXPECT_EQ(countOf(dailyLog(), "launcher ended - updater exit"), 1) << dailyLog();
    EXPECT_EQ(launches(3).size(), 3u);
}

}  // namespace
}  // namespace ZELK::ServiceTest

namespace ZELK::ServiceTest {
namespace {

// Polls `condition` until it holds, at most a minute.
bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

TEST_F(UpdaterRoad, SigtermDuringADownloadCancelsItWithoutAnErrorReport) {
    addVersion(kBuiltVersion, {{"data/slow.bin", std::string(400000, 's')}});
    serve();
    installVersion(kBuiltVersion);
    fs::remove(install_ / "data/slow.bin");
    const std::string path = std::string("/files/launcher/") + kBuiltVersion + "/data/slow.bin";
    server_->setFaults(R"([{"path":")" + path + R"(","mode":"slow","bytesPerSecond":2000,"method":"GET"}])");

    const pid_t pid = startUpdater({link_});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(eventually([&] { return !requestsFor("GET", path).empty(); }));
    ASSERT_EQ(::kill(pid, SIGTERM), 0);

    EXPECT_EQ(waitForUpdaters(pid), 0);
    const std::string log = dailyLog();
    EXPECT_EQ(countOf(log, "] updater stop"), 1) << log;
    EXPECT_EQ(countOf(log, "Error Code"), 0);
    EXPECT_TRUE(requestsFor("POST", "/v1/recv").empty());
    EXPECT_TRUE(launches().empty());
}

TEST_F(UpdaterRoad, SigtermEndsTheUpdaterAsItsEndMessageDoes) {
    addVersion(kBuiltVersion, {{"data/a.bin", "a"}});
    serve();
    installVersion(kBuiltVersion);
    server_->setFaults(R"([{"path":"/versions/*","mode":"stall","seconds":60}])");

    const pid_t pid = startUpdater({link_});
    ASSERT_GT(pid, 0);
    // It waits for the version answer: in the middle of its road.
    ASSERT_TRUE(eventually([&] { return !requestsFor("GET", "/versions/").empty(); }));
    ASSERT_EQ(::kill(pid, SIGTERM), 0);

    EXPECT_EQ(waitForUpdaters(pid), 0);
    EXPECT_EQ(countOf(dailyLog(), "] updater stop"), 1) << dailyLog();
    EXPECT_TRUE(launches().empty());
}

}  // namespace
}  // namespace ZELK::ServiceTest

namespace ZELK::ServiceTest {
namespace {

// A click on a link: the helper hands it to the agent (started for it), the
// agent starts the installed updater, which runs its road to the launcher.
TEST_F(UpdaterRoad, ALinkHandedToTheHelperEndsInARunningUpdater) {
    addVersion(kBuiltVersion, {{"data/a.bin", "a"}}, true);
    serve();
    installVersion(kBuiltVersion);
    ASSERT_TRUE(registerInstallLocation());

    unsigned long error = 0;
    ASSERT_TRUE(Platform::ProcessorUtil::launch((install_ / "QuillmereLauncherHelper").string(),
                                                {"zelklauncher:?app_id=1001&start_point=2"}, error,
                                                std::chrono::milliseconds(0)))
        << error;

    // The road ends with the launcher's start, which ends the updater.
    ASSERT_TRUE(eventually([&] {
        const std::vector<Launch> started = launches();
        return !started.empty() && started.back().front() == "Zelk_Launcher";
    })) << dailyLog();
    EXPECT_EQ(countOf(dailyLog(), "] updater start"), 1);
    // The agent already ran from this folder: only the remote agent was started.
    EXPECT_EQ(launches(2), (std::vector<Launch>{
                              {"QuillmereRemoteLauncherAgent"},
                              {"Zelk_Launcher", "zelklauncher:?app_id=1001&game_name=DemoGame&start_point=2&dummy=not_use"},
                          }));
    EXPECT_FALSE(runningFromInstall("QuillmereLauncherAgent").empty());
}

}  // namespace
}  // namespace ZELK::ServiceTest

namespace ZELK::ServiceTest {
namespace {

// The remote-launch road: the service's "success" message reaches the remote
// agent, which starts the helper; the helper hands the link to the agent, the
// agent starts the updater, the updater the launcher, and the launcher starts
// the installed game from a link that names no install folder.
TEST_F(UpdaterRoad, ARemoteLaunchSuccessStartsTheInstalledGame) {
    addVersion(kBuiltVersion, {{"data/a.bin", "a"}}, true);
    const fs::path version = source_ / "launcher" / kBuiltVersion;
    for (const char* program : {"Zelk_Launcher", "QuillmereRemoteLauncherAgent"}) {
        fs::copy_file(TestSupport::builtProgram(program), version / program, fs::copy_options::overwrite_existing);
    }
    // The game is a program that records its starts beside itself.
    const fs::path gameProgram = source_ / "apps" / "1001" / "1.0.0" / "bin" / "game";
    fs::create_directories(gameProgram.parent_path());
    fs::copy_file(TestSupport::builtProgram("zelk_stub_program"), gameProgram);
    serve();
    installVersion(kBuiltVersion);
    ASSERT_TRUE(registerInstallLocation());
    nlohmann::json settings = nlohmann::json::parse(TestSupport::readFile(Core::Settings::defaultFile()));
    settings["remoteLaunch"] = {{"rest", {{"live", server_->baseUrl()}}},
                                {"socket", {{"live", "wss://127.0.0.1:" + std::to_string(server_->port())}}}};
    TestSupport::writeFile(Core::Settings::defaultFile(), settings.dump());
    server_->control("PUT", "/remote/answers",
                     nlohmann::json{{"/api/token/logintoken",
                                     {{"status", 200},
                                      {"body", nlohmann::json{{"code", 100}, {"msg", "success"},
                                                              {"data", {{"token", "TOKEN-1"}}}}
                                                   .dump()}}}}
                         .dump());

    // The game is installed through an ordinary link first.
    EXPECT_EQ(runUpdater({link_ + "&game_install_path=DemoGame"}), 0) << dailyLog();
    const fs::path launchLog = TestSupport::environment().home() / "Games/Zelk/DemoGame/bin/launch_log.txt";
    const auto gameStarts = [&] {
        std::vector<std::string> lines;
        std::ifstream in(launchLog);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    };
    ASSERT_TRUE(eventually([&] { return gameStarts().size() == 1; })) << dailyLog();
    // The agent drops a link that comes while this install's launcher runs:
    // the remote launch waits until the launcher that started the game has
    // ended (it ends once the game started).
    ASSERT_TRUE(eventually([&] { return runningFromInstall("Zelk_Launcher").empty(); })) << dailyLog();

    // The remote agent the updater started signs in and gets the message.
    ASSERT_TRUE(eventually([&] { return !runningFromInstall("QuillmereRemoteLauncherAgent").empty(); }));
    const pid_t remoteAgent = runningFromInstall("QuillmereRemoteLauncherAgent").front();
    std::optional<fs::path> endpoint;
    ASSERT_TRUE(eventually([&] { return (endpoint = Platform::WindowIpc::findByPid(remoteAgent)).has_value(); }));
    const std::string signIn = nlohmann::json{{"type", "SignIn"}, {"appid", "1001"}, {"pcName", "PC"},
                                              {"playerId", "p1"},   {"did", "dev-1"},  {"playerToken", "ptok"},
                                              {"zoneType", "live"}}
                                   .dump();
    ASSERT_EQ(Platform::WindowIpc::sendCopyData(*endpoint, 0, std::string_view(signIn.c_str(), signIn.size() + 1),
                                                std::chrono::seconds(30)),
              Platform::WindowIpc::SendResult::Delivered);
    ASSERT_TRUE(eventually([&] {
        for (const auto& upgrade : nlohmann::json::parse(server_->control("GET", "/remote/socket/upgrades", ""))) {
            if (!upgrade.value("refused", false)) return true;
        }
        return false;
    })) << dailyLog();
    server_->control("POST", "/remote/socket/command",
                     nlohmann::json{{"text", nlohmann::json{{"msg", "success"},
                                                            {"data", {{"appid", "1001"}, {"envi", "live"},
                                                                      {"web_idp_token", "tok"}}}}
                                                 .dump()}}
                         .dump());

    ASSERT_TRUE(eventually([&] { return gameStarts().size() == 2; })) << dailyLog();
    const std::string started = gameStarts().back();
    EXPECT_NE(started.find("game_instant_execution=true"), std::string::npos) << started;
    EXPECT_NE(started.find("start_point=7"), std::string::npos) << started;
    EXPECT_EQ(countOf(dailyLog(), "error pop-up shown"), 0) << dailyLog();
}

// A run that follows a restart for the same version and still finds files to
// replace (a file that keeps differing) puts them in place but does not
// restart again: no restart loop.
TEST_F(UpdaterRoad, NoSecondRestartForTheSameVersion) {
    addVersion(kBuiltVersion, {{"data/a.bin", "new"}});
    serve();
    installVersion(kBuiltVersion);
    TestSupport::writeFile(install_ / "data/a.bin", "old");
    TestSupport::writeFile(install_ / "manifest/relaunched", kBuiltVersion);

    EXPECT_EQ(runUpdater({link_}), 0);

    EXPECT_EQ(TestSupport::readFile(install_ / "data/a.bin"), "new");
    const std::string log = dailyLog();
    EXPECT_EQ(countOf(log, "] updater start"), 1) << log;
    EXPECT_EQ(countOf(log, "replaced again after a restart"), 1);
    ASSERT_FALSE(launches().empty());
    EXPECT_EQ(launches().back(), (Launch{"Zelk_Launcher", kExpectedLink}));
}

}  // namespace
}  // namespace ZELK::ServiceTest
