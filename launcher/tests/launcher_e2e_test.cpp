// The launcher program end to end against the stand-in server: install,
// patch, restore, faults, a kill in the middle, hand-off to a running game,
// instant execution, and hostile server answers.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/error_catalogue.h"
#include "core/file_util.h"
#include "core/launcher_logger.h"
#include "core/sha1.h"
#include "installer_plugins/installed_app_record.h"
#include "launcher_support.h"
#include "platform/launcher_platform.h"
#include "platform/process_util.h"
#include "platform/registry_store.h"
#include "platform/shortcut.h"
#include "protocol/http_client.h"
#include "testsupport/isolated_env.h"

namespace ZELK::LauncherTests {
namespace {

namespace fs = std::filesystem;
using TestSupport::readFile;
using TestSupport::writeFile;

// Looks the text up under key {1, id}; an id missing from the catalogue throws std::out_of_range
// and fails the test.
std::string codeOf(int id) {
    // The code part of a catalogue text, e.g. "200 - 107".
    const std::string& text = Core::launcherErrorMessages.at({1, id});
    return text.substr(text.rfind(": ") + 2);
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The figures of the last "<work> finished - bytes: B, seconds: S" line.
struct Measured {
    // Stays false unless both figures were parsed.
    bool found = false;
    unsigned long long bytes = 0;
    // -1 marks seconds that were never read.
    double seconds = -1;
};
// Only the last such line counts, found with rfind. The scan starts right after `work`, so for
// "install finished - bytes: 1200, seconds: 0.5" it reads 1200 and 0.5.
Measured measuredIn(const std::string& log, const std::string& work) {
    Measured measured;
    const std::size_t at = log.rfind(work + " finished - bytes: ");
    if (at == std::string::npos) return measured;
    measured.found = std::sscanf(log.c_str() + at + work.size(), " finished - bytes: %llu, seconds: %lf",
                                 &measured.bytes, &measured.seconds) == 2;
    return measured;
}

// The game's launch log, for a failure message.
std::string launchesText(const LauncherWorld& world) {
    std::string text = "game launches:";
    for (const std::string& line : world.gameLaunches()) text += "\n  " + line;
    return text;
}

// The demo content of versions 1.0.0 and 1.0.1, built once per test process.
const fs::path& olderContent() {
    // A function-local static, so the build runs on first use and later tests share the same
    // folder.
    static const fs::path content =
        buildContent(TestSupport::environment().root() / "content-older", {"1.0.0", "1.0.1"});
    return content;
}

// Tests that share this test process's isolated environment, whose games, records and logs outlive
// each test.
class LauncherRoad : public ::testing::Test {
protected:
    // No game, record or log of an earlier test of this process.
    static void forgetEarlierRuns(LauncherWorld& world) {
        // The game folder below "Zelk", the installed-app records and the launcher logs.
        fs::remove_all(world.gamesFolder() / "Zelk");
        fs::remove_all(Core::InstalledInfo::defaultFolder());
        fs::remove_all(Core::LauncherLogger::defaultFolder());
    }

    // Every file listed for the version must match its listed SHA-1 in the game folder, and the
    // record must name that version, complete "y", and the game folder.
    void expectInstalled(LauncherWorld& world, const std::string& version) {
        for (const auto& item : world.files(version)) {
            EXPECT_EQ(Core::SHA1::fromFile((world.gameFolder() / item.path).string()), item.fileHash) << item.path;
        }
        const Core::InstalledAppInfo record = world.record();
        EXPECT_EQ(record.appVersion, version);
        EXPECT_EQ(record.appComplete, "y");
        EXPECT_EQ(fs::path(record.installedPath), world.gameFolder());
    }
};

TEST(LauncherEntry, WithoutAppIdAfterTheProgramItEndsAtOnceWithZero) {
    const struct {
        const char* what;
        std::vector<std::string> arguments;
    } cases[] = {
        {"no argument", {}},
        {"a link without app_id", {"zelklauncher:?game_name=DemoGame&start_point=5"}},
        {"shorter than six characters", {"app"}},
    };
    // Each case clears the log folder first, so a non-empty folder afterwards can only come from
    // this run.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(Core::LauncherLogger::defaultFolder());
        ChildProcess launcher(TestSupport::builtProgram("Zelk_Launcher"), c.arguments);
        // A launcher still running after the wait fails ASSERT_TRUE(result.ended).
        const RunResult result = launcher.wait(60);
        ASSERT_TRUE(result.ended);
        EXPECT_EQ(result.exitCode, 0);
        // No window, no service: not even the log was written to.
        EXPECT_FALSE(fs::exists(Core::LauncherLogger::defaultFolder()) &&
                     !fs::is_empty(Core::LauncherLogger::defaultFolder()));
    }
}

TEST_F(LauncherRoad, FreshInstallRecordsRegistersAndStartsTheGame) {
    LauncherWorld world(DevServer::Testing::demoContentFolder());
    RunResult run = world.runLauncher();
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitCode, 0);
    expectInstalled(world, "1.0.2");

