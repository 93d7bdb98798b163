/*
 * End-to-end tests that run the built helper program and check its exit code, the log and the runs
 * recorded by the test installation. Each test sets up an Installation and a LogWatch, and each
 * expects a helper run to exit with 1 when its link was handed on and 0 when it was dropped.
 * Whether an agent listens is read from listeningAgentPid and from the scheme pipe's path. A test
 * that lets a helper start the agent ends it with endListeningAgent, because that agent is no
 * child of the test.
 */
#include "agent/tests/agent_test_support.h"

#include "platform/desktop_entry.h"
#include "platform/instance_guard.h"
#include "platform/scheme_handler_registration.h"
#include "platform/scheme_pipe.h"

#include <gtest/gtest.h>

namespace ZELK::AgentTest {
namespace {

namespace SchemePipe = Platform::SchemePipe;

// Ends the agent that a helper started (it is no child of the test).
void endListeningAgent() {
    // The tests read -1 here as no listening agent, so a positive pid is required before a signal
    // is sent.
    const long pid = listeningAgentPid();
    ASSERT_GT(pid, 0);
    ::kill(static_cast<pid_t>(pid), SIGTERM);
    // The agent counts as gone once the pipe path is removed; symlink_status checks the entry
    // itself, so a path that is still a link counts as present.
    EXPECT_TRUE(eventually([] { return !fs::exists(fs::symlink_status(SchemePipe::defaultPath())); }));
}

TEST(HelperEndToEnd, ALinkReachesARunningAgentAndStartsTheUpdater) {
    Installation installation;
    LogWatch log;
    Program agent("QuillmereLauncherAgent", {});
    ASSERT_TRUE(eventually([] { return listeningAgentPid() > 0; }));

    struct Case {
        Arguments helperArguments;
    } cases[] = {
        {{"zelklauncher:?app_id=2001"}},
        {{"zelklauncher:?app_id=2002&game_name=Quiet%20Hills&envi=dev&game_instant_execution=1"}},
        {{"zelklauncher:?app_id=2003&web_idp_token=TOKEN-2003"}},
        {{"zelklauncher:?app_id=2004", "--extra", "x"}},
        // Arguments that a blank-joined text would split or merge.
        {{"zelk:?app_id=2005&game_name=Two Words"}},
        {{"zelklauncher:?app_id=2006", "tail&dummy=not_use"}},
        {{"zelklauncher:?app_id=2007", "say \"hi\" to C:\\x\\", ""}},
    };
    // Each case adds the arguments that its helper run must pass on, as nextProgramArguments
    // derives them from the helper's arguments.
    std::vector<Arguments> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.helperArguments[0]);
        EXPECT_EQ(runToExit("QuillmereLauncherHelper", c.helperArguments), 1);
        expected.push_back(nextProgramArguments(c.helperArguments));
        // Waiting for the run and its end before the next case keeps runs of different cases from
        // overlapping.
        ASSERT_TRUE(installation.waitForRuns(expected.size()));
        ASSERT_TRUE(installation.waitUntilRunsEnded());
    }
    std::sort(expected.begin(), expected.end());
    // Seven cases give seven expected runs, all sent through the one agent started above.
    EXPECT_EQ(installation.runs(), expected);
    EXPECT_FALSE(log.contains("TOKEN-2003"));
    EXPECT_TRUE(log.contains("web_idp_token=***"));
    // An unchanged pid shows that every helper run used the test's agent rather than starting one
    // of its own.
    EXPECT_EQ(listeningAgentPid(), agent.pid());  // no second agent came up
    EXPECT_EQ(agent.terminate(), 0);
}

TEST(HelperEndToEnd, StartsTheAgentWhenNoneRuns) {
    Installation installation;
    LogWatch log;
    // The token lets the test check below that neither the agent's command line nor the log ever
    // holds it.
    const Arguments arguments = {"zelklauncher:?app_id=3001&start_point=2&web_idp_token=TOKEN-3001", "--extra"};
    EXPECT_EQ(runToExit("QuillmereLauncherHelper", arguments), 1);
    // This line is the only sign in the log that the helper itself started the agent.
    EXPECT_TRUE(log.contains("[INFO] [Helper] launch QuillmereLauncherAgent"));
    ASSERT_TRUE(installation.waitForRuns(1));
    EXPECT_EQ(installation.runs(), std::vector<Arguments>{nextProgramArguments(arguments)});
    ASSERT_TRUE(installation.waitUntilRunsEnded());
    // The link reached the agent over its socket: its command line, which
    // every local user can read, holds none of it.
    const long agentPid = listeningAgentPid();
    ASSERT_GT(agentPid, 0);
    // /proc/<pid>/cmdline is readable by every local user; a non-empty read shows that the file
    // was actually read.
    const std::string commandLine = TestSupport::readFile("/proc/" + std::to_string(agentPid) + "/cmdline");
    EXPECT_FALSE(commandLine.empty());
    EXPECT_EQ(commandLine.find("app_id"), std::string::npos) << commandLine;
    EXPECT_EQ(commandLine.find("TOKEN-3001"), std::string::npos) << commandLine;
    EXPECT_FALSE(log.contains("TOKEN-3001"));

    // The started agent serves further links.
    EXPECT_EQ(runToExit("QuillmereLauncherHelper", {"zelklauncher:?app_id=3002"}), 1);
    ASSERT_TRUE(installation.waitForRuns(2));
    // The agent was started by the helper, not by this test, so it must be ended here.
    endListeningAgent();
}

