/*
 * End-to-end tests that start the agent as a real process against a temporary installation whose
 * updater is a test program recording its arguments. Frames go to the agent's socket, either
 * unpadded or through SchemePipe::sendText. Each test then checks the argument lists recorded by
 * the test updater and the lines the agent added to the daily log. The cases cover text checks,
 * redaction, recovery of a kept updater, socket permissions and removal, a refused second agent,
 * running updaters and launchers, missing installs and the log-on entry.
 */
#include "agent/tests/agent_test_support.h"

#include "platform/logon_task.h"
#include "platform/process_util.h"
#include "platform/scheme_pipe.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace ZELK::AgentTest {
namespace {

namespace SchemePipe = Platform::SchemePipe;
namespace Task = Platform::TaskSchedulerUtil;

// These three must match what the agent registers, since two tests compare the whole entry text
// built from them.
const std::string kTaskName = "QuillmereLauncherAgent Task";
const std::string kTaskAuthor = "Varnokplatform Corporation";
const std::string kTaskDescription = "run the application as admin in the background state when Windows start up";

TEST(AgentEndToEnd, FramesStartTheUpdaterWithTheLinkAsOneArgument) {
    LogWatch log;
    Installation installation;
    Program agent("QuillmereLauncherAgent", {});

    // The trailing space is trimmed, and words after the link become separate arguments. Shell
    // characters pass through inside one unchanged argument. The long frame is 21 characters of
    // prefix plus 1003 nines, exactly 1024 bytes.
    struct Case {
        std::string frame;  // sent as it stands, without padding
        Arguments started;  // empty: nothing starts
        std::string logged;
    } cases[] = {
        {"zelklauncher:?app_id=1001&dummy=not_use ", {"zelklauncher:?app_id=1001&dummy=not_use"},
         "[Agent] launch Zelk_Updater"},
        {"zelklauncher:?app_id=1002&game_name=My Game&dummy=not_use -x --y",
         {"zelklauncher:?app_id=1002&game_name=My Game&dummy=not_use", "-x", "--y"}, "[Agent] launch Zelk_Updater"},
        {"zelklauncher:?app_id=1003&game_name=$(id);`x`|y&dummy=not_use ",
         {"zelklauncher:?app_id=1003&game_name=$(id);`x`|y&dummy=not_use"}, "[Agent] launch Zelk_Updater"},
        {"zelklauncher:?game_name=none", {}, "[Agent] [LauncherAgentService] no app_id value in scheme, skip launcher updater"},
        {"zelklauncher:?app_id=&envi=dev", {}, "[Agent] [LauncherAgentService] no app_id value in scheme, skip launcher updater"},
        {"https://example.invalid/?app_id=1", {}, "[Agent] [LauncherAgentService] scheme refused: not a zelklauncher: text"},
        {"zelklauncher:?app_id=1\n--evil", {}, "[Agent] [LauncherAgentService] scheme refused: holds a control character"},
        // A full frame without NUL: 1024 bytes of text, one too many.
        {"zelklauncher:?app_id=" + std::string(1024 - 21, '9'), {},
         "[Agent] [LauncherAgentService] scheme refused: longer than 1023 bytes"},
        {"", {}, "[ERROR] [Agent] ReadFile failed. Error: " + std::to_string(EPIPE)},
    };
    std::vector<Arguments> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame.substr(0, 60));
        const std::size_t before = installation.runs().size();
        // Raw sending keeps frames exactly as written, including the empty one, which the agent's
        // server reports as a read failure with EPIPE.
        ASSERT_TRUE(sendRawWhenListening(c.frame));
        if (!c.started.empty()) {
            expected.push_back(c.started);
            ASSERT_TRUE(installation.waitForRuns(before + 1));
            // Without this wait the next frame would find the previous test updater still running
            // and be dropped.
            ASSERT_TRUE(installation.waitUntilRunsEnded());
        }
        EXPECT_TRUE(log.waitFor(c.logged));
    }
    // runs() returns its lists sorted, so the expected ones are sorted the same way before
    // comparing.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(installation.runs(), expected);
    // SIGTERM ends the agent normally, with exit code 0.
    EXPECT_EQ(agent.terminate(), 0);
}

