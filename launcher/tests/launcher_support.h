#pragma once

// Runs the real launcher program against the stand-in server for the
// end-to-end tests: settings pointing at the server, a Games folder for the
// headless install-path page, content folders with chosen game versions.
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "devserver/testing/devserver_process.h"
#include "platform/installed_info.h"
#include "protocol/launcher_records.h"

namespace ZELK::LauncherTests {

inline constexpr const char* kApp = "1001";
inline constexpr const char* kLink =
    "zelklauncher:?app_id=1001&game_name=DemoGame&game_install_path=DemoGame&start_point=5";

struct RunResult {
    bool ended = false;  // within the time allowed
    int exitCode = -1;
};

// A running child program (the launcher, a game).
class ChildProcess {
public:
    ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                 const std::map<std::string, std::string>& extraEnvironment = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    int pid() const { return pid_; }
    // Waits at most `seconds`; a child still running then is killed.
    RunResult wait(double seconds);
    void kill();

private:
    int pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
};

// Ends the processes started from exactly `program` (never others of the
// same name).
void endProgramAt(const std::filesystem::path& program);

// The build's staged demo source (the game in three versions).
std::filesystem::path stagedDemoSource();

// A content folder built from the staged demo source with only `versions`
// of the game; `edit` may change the staged copy first.
std::filesystem::path buildContent(const std::filesystem::path& folder, const std::vector<std::string>& versions,
                                   const std::function<void(const std::filesystem::path& appFolder)>& edit = {});

// One test's world: the server, the settings file, the Games folder.
class LauncherWorld {
public:
    explicit LauncherWorld(const std::filesystem::path& content);
    ~LauncherWorld();

    // Replaces the server (a new publication); the settings follow it.
    void serve(const std::filesystem::path& content);
    DevServer::Testing::DevServerProcess& server() { return *server_; }

    std::filesystem::path gamesFolder() const;
    std::filesystem::path gameFolder() const;  // Games/Zelk/DemoGame
    std::filesystem::path settingsFile() const;
    // The stand-in user cancels once the state text begins with `stateText`,
    // then continues ("ui.headless.cancelAt").
    void cancelAt(const std::string& stateText);
    // Whether the stand-in user presses the main window's start button
    // ("ui.headless.pressStart"); without it the window stays open.
    void pressStart(bool press);

    // Runs the launcher with the link (and more arguments) until it ends.
    RunResult runLauncher(const std::string& link = kLink, double seconds = 120,
                          const std::map<std::string, std::string>& environment = {});
    std::unique_ptr<ChildProcess> startLauncher(const std::string& link = kLink,
                                                const std::map<std::string, std::string>& environment = {});

    // The game's own log lines ("demo_game <version> [args]...").
    std::vector<std::string> gameLaunches() const;
    // The launcher's daily log, whole.
    std::string launcherLog() const;
    Core::InstalledAppInfo record() const;
    std::vector<Protocol::LauncherFileItem> files(const std::string& version) const;

private:
    void writeSettings();

    std::unique_ptr<DevServer::Testing::DevServerProcess> server_;
    std::string cancelAt_;
    bool pressStart_ = true;
};

}  // namespace ZELK::LauncherTests
