#pragma once

// End-to-end support for the agent's and the helper's tests: a temporary
// launcher installation whose updater is a stand-in that records its
// arguments, the agent and helper programs started as real processes, and the
// daily log they write.
//
// The agent looks for running updaters and launchers by name among all of the
// user's processes. Under ctest, where the build was configured by root (CI),
// each test runs in a private PID namespace and sees only its own processes
// (testsupport/private_pid_namespace.sh). Otherwise, and when a test program
// is run by hand, the tests share the machine's processes: ctest's resource
// lock keeps them apart from the run's other process tests, but a process
// named Zelk_Updater elsewhere (another checkout's tests, an installed
// launcher) can still fail them.

#include "core/launcher_logger.h"
#include "platform/launcher_commandline_manager.h"
#include "platform/process_spawn_linux.h"
#include "platform/registry_store.h"
#include "platform/scheme_pipe.h"
#include "testsupport/isolated_env.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace ZELK::AgentTest {

namespace fs = std::filesystem;
using Arguments = std::vector<std::string>;

inline const std::string kLauncherKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QuillmereLauncher_is1";

// Polls `condition` until it holds or `limit` passes.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A launcher install folder named by the registry's InstallLocation, holding
// the stand-in updater under the updater's name.
class Installation {
public:
    Installation() : dir_("install") {
        fs::copy_file(TestSupport::builtProgram("zelk_test_updater"), dir_ / "Zelk_Updater");
        setInstallLocation(dir_.path().string());
    }
    ~Installation() {
        // Stand-ins still running; an id reused by another program is left alone.
        for (long pid : runPids()) {
            std::error_code error;
            fs::path image = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
            if (!error && image == dir_ / "Zelk_Updater") ::kill(static_cast<pid_t>(pid), SIGTERM);
        }
        Platform::RegistryStore(Platform::HKEY_LOCAL_MACHINE).deleteKey(kLauncherKey);
    }

    static void setInstallLocation(const std::string& folder) {
        std::error_code error = Platform::RegistryStore(Platform::HKEY_LOCAL_MACHINE)
                                    .setValue(kLauncherKey, "InstallLocation",
                                              Platform::RegistryValue::string(folder),
                                              Platform::KeyDisposition::CreateIfMissing);
        ASSERT_FALSE(error) << error.message();
    }

    const fs::path& folder() const { return dir_.path(); }

    // Later starts of the stand-in keep running until SIGTERM.
    void keepUpdaterRunning() { TestSupport::writeFile(dir_ / "stay", ""); }

    // The arguments of every start of the stand-in so far, sorted.
    std::vector<Arguments> runs() const {
        std::vector<Arguments> all;
        for (const fs::path& file : runFiles()) {
            const std::string bytes = TestSupport::readFile(file);
            Arguments arguments;
            std::size_t from = 0;
            for (std::size_t nul = bytes.find('\0'); nul != std::string::npos; nul = bytes.find('\0', from)) {
                arguments.push_back(bytes.substr(from, nul - from));
                from = nul + 1;
            }
            all.push_back(arguments);
        }
        std::sort(all.begin(), all.end());
        return all;
    }

    std::vector<long> runPids() const {
        std::vector<long> pids;
        for (const fs::path& file : runFiles()) pids.push_back(std::stol(file.stem().string()));
        return pids;
    }

    bool waitForRuns(std::size_t count) const {
        return eventually([&] { return runFiles().size() >= count; });
    }

    // Waits until no started stand-in runs any more. A stand-in records its
    // start just before it ends, so the next link must wait for its end, or
    // the agent rightly finds an updater running and drops that link.
    bool waitUntilRunsEnded() const {
        return eventually([&] {
            for (long pid : runPids()) {
                std::error_code error;
                fs::path image = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
                if (!error && image == dir_ / "Zelk_Updater") return false;
            }
            return true;
        });
    }

private:
    std::vector<fs::path> runFiles() const {
        std::vector<fs::path> files;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(dir_ / "runs", error)) {
            if (entry.path().extension() == ".args") files.push_back(entry.path());
        }
        return files;
    }

    TestSupport::TempDir dir_;
};

// A program of the build, started with `arguments`; ended with SIGTERM and
// waited for when the object goes.
class Program {
public:
    Program(const std::string& name, const Arguments& arguments) {
        Platform::Spawn::Request request;
        request.program = TestSupport::builtProgram(name).string();
        request.args = arguments;
        request.reap = false;
        int rc = Platform::Spawn::start(request, pid_);
        EXPECT_EQ(rc, 0) << "start " << name << ": " << std::strerror(rc);
    }
    ~Program() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGTERM);
            Platform::Spawn::waitForExit(pid_);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t pid() const { return pid_; }

    // Waits for the end; the exit code.
    int wait() {
        exited_ = true;
        return Platform::Spawn::waitForExit(pid_);
    }
    // Asks the program to end and waits; the exit code.
    int terminate() {
        ::kill(pid_, SIGTERM);
        return wait();
    }

private:
    pid_t pid_ = -1;
    bool exited_ = false;
};

inline int runToExit(const std::string& name, const Arguments& arguments) {
    Program program(name, arguments);
    return program.wait();
}

// Sends the frame once an agent listens on the socket.
inline bool sendWhenListening(const std::string& text) {
    return eventually([&] {
        return Platform::SchemePipe::sendText(Platform::SchemePipe::defaultPath(), text).result ==
               Platform::SchemePipe::SendResult::Sent;
    });
}

// Sends `bytes` as one packet, unpadded, once an agent listens.
inline bool sendRawWhenListening(const std::string& bytes) {
    return eventually([&] {
        int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, Platform::SchemePipe::defaultPath().c_str(), sizeof address.sun_path - 1);
        bool sent = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
        ::close(fd);
        return sent;
    });
}

// The process id of the server on the agent's socket; -1 when none listens.
// The probe's connection reaches the agent as a client without a frame.
inline long listeningAgentPid() {
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, Platform::SchemePipe::defaultPath().c_str(), sizeof address.sun_path - 1);
    long pid = -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        ucred credentials{};
        socklen_t length = sizeof credentials;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0) pid = credentials.pid;
    }
    ::close(fd);
    return pid;
}

// Everything the daily log holds so far.
inline std::string dailyLog() {
    std::string text;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(Core::LauncherLogger::defaultFolder(), error)) {
        text += TestSupport::readFile(entry.path());
    }
    return text;
}

// The daily log from the moment the object was made: tests that share one
// process (and so one log) see only their own lines.
class LogWatch {
public:
    LogWatch() : start_(dailyLog().size()) {}
    std::string text() const {
        const std::string all = dailyLog();
        return all.size() > start_ ? all.substr(start_) : std::string();
    }
    bool contains(const std::string& line) const { return text().find(line) != std::string::npos; }
    bool waitFor(const std::string& line) const {
        return eventually([&] { return contains(line); });
    }

private:
    std::size_t start_;
};

// The arguments a program started with `arguments` hands to the next one.
inline Arguments nextProgramArguments(const Arguments& arguments) {
    Core::LauncherCommandlineManager manager([arguments] { return arguments; });
    manager.parse("");
    return manager.getLauncherArguments();
}

inline std::string nextProgramText(const Arguments& arguments) {
    Core::LauncherCommandlineManager manager([arguments] { return arguments; });
    manager.parse("");
    return manager.getLauncherCommandLine();
}

}  // namespace ZELK::AgentTest