TEST(AgentEndToEnd, OwnCommandTextStartsTheUpdaterAndTheTokenIsNeverLogged) {
    LogWatch log;
    Installation installation;
    // The token is a value the log must mask; --extra follows the link as its own argument.
    const Arguments arguments = {"zelklauncher:?app_id=77&web_idp_token=SECRET-TOKEN&envi=dev", "--extra"};
    Program agent("QuillmereLauncherAgent", arguments);
    ASSERT_TRUE(installation.waitForRuns(1));
    // The expected arguments come from the same command-line manager the agent uses, parsing these
    // very arguments.
    EXPECT_EQ(installation.runs(), std::vector<Arguments>{nextProgramArguments(arguments)});
    // The first argument ends in &dummy=not_use, 14 characters, which none of the given arguments
    // holds, so the manager adds it.
    EXPECT_EQ(installation.runs()[0][0].find("&dummy=not_use"), installation.runs()[0][0].size() - 14);
    ASSERT_TRUE(log.waitFor("[Agent] launch Zelk_Updater"));
    // Redaction keeps the key and replaces the value with ***.
    EXPECT_TRUE(log.contains("web_idp_token=***"));
    EXPECT_FALSE(log.contains("SECRET-TOKEN"));
    EXPECT_EQ(agent.terminate(), 0);
}

// A kill during an older build's self-update left the updater only under its
// kept name: the agent puts it back and starts it.
TEST(AgentEndToEnd, AnUpdaterLeftUnderItsKeptNameIsRestoredAndStarted) {
    LogWatch log;
    Installation installation;
    // Only the kept name remains, so the start succeeds only if recovery puts the updater back
    // first.
    fs::rename(installation.folder() / "Zelk_Updater", installation.folder() / "Zelk_Updater_tmp");
    const Arguments arguments = {"zelklauncher:?app_id=78&dummy=not_use"};
    Program agent("QuillmereLauncherAgent", arguments);
    ASSERT_TRUE(installation.waitForRuns(1));
    EXPECT_EQ(installation.runs(), std::vector<Arguments>{nextProgramArguments(arguments)});
    EXPECT_TRUE(log.waitFor("[Agent] launch Zelk_Updater"));
    // The recovery step logs the restored path.
    EXPECT_TRUE(log.contains("interrupted update: " + (installation.folder() / "Zelk_Updater").string() +
                             " restored from its kept copy"));
    EXPECT_EQ(agent.terminate(), 0);
}

TEST(AgentEndToEnd, WithoutATextItLogsAndServesTheSocket) {
    LogWatch log;
    Installation installation;
    Program agent("QuillmereLauncherAgent", {});
    // With no arguments the own text is empty, and handleOwnScheme() ends at the app id check.
    ASSERT_TRUE(log.waitFor("[INFO] [Agent] [LauncherAgentService] no app_id value in scheme, skip launcher updater"));
    ASSERT_TRUE(sendWhenListening("zelklauncher:?app_id=5&dummy=not_use "));
    ASSERT_TRUE(installation.waitForRuns(1));
    // The frame's trailing space is not part of the recorded argument.
    EXPECT_EQ(installation.runs(), std::vector<Arguments>{{"zelklauncher:?app_id=5&dummy=not_use"}});
    // The socket is the user's alone.
    struct stat socketStatus{}, folderStatus{};
    ASSERT_EQ(::lstat(SchemePipe::defaultPath().c_str(), &socketStatus), 0);
    ASSERT_EQ(::lstat(SchemePipe::defaultPath().parent_path().c_str(), &folderStatus), 0);
    // Only the owner may use the socket (0600) and its folder (0700).
    EXPECT_EQ(socketStatus.st_mode & 0777, 0600u);
    EXPECT_EQ(folderStatus.st_mode & 0777, 0700u);
    EXPECT_EQ(agent.terminate(), 0);
    // Ending on SIGTERM removes the socket file; symlink_status also catches a dangling link.
    EXPECT_FALSE(fs::exists(fs::symlink_status(SchemePipe::defaultPath())));
}