    // The install's own figures: every listed file was fetched.
    unsigned long long listed = 0;
    // Symlink entries are left out of the sum: the install's reported bytes must equal the sizes
    // of the regular listed files alone.
    for (const auto& item : world.files("1.0.2")) {
        if (!fs::is_symlink(world.gameFolder() / item.path)) listed += item.fileSize;
    }
    const Measured install = measuredIn(world.launcherLog(), "install");
    ASSERT_TRUE(install.found) << world.launcherLog();
    EXPECT_EQ(install.bytes, listed);
    EXPECT_GT(install.seconds, 0);

    // The game started with the link as its argument.
    const auto launches = world.gameLaunches();
    ASSERT_EQ(launches.size(), 1u) << world.launcherLog();
    // rfind with position 0 tests for a prefix.
    EXPECT_EQ(launches[0].rfind("demo_game 1.0.2 [zelklauncher:?", 0), 0u) << launches[0];
    EXPECT_TRUE(contains(launches[0], "&dummy=not_use]"));

    // Only the program named by "launch" became executable.
    EXPECT_NE(fs::status(world.gameFolder() / "bin/demo_game").permissions() & fs::perms::owner_exec,
              fs::perms::none);
    EXPECT_EQ(fs::status(world.gameFolder() / "data/config.json").permissions() & fs::perms::owner_exec,
              fs::perms::none);

    // The record as the uninstaller plug-in reads it.
    const Core::InstalledAppInfo stored = world.record();
    // Decoded for kApp from the stored file's bytes; its version, completion flag and path must
    // match what the launcher wrote.
    const auto plugin =
        InstallerPlugins::readRecordFromCipher(readFile(stored.filePath), kApp);
    EXPECT_EQ(plugin.app_version, "1.0.2");
    EXPECT_EQ(plugin.app_complete, "y");
    EXPECT_EQ(fs::path(plugin.installed_path), world.gameFolder());

    // The uninstall entry and the two shortcuts.
    Platform::RegistryStore machine(Platform::RegistryRoot::LocalMachine);
    const std::string key = std::string("SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") + kApp;
    Platform::RegistryValue location;
    // getValue is expected to return false when it finds the value; a true result is reported as a
    // missing uninstall entry.
    ASSERT_FALSE(machine.getValue(key, "InstallLocation", location)) << "no uninstall entry " << key;
    EXPECT_EQ(fs::path(location.text), world.gameFolder());
    bool desktop = false, menu = false;
    // A shortcut is any entry whose file name contains "DemoGame". A directory that does not exist
    // is skipped, which leaves its flag false.
    for (const auto& folder : {Platform::Shortcut::desktopDirectory(), Platform::Shortcut::startMenuDirectory()}) {
        if (!fs::exists(folder)) continue;
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (!contains(entry.path().filename().string(), "DemoGame")) continue;
            (folder == Platform::Shortcut::desktopDirectory() ? desktop : menu) = true;
        }
    }
    EXPECT_TRUE(desktop);
    EXPECT_TRUE(menu);
}

