/*
 * Starts and supervises child programs for the launcher tests, builds content folders holding
 * chosen game versions, and runs the launcher against a local dev server. A ChildProcess is
 * spawned with the parent environment plus overrides, then polled by wait until it exits or its
 * deadline passes. LauncherWorld owns the server and points two things at it: the in-process
 * ServerAddresses, which files() uses, and a JSON settings file that the launcher child finds
 * through ZELK_SETTINGS. Call cancelAt and pressStart before starting the launcher, because each
 * one rewrites the settings file immediately.
 */
#include "launcher_support.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "core/launcher_logger.h"
#include "protocol/launcher_network.h"
#include "protocol/server_addresses.h"
#include "testsupport/isolated_env.h"

extern char** environ;

namespace ZELK::LauncherTests {

namespace fs = std::filesystem;

ChildProcess::ChildProcess(const fs::path& program, const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& extraEnvironment) {
    std::vector<std::string> args{program.string()};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // An entry with no '=' makes find return npos, so the whole entry is used as the name.
        const std::string name = entry.substr(0, entry.find('='));
        // Parent variables that are also in extraEnvironment are dropped, so the override replaces
        // them rather than appearing twice.
        if (!extraEnvironment.count(name)) env.push_back(entry);
    }
    for (const auto& [name, value] : extraEnvironment) env.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = 0;
    // posix_spawn takes argv[0] as a path and does no PATH search, so the program must be given as
    // a full or relative path.
    if (int err = posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()); err != 0) {
        throw std::runtime_error("cannot start " + program.string() + ": " + std::strerror(err));
    }
    pid_ = pid;
}

ChildProcess::~ChildProcess() {
    // Kills a child that was never waited for, so a failed test leaves no launcher or game
    // running.
    if (!reaped_) {
        kill();
    }
}

RunResult ChildProcess::wait(double seconds) {
    // The deadline uses steady_clock, so changes to the wall clock cannot shorten or lengthen the
    // wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!reaped_) {
        if (::waitpid(pid_, &status_, WNOHANG) == pid_) {
            reaped_ = true;
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill();
            // On timeout the child is killed and reaped, and ended=false tells the caller it did
            // not finish on its own.
            return {false, -1};
        }
        // Polls with WNOHANG every 20 ms instead of blocking, which is what lets the deadline be
        // enforced.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A signal death is reported shell-style: a child killed by SIGKILL (9) gives 128 + 9 = 137.
    return {true, WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_)};
}

void ChildProcess::kill() {
    // Safe to call twice, and the destructor calls it again after wait has already reaped the
    // child.
    if (reaped_) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status_, 0);
    reaped_ = true;
}

void endProgramAt(const fs::path& program) {
    std::error_code ec;
    // Canonicalising the program path lets it match /proc/<pid>/exe, which holds a resolved path.
    const fs::path wanted = fs::weakly_canonical(program, ec);
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        // Only numeric /proc entries are processes; entries such as "self" or "sys" are skipped.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code linkError;
        // If the link cannot be read, for example for another user's process, the error code is
        // set and the returned path does not match.
        if (fs::read_symlink(entry.path() / "exe", linkError) == wanted) ::kill(std::stoi(name), SIGTERM);
    }
}

fs::path stagedDemoSource() {
    return TestSupport::builtProgram("devserver").parent_path().parent_path() / "devserver-demo-source";
}

fs::path buildContent(const fs::path& folder, const std::vector<std::string>& versions,
                      const std::function<void(const fs::path& appFolder)>& edit) {
    const fs::path source = folder / "source";
    const fs::path content = folder / "content";
    // Clearing the folder first keeps files from an earlier run out of the new content.
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy(stagedDemoSource(), source, fs::copy_options::recursive);
    for (const auto& entry : fs::directory_iterator(source / "apps" / kApp)) {
        // Any version directory not named in `versions` is deleted, so the content carries only
        // the requested versions.
        if (std::find(versions.begin(), versions.end(), entry.path().filename().string()) == versions.end()) {
            fs::remove_all(entry.path());
        }
    }
    // The edit runs on the staged copy before the content tool, so its changes reach the built
    // content.
    if (edit) edit(source / "apps" / kApp);
    ChildProcess tool(TestSupport::builtProgram("devserver_content"),
                      {"--source", source.string(), "--out", content.string()});
    RunResult result = tool.wait(120);
    // Throws both on timeout and on a nonzero exit code.
    if (!result.ended || result.exitCode != 0) throw std::runtime_error("devserver_content failed");
    return content;
}

LauncherWorld::LauncherWorld(const fs::path& content) {
    fs::create_directories(gamesFolder());
    serve(content);
}