TEST(AgentEndToEnd, AnUnparsableCommandLineIsLoggedAndTheAgentServesOn) {
    Installation installation;
    LogWatch log;
    // This text makes the manager report a parse error, so the own text is empty.
    Program agent("QuillmereLauncherAgent", {"zelklauncher:?app_id=1&game_name=.."});
    ASSERT_TRUE(log.waitFor("[ERROR] [Agent] json parsing error"));
    ASSERT_TRUE(log.waitFor("[INFO] [Agent] [LauncherAgentService] no app_id value in scheme, skip launcher updater"));
    ASSERT_TRUE(sendWhenListening("zelklauncher:?app_id=6&dummy=not_use "));
    ASSERT_TRUE(installation.waitForRuns(1));
    EXPECT_EQ(installation.runs(), std::vector<Arguments>{{"zelklauncher:?app_id=6&dummy=not_use"}});
    EXPECT_EQ(agent.terminate(), 0);
}

TEST(AgentEndToEnd, ASocketPathTakenByAnotherFileIsLoggedAndTheOwnTextStillHandled) {
    LogWatch log;
    Installation installation;
    const fs::path socket = SchemePipe::defaultPath();
    TestSupport::writeFile(socket, "not a socket");
    Program agent("QuillmereLauncherAgent", {"zelklauncher:?app_id=12"});
    // The regular file at the socket path makes opening fail with EEXIST, and the agent goes on
    // without a socket.
    ASSERT_TRUE(log.waitFor("[ERROR] [Agent] CreateNamedPipe failed. Error: " + std::to_string(EEXIST)));
    ASSERT_TRUE(installation.waitForRuns(1));
    // The own text is still relayed, with &dummy=not_use added by the manager.
    EXPECT_EQ(installation.runs(), std::vector<Arguments>{{"zelklauncher:?app_id=12&dummy=not_use"}});
    EXPECT_EQ(agent.terminate(), 0);
    EXPECT_EQ(TestSupport::readFile(socket), "not a socket");  // never removed nor replaced
    fs::remove(socket);
}

TEST(AgentEndToEnd, ASecondAgentIsRefusedAndTheFirstServesOn) {
    LogWatch log;
    Installation installation;
    Program first("QuillmereLauncherAgent", {});
    // listeningAgentPid() reads the server's process id from the socket's peer credentials.
    ASSERT_TRUE(eventually([] { return listeningAgentPid() > 0; }));
    const long listener = listeningAgentPid();
    EXPECT_EQ(listener, first.pid());

    // The second agent's init() fails the duplicate check, and its main() returns 0.
    EXPECT_EQ(runToExit("QuillmereLauncherAgent", {"zelklauncher:?app_id=9"}), 0);
    EXPECT_TRUE(log.contains("[ERROR] [Agent] [LauncherAgentService] Duplicate Run."));
    EXPECT_TRUE(installation.runs().empty());  // the refused agent handled nothing

    ASSERT_TRUE(sendWhenListening("zelklauncher:?app_id=10&dummy=not_use "));
    ASSERT_TRUE(installation.waitForRuns(1));
    EXPECT_EQ(listeningAgentPid(), first.pid());
    EXPECT_EQ(first.terminate(), 0);
}