// The folder the install-path page names is the one the game goes to.
TEST_F(LauncherRoad, TheInstallPathPageShowsTheFolderTheGameIsInstalledIn) {
    LauncherWorld world(DevServer::Testing::demoContentFolder());
    const struct {
        const char* what;
        std::string link;
        fs::path folder;
    } cases[] = {
        {"below the launcher's own root", kLink, world.gamesFolder() / "Zelk" / "DemoGame"},
        {"a custom path", std::string(kLink) + "&game_install_path_type=custom_path",
         world.gamesFolder() / "DemoGame"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from no game, record or log, so its run is a fresh install into the
        // case's folder.
        forgetEarlierRuns(world);
        fs::remove_all(c.folder);
        ASSERT_TRUE(world.runLauncher(c.link).ended);
        const std::string log = world.launcherLog();
        const std::string shownMark = "install path page shows \"";
        const std::size_t at = log.find(shownMark);
        ASSERT_NE(at, std::string::npos) << log;
        const std::size_t from = at + shownMark.size();
        // The text between the mark and the next double quote.
        const std::string shown = log.substr(from, log.find('"', from) - from);
        EXPECT_EQ(shown, c.folder.string());
        // The record and the meta.json placed there confirm that the folder shown is the folder
        // used.
        EXPECT_EQ(world.record().installedPath, shown);
        EXPECT_TRUE(fs::exists(fs::path(shown) / "meta.json")) << shown;
    }
}

// The launcher hands the link's token to the game, yet its own command line,
// which every local user may read while its window stays open, no longer
// holds it.
TEST_F(LauncherRoad, TheTokenGoesOnToTheGameButLeavesTheLaunchersCommandLine) {
    LauncherWorld world(DevServer::Testing::demoContentFolder());
    // A recognizable token, so that its absence from the command line can be checked.
    const std::string token = "s3cr3t-t0k3n";
    const std::string link = std::string(kLink) + "&web_idp_token=" + token;
    ASSERT_TRUE(world.runLauncher(link).ended);
    ASSERT_EQ(world.gameLaunches().size(), 1u) << world.launcherLog();
    EXPECT_TRUE(contains(world.gameLaunches()[0], "&web_idp_token=" + token + "&")) << world.gameLaunches()[0];

    // Installed and current: the main window waits for its start button.
    fs::remove_all(Core::LauncherLogger::defaultFolder());
    world.pressStart(false);
    const auto launcher = world.startLauncher(link);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Polls every 20 milliseconds, for up to 60 seconds, for the log line.
    while (!contains(world.launcherLog(), "main window: start button") && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(contains(world.launcherLog(), "main window: start button")) << world.launcherLog();
    // /proc/<pid>/cmdline holds the arguments separated by NUL bytes.
    const std::string seen = readFile("/proc/" + std::to_string(launcher->pid()) + "/cmdline");
    launcher->kill();
    // The token's characters are expected to be overwritten by as many 'x' characters, followed by
    // "&dummy=not_use" and the NUL that ends the argument; e.g. a 12-character token leaves 12
    // 'x'.
    const std::string blanked = "&web_idp_token=" + std::string(token.size(), 'x') + "&dummy=not_use" +
                                std::string(1, '\0');
    EXPECT_NE(seen.find(blanked), std::string::npos) << seen;
    EXPECT_EQ(seen.find(token), std::string::npos) << seen;
}

TEST_F(LauncherRoad, PatchesAcrossTwoVersionsAndKeepsTheRecordStepByStep) {
    const fs::path oldest = buildContent(TestSupport::environment().root() / "content-1.0.0", {"1.0.0"});
    LauncherWorld world(oldest);
    ASSERT_TRUE(world.runLauncher().ended);
    expectInstalled(world, "1.0.0");
    // This file is in no file list, and the patch must leave it untouched.
    writeFile(world.gameFolder() / "saves/slot1.sav", "the player's own file");

    world.serve(DevServer::Testing::demoContentFolder());
    // Only the requests of the patching run are counted below.
    world.server().clearRequests();
    RunResult run = world.runLauncher();
    ASSERT_TRUE(run.ended);
    expectInstalled(world, "1.0.2");
    EXPECT_FALSE(fs::exists(world.gameFolder() / "data/tutorial.txt"));  // removed by 1.0.2
    EXPECT_EQ(readFile(world.gameFolder() / "saves/slot1.sav"), "the player's own file");
    EXPECT_FALSE(fs::exists(world.gamesFolder() / "Zelk/tmpFolder"));

    int patchLists = 0;
    // Paths containing "/to/" are counted as patch-list requests; two or more match the two steps
    // that the log lines below record.
    for (const auto& r : world.server().requests()) patchLists += contains(r.path, "/to/") ? 1 : 0;
    EXPECT_GE(patchLists, 2);
    const std::string log = world.launcherLog();
    EXPECT_TRUE(contains(log, "game ver: 1.0.1, complete: y"));
    EXPECT_TRUE(contains(log, "game ver: 1.0.2, complete: y"));
    // The patch's own figures: at least every file of 1.0.2 that differs
    // from 1.0.1, which the last step fetched or rewrote.
    std::map<std::string, std::string> before;
    // Files new in 1.0.2 are looked up with operator[], which inserts an empty hash, so they count
    // as changed with their full size.
    for (const auto& item : world.files("1.0.1")) before[item.path] = item.fileHash;
    unsigned long long changed = 0;
    for (const auto& item : world.files("1.0.2")) changed += before[item.path] == item.fileHash ? 0 : item.fileSize;
    const Measured patch = measuredIn(log, "patch");
    ASSERT_TRUE(patch.found) << log;
    EXPECT_GT(changed, 0u);
    // At least, not equal: restores or rewrites may fetch more than the differing files.
    EXPECT_GE(patch.bytes, changed);
    EXPECT_GT(patch.seconds, 0);
    // One launch from each run.
    ASSERT_EQ(world.gameLaunches().size(), 2u) << launchesText(world);
    EXPECT_EQ(world.gameLaunches().back().rfind("demo_game 1.0.2 ", 0), 0u);
}

TEST_F(LauncherRoad, ADamagedFileIsRestoredBeforeItIsPatched) {
    LauncherWorld world(olderContent());
    ASSERT_TRUE(world.runLauncher().ended);
    expectInstalled(world, "1.0.1");
    // Neither its 1.0.1 nor its 1.0.2 content.
    writeFile(world.gameFolder() / "data/level1.txt", "scribbled over");

    world.serve(DevServer::Testing::demoContentFolder());
    ASSERT_TRUE(world.runLauncher().ended);
    expectInstalled(world, "1.0.2");
    // The log marks the repair of the scribbled file with "(Restore)".
    EXPECT_TRUE(contains(world.launcherLog(), "(Restore)"));
    EXPECT_EQ(world.gameLaunches().size(), 2u) << launchesText(world);
}

TEST_F(LauncherRoad, AMissingMetaJsonIsRestoredBeforeTheGameStarts) {
    LauncherWorld world(DevServer::Testing::demoContentFolder());
    ASSERT_TRUE(world.runLauncher().ended);
    const std::string meta = readFile(world.gameFolder() / "meta.json");
    fs::remove(world.gameFolder() / "meta.json");
    // Even with instant execution, the missing meta.json is fetched again before the start, and
    // its content must match the one first installed.
    ASSERT_TRUE(world.runLauncher(std::string(kLink) + "&game_instant_execution=true").ended);
    EXPECT_EQ(readFile(world.gameFolder() / "meta.json"), meta);
    EXPECT_TRUE(contains(world.launcherLog(), "download file: meta.json(Restore)"));
    EXPECT_EQ(world.gameLaunches().size(), 2u) << launchesText(world);
}

// Each fault mode of the server on one game file, for good: three attempts,
// the catalogue error, no record of a finished install, no game started;
// then the same link without the fault finishes the install.
TEST_F(LauncherRoad, DownloadFaultsEndInTheirErrorAndTheNextRunFinishes) {
    struct Case {
        std::string fault;
        std::string code;
        // A request sent on a reused connection that closes unanswered is
        // sent once more on a fresh one: up to once per attempt.
        int resent = 0;
    };
    // The 404 and 500 cases expect the status after the catalogue code; a dropped connection may
    // be resent once per attempt, hence 3.
    const std::vector<Case> cases = {
        {R"("mode":"404")", codeOf(26) + " - 404"},
        {R"("mode":"500")", codeOf(26) + " - 500"},
        {R"("mode":"wrong_bytes")", codeOf(13)},
        {R"("mode":"truncate","bytes":5)", codeOf(27)},
        {R"("mode":"drop")", codeOf(27), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        LauncherWorld world(DevServer::Testing::demoContentFolder());
        // Only level1.txt of 1.0.2 is faulted; every other file is served normally.
        world.server().setFaults(R"([{"path":"/files/apps/1001/1.0.2/data/level1.txt",)" + c.fault + "}]");
        RunResult failed = world.runLauncher();
        ASSERT_TRUE(failed.ended);
        EXPECT_TRUE(contains(world.launcherLog(), c.code)) << world.launcherLog();
        EXPECT_TRUE(world.gameLaunches().empty());
        EXPECT_NE(world.record().appComplete, "y");
        int attempts = 0;
        for (const auto& r : world.server().requests()) {
            attempts += (r.method == "GET" && contains(r.path, "1.0.2/data/level1.txt")) ? 1 : 0;
        }
        // At least three attempts, and no more than three plus the allowed resends.
        EXPECT_GE(attempts, 3);
        EXPECT_LE(attempts, 3 + c.resent);
        EXPECT_FALSE(fs::exists(world.gameFolder() / "data/level1.txt"));

        world.server().clearFaults();
        ASSERT_TRUE(world.runLauncher().ended);
        expectInstalled(world, "1.0.2");
        EXPECT_EQ(world.gameLaunches().size(), 1u) << launchesText(world);
        // Each case builds a new world over the same folders, so this case's game, records and
        // logs are removed.
        fs::remove_all(world.gamesFolder());
        fs::remove_all(Core::InstalledInfo::defaultFolder());
        fs::remove_all(Core::LauncherLogger::defaultFolder());
    }
}

TEST_F(LauncherRoad, AKilledInstallIsCompletedByTheNextRunWithoutFetchingAgain) {
    LauncherWorld world(DevServer::Testing::demoContentFolder());
    const auto files = world.files("1.0.2");
    // The largest file, throttled, gives the most time to kill the launcher in the middle of it.
    const auto largest = *std::max_element(files.begin(), files.end(),
                                           [](auto& a, auto& b) { return a.fileSize < b.fileSize; });
    world.server().setFaults(R"([{"path":"/files/apps/1001/1.0.2/)" + largest.path +
                             R"(","mode":"slow","bytesPerSecond":20000}])");
    {
        auto launcher = world.startLauncher();
        const fs::path partial = world.gameFolder() / (largest.path + ".part");
        // Up to 1200 rounds of 50 milliseconds, 60 seconds in all, until the partial file holds
        // more than 40000 bytes.
        for (int i = 0; i < 1200 && !(fs::exists(partial) && fs::file_size(partial) > 40000); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_TRUE(fs::exists(partial));
        launcher->kill();
    }
    // The size left in the partial file after the kill; the next run must continue from here.
    const auto kept = fs::file_size(world.gameFolder() / (largest.path + ".part"));
    world.server().clearFaults();
    world.server().clearRequests();
    ASSERT_TRUE(world.runLauncher().ended);
    expectInstalled(world, "1.0.2");
    bool ranged = false;
    // Every file GET of the second run must be for the largest file, since the others were
    // complete. One must be a Range request from the kept size to the last byte; e.g. 45000 bytes
    // kept of 100000 gives "bytes=45000-99999".
    for (const auto& r : world.server().requests()) {
        if (r.method != "GET" || !contains(r.path, "/files/")) continue;
        EXPECT_TRUE(contains(r.path, largest.path)) << "fetched again: " << r.path;
        ranged = ranged || r.range == "bytes=" + std::to_string(kept) + "-" + std::to_string(largest.fileSize - 1);
    }
    EXPECT_TRUE(ranged);
}

TEST_F(LauncherRoad, ASecondStartHandsTheLinkToTheRunningGame) {
    LauncherWorld world(DevServer::Testing::demoContentFolder());
    // The game stays a while with its window endpoint open.
    ASSERT_TRUE(world.runLauncher(kLink, 120, {{"ZELK_DEMO_GAME_STAY_SECONDS", "30"}}).ended);
    // Waits up to 10 seconds for the game's launch line.
    for (int i = 0; i < 200 && world.gameLaunches().empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(world.gameLaunches().size(), 1u) << launchesText(world);

    const std::string second = std::string(kLink) + "&invite_code=second";
    RunResult run = world.runLauncher(second);
    ASSERT_TRUE(run.ended);
    bool handedOff = false;
    // Polls for up to 10 seconds for a hand-off line that carries the second link's invite code.
    for (int i = 0; i < 200 && !handedOff; ++i) {
        for (const auto& line : world.gameLaunches()) {
            handedOff = handedOff || (contains(line, "handoff [") && contains(line, "invite_code=second"));
        }
        if (!handedOff) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(handedOff) << world.launcherLog();
    EXPECT_EQ(world.gameLaunches().size(), 2u) << launchesText(world);  // the launch and the hand-off, no second game

    // A text too long for the game's block is an error in the log, not a silent drop.
    const std::string tooLong = std::string(kLink) + "&invite_code=" + std::string(10000, 'x');
    ASSERT_TRUE(world.runLauncher(tooLong).ended);
    EXPECT_TRUE(contains(world.launcherLog(), "the command text for the running game is too long"));
    EXPECT_EQ(world.gameLaunches().size(), 2u) << launchesText(world);
    endProgramAt(world.gameFolder() / "bin/demo_game");
}

TEST_F(LauncherRoad, InstantExecutionStartsACurrentGameWithoutFetchingFiles) {
    LauncherWorld world(DevServer::Testing::demoContentFolder());
    ASSERT_TRUE(world.runLauncher().ended);
    world.server().clearRequests();
    ASSERT_TRUE(world.runLauncher(std::string(kLink) + "&game_instant_execution=true").ended);
    EXPECT_EQ(world.gameLaunches().size(), 2u) << launchesText(world);
    // The second run fetches no game file.
    for (const auto& r : world.server().requests()) EXPECT_FALSE(contains(r.path, "/files/")) << r.path;
}

// ---- hostile answers ----------------------------------------------------------

TEST_F(LauncherRoad, AFileListPathOutsideTheGameFolderIsRefusedWithNothingWritten) {
    LauncherWorld world(DevServer::Testing::demoContentFolder());
    // The real list with one path turned into a way out of the folder.
    Core::HTTPClient client{Core::HTTPClientSettings{}};
    auto request = std::make_shared<Core::HTTPRequest>();
    const std::string listPath = "/apps/1001/versions/1.0.2/platform/W/ip/2130706433";
    request->setURL(Core::URL(world.server().plainBaseUrl() + listPath));
    std::string body = client.request(request)->getBody();
    const std::string from = "\"path\":\"data/config.json\"";
    ASSERT_NE(body.find(from), std::string::npos) << body;
    // One listed path now climbs two folders up.
    body.replace(body.find(from), from.size(), "\"path\":\"../../escaped.json\"");
    // Answers every platform list request with status 200 and the edited body.
    nlohmann::json fault = nlohmann::json::array(
        {{{"path", "/apps/1001/versions/1.0.2/platform/*"}, {"mode", "status"}, {"status", 200}, {"body", body}}});
    world.server().setFaults(fault.dump());

    ASSERT_TRUE(world.runLauncher().ended);
    EXPECT_TRUE(contains(world.launcherLog(), codeOf(23))) << world.launcherLog();
    // Nothing may appear where the path would lead, above the game folder or below "Zelk".
    EXPECT_FALSE(fs::exists(world.gamesFolder() / "escaped.json"));
    EXPECT_FALSE(fs::exists(world.gamesFolder() / "Zelk/escaped.json"));
    EXPECT_TRUE(world.gameLaunches().empty());
}

TEST_F(LauncherRoad, ALaunchPathOutsideTheGameFolderIsNeverStarted) {
    LauncherWorld world(DevServer::Testing::demoContentFolder());
    ASSERT_TRUE(world.runLauncher().ended);
    ASSERT_EQ(world.gameLaunches().size(), 1u) << launchesText(world);
    const fs::path marker = world.gamesFolder() / "outside-ran";
    const fs::path outside = world.gamesFolder() / "outside.sh";
    // A script that creates the marker file if it is ever run.
    writeFile(outside, "#!/bin/sh\ntouch '" + marker.string() + "'\n");
    fs::permissions(outside, fs::perms::owner_all);

    // The game's meta.json names programs outside its folder, by each way out.
    for (const std::string launch : {"../../outside.sh", "/bin/sh", "bin/../../../outside.sh", "bin/escape"}) {
        SCOPED_TRACE(launch);
        // The symlink is replaced each round so that the last case finds it.
        fs::remove(world.gameFolder() / "bin/escape");
        fs::create_symlink(outside, world.gameFolder() / "bin/escape");
        writeFile(world.gameFolder() / "meta.json", R"({"launch": ")" + launch + R"(", "icon": "icon.png"})");
        fs::remove_all(Core::LauncherLogger::defaultFolder());
        ASSERT_TRUE(world.runLauncher(std::string(kLink) + "&game_instant_execution=true").ended);
        EXPECT_TRUE(contains(world.launcherLog(), codeOf(45))) << world.launcherLog();
        // The count stays at the first run's one launch: nothing new was started.
        EXPECT_EQ(world.gameLaunches().size(), 1u) << launchesText(world);
    }
    // Gives any wrongly started script time to create the marker before it is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(fs::exists(marker));
}

// A meta.json that cannot start the game ends the launcher with its code and
// starts nothing; none of them leaves the launcher running.
TEST_F(LauncherRoad, AMetaJsonThatCannotStartTheGameEndsTheLauncherWithItsCode) {
    LauncherWorld world(DevServer::Testing::demoContentFolder());
    // A fresh install comes first, so the record and the game exist for the broken meta.json
    // below.
    forgetEarlierRuns(world);
    ASSERT_TRUE(world.runLauncher().ended);
    ASSERT_EQ(world.gameLaunches().size(), 1u) << launchesText(world);
    struct Case {
        const char* name;
        std::string meta;
        int error;
    };
    const std::vector<Case> cases = {
        {"not JSON", R"({"launch": "bin/demo_game", )", 43},
        {"a launch in a folder that does not exist", R"({"launch": "nowhere/demo_game", "icon": "icon.png"})", 45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(world.gameFolder() / "meta.json", c.meta);
        fs::remove_all(Core::LauncherLogger::defaultFolder());
        const RunResult run = world.runLauncher(std::string(kLink) + "&game_instant_execution=true", 60);
        ASSERT_TRUE(run.ended) << "the launcher did not end\n" << world.launcherLog();
        // The launcher ends with 0 even though the start failed; the error shows in the log's
        // pop-up line.
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(contains(world.launcherLog(), "error pop-up shown") &&
                    contains(world.launcherLog(), codeOf(c.error)))
            << world.launcherLog();
        EXPECT_EQ(world.gameLaunches().size(), 1u) << launchesText(world);
    }
}

// The links that start an installed game name no install folder: the
// remote-launch start link and the migrated shortcut's link. Both start the
// game the record names.
TEST_F(LauncherRoad, AStartLinkWithoutAnInstallFolderStartsTheInstalledGame) {
    LauncherWorld world(DevServer::Testing::demoContentFolder());
    forgetEarlierRuns(world);
    ASSERT_TRUE(world.runLauncher().ended);
    ASSERT_EQ(world.gameLaunches().size(), 1u) << world.launcherLog();

    struct Case {
        const char* name;
        std::string link;
        std::string started;  // the game's argument: the link as the launcher passes it on
    };
    // The expected arguments list the link's parameters in alphabetical order, whatever their
    // order in the link, with "&dummy=not_use]" closing them; the token is passed on as given.
    const std::vector<Case> cases = {
        {"remote launch",
         "zelklauncher:?app_id=1001&game_instant_execution=true&envi=live&web_idp_token=t0k3n&start_point=7",
         "zelklauncher:?app_id=1001&envi=live&game_instant_execution=true&start_point=7&web_idp_token=t0k3n"
         "&dummy=not_use]"},
        {"migrated shortcut", "zelklauncher:?app_id=1001&start_point=5&envi=live",
         "zelklauncher:?app_id=1001&envi=live&start_point=5&dummy=not_use]"},
    };
    // Counts the first run's launch; each case must add exactly one.
    std::size_t expected = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Core::LauncherLogger::defaultFolder());
        const RunResult run = world.runLauncher(c.link, 60);
        ASSERT_TRUE(run.ended) << world.launcherLog();
        EXPECT_FALSE(contains(world.launcherLog(), "error pop-up shown")) << world.launcherLog();
        const auto lines = world.gameLaunches();
        ASSERT_EQ(lines.size(), ++expected) << world.launcherLog();
        EXPECT_EQ(lines.back(), "demo_game 1.0.2 [" + c.started);
    }
}

// The stand-in user cancels while the road runs and then continues: the stop
// ends the running download at once ("launcher stop"), and the continued run
// finishes the game and starts it. One slow file keeps the road busy.
TEST_F(LauncherRoad, CancelStopsTheRoadAndContinueFinishesIt) {
    // An install of 1.0.0 followed by its patch to 1.0.2, in one run.
    static const fs::path content =
        buildContent(TestSupport::environment().root() / "content-unreleased", {"1.0.0", "1.0.1", "1.0.2"},
                     [](const fs::path& appFolder) {
                         // The site description two folders above the app folder gets 1.0.1 and
                         // 1.0.2 as its "unreleased" list.
                         const fs::path site = appFolder.parent_path().parent_path() / "site.json";
                         auto json = nlohmann::json::parse(readFile(site));
                         json["apps"]["1001"]["unreleased"] = {"1.0.1", "1.0.2"};
                         writeFile(site, json.dump());
                     });
    struct Case {
        const char* name;
        int stateText;       // where the stand-in cancels
        const char* slowPath;  // the file answers that crawl, once
    };
    const std::vector<Case> cases = {
        {"during the install's download", 127, "/files/apps/1001/1.0.0/*"},
        {"during the patch", 104, "/files/apps/1001/patches/*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LauncherWorld world(content);
        forgetEarlierRuns(world);
        // Answers from the matching files crawl at 4 bytes a second for one request only, so the
        // continued run is not slowed.
        world.server().setFaults(std::string(R"([{"path":")") + c.slowPath +
                                 R"(","mode":"slow","bytesPerSecond":4,"count":1}])");
        world.cancelAt(Core::LauncherPlatform::getString(std::to_string(c.stateText)));
        const RunResult run = world.runLauncher(kLink, 90);
        std::string log = world.launcherLog();
        // Adds each slowed request to the text shown on failure.
        for (const auto& r : world.server().requests()) {
            if (!r.fault.empty()) log += "\nslowed: " + r.method + " " + r.path;
        }
        ASSERT_TRUE(run.ended) << "the launcher hung\n" << log;
        EXPECT_EQ(run.exitCode, 0);
        const std::size_t cancelled = log.find("stand-in user cancels");
        const std::size_t stopped = log.find("launcher stop");
        const std::size_t continued = log.find("stand-in user continues");
        ASSERT_NE(cancelled, std::string::npos) << log;
        ASSERT_NE(stopped, std::string::npos) << log;
        ASSERT_NE(continued, std::string::npos) << log;
        // The first cancel, stop and continue lines must appear in that order.
        EXPECT_LT(cancelled, stopped);
        EXPECT_LT(stopped, continued);
        expectInstalled(world, "1.0.2");
        EXPECT_EQ(world.gameLaunches().size(), 1u) << launchesText(world);
    }
}

TEST_F(LauncherRoad, APreviousFolderThatIsNotTheGamesIsNeverDeleted) {
    LauncherWorld world(DevServer::Testing::demoContentFolder());
    struct Case {
        const char* name;
        fs::path folder;
        std::function<void(const fs::path&)> fill;
        bool metaKept;
    };
    // All three folders lie below the isolated home folder.
    const fs::path home = TestSupport::environment().home();
    const std::vector<Case> cases = {
        {"the home folder", home, [](const fs::path& f) { writeFile(f / "notes.txt", "mine"); }, false},
        {"a folder without a game", home / "Documents/work",
         [](const fs::path& f) { writeFile(f / "notes.txt", "mine"); }, false},
        {"an old game folder with the player's files", home / "OldGames/DemoGame",
         [](const fs::path& f) {
             writeFile(f / "notes.txt", "mine");
             writeFile(f / "meta.json", R"({"launch":"bin/demo_game"})");
             writeFile(f / "data/config.json", "old");
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(c.folder);
        c.fill(c.folder);
        {
            Core::InstalledInfo records(Core::InstalledInfo::defaultFolder());
            // An earlier, incomplete ("n") record that names the case's folder as the install
            // path.
            Core::InstalledAppInfo stale(kApp, "1.0.2", "n", c.folder.string(), "DemoGame", "", false, false);
            records.setApplicationInfo(kApp, stale);
            ASSERT_TRUE(records.writeApplicationInfo(kApp));
        }
        ASSERT_TRUE(world.runLauncher().ended);
        // The player's file survives in every case, while the game is installed in its own folder.
        EXPECT_EQ(readFile(c.folder / "notes.txt"), "mine");
        expectInstalled(world, "1.0.2");
        fs::remove_all(world.gamesFolder());
        fs::remove_all(Core::InstalledInfo::defaultFolder());
    }
    // The listed files of the old game went; the player's file stayed.
    EXPECT_FALSE(fs::exists(home / "OldGames/DemoGame/data/config.json"));
}

}  // namespace
}  // namespace ZELK::LauncherTests