// Resets the process-wide addresses so the next test does not reach a server that no longer
// exists.
LauncherWorld::~LauncherWorld() { Protocol::ServerAddresses::reset(); }

void LauncherWorld::serve(const fs::path& content) {
    // Destroys the previous server object before the new one is created.
    server_.reset();
    server_ = std::make_unique<DevServer::Testing::DevServerProcess>(
        DevServer::Testing::DevServerOptions{content, "", {}, {}});
    Protocol::ServerAddresses a;
    a.webBaseOverride = server_->plainBaseUrl();
    for (const char* env : {"dev", "test", "sandbox", "live"}) {
        a.logCollectors[env] = server_->plainBaseUrl();
        a.analyticsCollectors[env] = server_->plainBaseUrl();
    }
    Protocol::ServerAddresses::replace(a);
    writeSettings();
}

fs::path LauncherWorld::gamesFolder() const { return TestSupport::environment().home() / "Games"; }
fs::path LauncherWorld::gameFolder() const { return gamesFolder() / "Zelk" / "DemoGame"; }
fs::path LauncherWorld::settingsFile() const { return TestSupport::environment().root() / "launcher-settings.json"; }

void LauncherWorld::cancelAt(const std::string& stateText) {
    cancelAt_ = stateText;
    writeSettings();
}

void LauncherWorld::pressStart(bool press) {
    pressStart_ = press;
    writeSettings();
}

void LauncherWorld::writeSettings() {
    const std::string base = server_->plainBaseUrl();
    std::string collectors;
    for (const char* env : {"live", "dev", "test", "sandbox"}) {
        // Builds "\"live\":\"B\",\"dev\":\"B\",\"test\":\"B\",\"sandbox\":\"B\"", placing a comma
        // before every entry after the first.
        collectors += std::string(collectors.empty() ? "" : ",") + "\"" + env + "\":\"" + base + "\"";
    }
    std::ostringstream json;
    json << R"({"protocol":{"webBaseUrl":")" << base << R"(","logCollector":{)" << collectors
         << R"(},"analyticsCollector":{)" << collectors << R"(}},"launcher":{"webBaseUrl":{)" << collectors
         << R"(},"logUploadBaseUrl":{)" << collectors << R"(}},"ui":{"headless":{"installPath":")"
         << gamesFolder().string() << R"(","cancelAt":")" << cancelAt_ << R"(","pressStart":)"
         << (pressStart_ ? "true" : "false") << "}}}";
    TestSupport::writeFile(settingsFile(), json.str());
}

std::unique_ptr<ChildProcess> LauncherWorld::startLauncher(const std::string& link,
                                                           const std::map<std::string, std::string>& environment) {
    std::map<std::string, std::string> env = environment;
    // Set after copying the caller's map, so it always wins over a ZELK_SETTINGS passed in
    // `environment`.
    env["ZELK_SETTINGS"] = settingsFile().string();
    return std::make_unique<ChildProcess>(TestSupport::builtProgram("Zelk_Launcher"),
                                          std::vector<std::string>{link + "&dummy=not_use"}, env);
}

RunResult LauncherWorld::runLauncher(const std::string& link, double seconds,
                                     const std::map<std::string, std::string>& environment) {
    // The temporary ChildProcess is destroyed after wait returns, and by then the child has been
    // reaped.
    return startLauncher(link, environment)->wait(seconds);
}

std::vector<std::string> LauncherWorld::gameLaunches() const {
    std::vector<std::string> lines;
    // If the log file is missing, the stream fails at once and the result is an empty vector.
    std::ifstream in(gameFolder() / "bin" / "launch_log.txt");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string LauncherWorld::launcherLog() const {
    std::string all;
    const fs::path folder = Core::LauncherLogger::defaultFolder();
    // Returns an empty string when the launcher has never written a log; otherwise it joins every
    // file in directory-iteration order.
    if (!fs::exists(folder)) return all;
    for (const auto& entry : fs::directory_iterator(folder)) all += TestSupport::readFile(entry.path());
    return all;
}

Core::InstalledAppInfo LauncherWorld::record() const {
    Core::InstalledInfo records(Core::InstalledInfo::defaultFolder());
    return records.getApplicationInfo(kApp);
}

std::vector<Protocol::LauncherFileItem> LauncherWorld::files(const std::string& version) const {
    Service::LauncherNetwork network;
    // Goes through the ServerAddresses set in serve, so it asks the current server.
    auto response = network.requestGameInfo(kApp, version)->getResponse();
    if (!response || !response->isSuccess()) throw std::runtime_error("no file list for " + version);
    return response->getFiles();
}

}  // namespace ZELK::LauncherTests