TEST(AgentEndToEnd, ARunningUpdaterIsActivatedAndTheTextDropped) {
    LogWatch log;
    Installation installation;
    // The first test updater now keeps running, so the second frame finds an updater running.
    installation.keepUpdaterRunning();
    Program agent("QuillmereLauncherAgent", {});
    ASSERT_TRUE(sendWhenListening("zelklauncher:?app_id=1&dummy=not_use "));
    ASSERT_TRUE(installation.waitForRuns(1));
    ASSERT_TRUE(sendWhenListening("zelklauncher:?app_id=2&dummy=not_use "));
    EXPECT_TRUE(log.waitFor("[ERROR] [Agent] [LauncherAgentService] QuillmereLauncher is running."));
    // Only the first frame started the updater; the second was dropped after the windows were
    // activated.
    EXPECT_EQ(installation.runs(), std::vector<Arguments>{{"zelklauncher:?app_id=1&dummy=not_use"}});
    EXPECT_EQ(agent.terminate(), 0);
}

// A stand-in named as the launcher, running from a folder of its own until
// the object goes.
// A launcher stand-in running from `folder` until the test ends.
class RunningLauncher {
public:
    // Copies the test updater under the launcher's name and creates stay in the same folder, so
    // the copy keeps running until SIGTERM.
    explicit RunningLauncher(const fs::path& folder) : folder_(folder) {
        fs::copy_file(TestSupport::builtProgram("zelk_test_updater"), folder_ / "Zelk_Launcher",
                      fs::copy_options::overwrite_existing);
        TestSupport::writeFile(folder_ / "stay", "");
        Platform::Spawn::Request request;
        request.program = (folder_ / "Zelk_Launcher").string();
        request.reap = false;
        EXPECT_EQ(Platform::Spawn::start(request, pid_), 0);
        // It records its start before it waits.
        EXPECT_TRUE(eventually([this] { return fs::exists(folder_ / "runs" / (std::to_string(pid_) + ".args")); }));
    }
    // SIGTERM ends the copy kept alive by stay; waiting for its exit keeps it from running into
    // the next case.
    ~RunningLauncher() {
        ::kill(pid_, SIGTERM);
        Platform::Spawn::waitForExit(pid_);
    }

private:
    fs::path folder_;
    pid_t pid_ = -1;
};