// Each case must exit with 0, log its reason and start no agent; afterwards no agent listens and
// no run was recorded.
TEST(HelperEndToEnd, DropsWhatItCannotHandOn) {
    Installation installation;
    struct Case {
        const char* name;
        Arguments arguments;
        std::string logged;
    } cases[] = {
        {"no argument", {}, "[INFO] [Helper] no app_id in commandline, skip launcher agent"},
        {"no app_id", {"zelklauncher:?game_name=x"}, "[INFO] [Helper] no app_id in commandline, skip launcher agent"},
        {"empty app_id", {"zelklauncher:?app_id=&envi=dev"}, "[INFO] [Helper] no app_id in commandline, skip launcher agent"},
        {"unparsable link", {"zelklauncher:?app_id=1&game_name=.."}, "[ERROR] [Helper] json parsing error"},
        {"too long for a frame", {"zelklauncher:?app_id=1&game_name=" + std::string(1100, 'g')},
         "[ERROR] [Helper] scheme refused: longer than 1023 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh LogWatch for each case keeps a line from an earlier case from satisfying this
        // case's check.
        LogWatch log;
        EXPECT_EQ(runToExit("QuillmereLauncherHelper", c.arguments), 0);
        EXPECT_TRUE(log.contains(c.logged)) << log.text();
        EXPECT_FALSE(log.contains("launch QuillmereLauncherAgent"));
    }
    EXPECT_EQ(listeningAgentPid(), -1);
    EXPECT_TRUE(installation.runs().empty());
}

TEST(HelperEndToEnd, ASecondHelperDropsItsLink) {
    Installation installation;
    LogWatch log;
    // This process holds the helper's single-instance mark, as a running
    // helper would.
    Platform::InstanceGuard::Outcome outcome;
    // Taking the mark under the helper's own name makes this process the running helper in the
    // eyes of any helper started next.
    auto guard = Platform::InstanceGuard::tryTake("QuillmereLauncherHelper", outcome);
    ASSERT_EQ(outcome, Platform::InstanceGuard::Outcome::Taken);
    EXPECT_EQ(runToExit("QuillmereLauncherHelper", {"zelklauncher:?app_id=4001"}), 0);
    EXPECT_TRUE(log.contains("[ERROR] [Helper] duplicate run, drop execution scheme"));
    EXPECT_EQ(listeningAgentPid(), -1);
    // Releasing the mark lets the next helper through, so it hands its link on and starts the
    // agent.
    guard.reset();
    EXPECT_EQ(runToExit("QuillmereLauncherHelper", {"zelklauncher:?app_id=4002"}), 1);
    ASSERT_TRUE(installation.waitForRuns(1));
    endListeningAgent();
}

TEST(HelperEndToEnd, TheRegisteredSchemeHandlerIsTheHelper) {
    // What the install step writes: the scheme key's command, which also
    // registers the desktop's handler of "zelklauncher:".
    const std::string helper = TestSupport::builtProgram("QuillmereLauncherHelper").string();
    // Writes the same command value the install step writes, with the link passed as "%1".
    std::error_code error = Platform::RegistryStore(Platform::HKEY_CLASSES_ROOT)
                                .setValue("zelklauncher\\shell\\open\\command", "",
                                          Platform::RegistryValue::string("\"" + helper + "\" \"%1\""),
                                          Platform::KeyDisposition::CreateIfMissing);
    ASSERT_FALSE(error) << error.message();

    // The registration is checked through the desktop entry that it writes.
    const std::string entry = TestSupport::readFile(Platform::SchemeHandlerRegistration::desktopFile());
    EXPECT_NE(entry.find("\nMimeType=x-scheme-handler/zelklauncher;"), std::string::npos) << entry;
    const std::size_t exec = entry.find("\nExec=");
    ASSERT_NE(exec, std::string::npos) << entry;
    // The offset 6 skips the six characters of "\nExec="; the value runs to the next newline.
    const std::string value = entry.substr(exec + 6, entry.find('\n', exec + 6) - exec - 6);
    // The "%1" of the command must come out as the desktop entry's "%u" placeholder after the
    // helper's path.
    EXPECT_EQ(value, Platform::DesktopEntry::execValue({helper}, {"%u"}));
}

}  // namespace
}  // namespace ZELK::AgentTest
