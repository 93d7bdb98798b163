/*
 * Provides one engine for the whole test program. Registration at static initialisation hands the
 * environment to gtest. SetUp starts the module with host rules that keep pages on the local
 * machine and records Chromium's process id. TearDown stops the module, then kills that process
 * group.
 */
#include "uiframework/tests/engine_environment.h"

#include "uiframework/cef_module.h"

#include <signal.h>

#include <atomic>

namespace ZELK::UI::Testing {
namespace {

std::atomic<pid_t> g_chromiumGroup{0};

// Running during static initialisation registers the environment before main runs, and gtest takes
// ownership of the pointer.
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
    CefModule::stop();
    // Requiring group > 1 keeps kill from signalling the caller's own group (0) or every process
    // it may reach (1).
    if (const pid_t group = g_chromiumGroup.load(); group > 1) ::kill(-group, SIGKILL);
}

}  // namespace ZELK::UI::Testing