// Only this install's programs hold a link back: another install's launcher
// running beside it does not.
TEST(AgentEndToEnd, ARunningLauncherOfThisInstallTakesTheTextWithOrWithoutTheUpdater) {
    // launcherHere chooses the folder the launcher runs from; updaterRuns adds a running updater
    // of this install.
    struct Case {
        const char* name;
        bool launcherHere;  // else it runs from another install's folder
        bool updaterRuns;
    } cases[] = {{"launcher only", true, false},
                 {"launcher and updater", true, true},
                 {"another install's launcher", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogWatch log;
        Installation installation;
        TestSupport::TempDir elsewhere("other-install");
        RunningLauncher launcher(c.launcherHere ? installation.folder() : elsewhere.path());
        if (c.updaterRuns) {
            installation.keepUpdaterRunning();
            unsigned long error = 0;
            const std::size_t before = installation.runs().size();
            // Started directly rather than by the agent; it stays because keepUpdaterRunning() was
            // called first, and its record is awaited before the agent starts.
            ASSERT_TRUE(Platform::ProcessorUtil::launch((installation.folder() / "Zelk_Updater").string(), {"x"},
                                                        error, std::chrono::milliseconds(0)));
            ASSERT_TRUE(installation.waitForRuns(before + 1));
        }
        // Runs recorded before the agent starts; a start by the agent raises this count by one.
        const std::size_t runsBefore = installation.runs().size();
        Program agent("QuillmereLauncherAgent", {});
        ASSERT_TRUE(sendWhenListening("zelklauncher:?app_id=9&dummy=not_use "));
        // Only a launcher running from this install's folder holds the link back; one running
        // elsewhere is ignored and the updater starts.
        if (c.launcherHere) {
            EXPECT_TRUE(log.waitFor("[ERROR] [Agent] [LauncherAgentService] QuillmereLauncher is running."));
            EXPECT_EQ(installation.runs().size(), runsBefore);  // the agent started nothing
        } else {
            EXPECT_TRUE(installation.waitForRuns(runsBefore + 1)) << "the agent did not start this install's updater";
        }
        EXPECT_EQ(agent.terminate(), 0);
    }
}

// An absent install location and a folder that does not exist both end in launchUpdater()
// returning ENOENT.
TEST(AgentEndToEnd, AnUnknownOrBrokenInstallationIsReported) {
    struct Case {
        std::string installLocation;  // empty: no registry value at all
        std::string logged;
    } cases[] = {
        {"", "[ERROR] [Agent] failed to launch Zelk_Updater - " + std::to_string(ENOENT)},
        {"/nonexistent/launcher", "[ERROR] [Agent] failed to launch Zelk_Updater - " + std::to_string(ENOENT)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.installLocation);
        // Removes the install location left by any earlier case, so the empty case has no value at
        // all.
        Platform::RegistryStore(Platform::HKEY_LOCAL_MACHINE).deleteKey(kLauncherKey);
        if (!c.installLocation.empty()) Installation::setInstallLocation(c.installLocation);
        LogWatch log;
        Program agent("QuillmereLauncherAgent", {"zelklauncher:?app_id=3"});
        EXPECT_TRUE(log.waitFor(c.logged));
        // It serves on after the failure.
        EXPECT_TRUE(sendWhenListening("zelklauncher:?game_name=x"));
        EXPECT_EQ(agent.terminate(), 0);
    }
}

TEST(AgentEndToEnd, RegistersItsLogonEntryOnceAndLeavesAnExistingOneAlone) {
    Installation installation;
    // Starts with no entry, so the first agent must register one.
    ASSERT_TRUE(Task::unregisterTask(kTaskName));
    {
        Program agent("QuillmereLauncherAgent", {});
        ASSERT_TRUE(eventually([] { return Task::isTaskExists(kTaskName); }));
        // The entry names the agent program inside the install folder, with the 30-second log-on
        // delay.
        EXPECT_EQ(TestSupport::readFile(Task::entryPath(kTaskName)),
                  Task::entryText(kTaskName, kTaskAuthor, kTaskDescription, std::chrono::seconds(30),
                                  installation.folder() / "QuillmereLauncherAgent"));
        EXPECT_EQ(agent.terminate(), 0);
    }
    // An entry with a different author, description, delay and program, which the next agent must
    // keep.
    ASSERT_TRUE(Task::registerExecuteOnLogInTask(kTaskName, "someone", "kept", std::chrono::seconds(5), "/kept/agent"));
    const std::string kept = TestSupport::readFile(Task::entryPath(kTaskName));
    {
        Program agent("QuillmereLauncherAgent", {});
        // A listening server means init() has already passed the registration step.
        ASSERT_TRUE(eventually([] { return listeningAgentPid() > 0; }));
        EXPECT_EQ(agent.terminate(), 0);
    }
    // Byte for byte unchanged.
    EXPECT_EQ(TestSupport::readFile(Task::entryPath(kTaskName)), kept);
    Task::unregisterTask(kTaskName);
}

TEST(AgentEndToEnd, WithoutAnInstallFolderTheEntryNamesTheRunningAgent) {
    Platform::RegistryStore(Platform::HKEY_LOCAL_MACHINE).deleteKey(kLauncherKey);
    ASSERT_TRUE(Task::unregisterTask(kTaskName));
    Program agent("QuillmereLauncherAgent", {});
    ASSERT_TRUE(eventually([] { return Task::isTaskExists(kTaskName); }));
    // With no install location the entry names the agent's own executable, compared here in its
    // canonical form.
    EXPECT_EQ(TestSupport::readFile(Task::entryPath(kTaskName)),
              Task::entryText(kTaskName, kTaskAuthor, kTaskDescription, std::chrono::seconds(30),
                              fs::canonical(TestSupport::builtProgram("QuillmereLauncherAgent"))));
    EXPECT_EQ(agent.terminate(), 0);
    Task::unregisterTask(kTaskName);
}

}  // namespace
}  // namespace ZELK::AgentTest
