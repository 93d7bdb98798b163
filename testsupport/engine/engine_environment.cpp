#include "testsupport/engine/engine_environment.h"

#include "uiframework/cef_module.h"

#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace ZELK::UI::Testing {
namespace {

std::atomic<pid_t> g_chromiumGroup{0};

const bool g_registered = [] {
    ::testing::AddGlobalTestEnvironment(new EngineEnvironment);
    return true;
}();

}  // namespace

pid_t EngineEnvironment::chromiumGroup() { return g_chromiumGroup.load(); }

void EngineEnvironment::SetUp() {
    EngineSettings settings;
    settings.extraSwitches = {"--mute-audio"};
    // Nothing but the local machine is reachable from the tests' pages.
    settings.hostRules = "MAP * ~NOTFOUND, EXCLUDE 127.0.0.1";
    CefModule::start(settings);
    if (auto module = CefModule::current()) g_chromiumGroup = module->chromiumPid();
}

void EngineEnvironment::TearDown() {
    // The engine may have been restarted by a test: its current group counts.
    if (auto module = CefModule::current(); module && module->chromiumPid() > 1) g_chromiumGroup = module->chromiumPid();
    const pid_t child = CefModule::current() ? CefModule::current()->childPid() : 0;
    CefModule::stop();
    const pid_t group = g_chromiumGroup.load();
    // An orderly stop leaves nothing of the engine behind (a killed process
    // may take a moment to go).
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i) {
        gone = livingGroupMembers(group).empty();
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(gone) << "Chromium's group outlived the stop";
    EXPECT_TRUE(child <= 0 || ::kill(child, 0) != 0) << "the engine child outlived the stop";
    if (group > 1) ::kill(-group, SIGKILL);
}

std::vector<pid_t> livingGroupMembers(pid_t group) {
    std::vector<pid_t> members;
    if (group <= 1) return members;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // pid (comm) state ppid pgrp ...: comm may hold blanks, so read after ')'.
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 1));
        char state = '?';
        long long ppid = 0;
        long long pgrp = 0;
        rest >> state >> ppid >> pgrp;
        if (pgrp == group && state != 'Z' && state != 'X') members.push_back(std::stoi(name));
    }
    return members;
}

}  // namespace ZELK::UI::Testing
