#pragma once

// Starting and watching the test child program (tests/helpers) from the
// platform tests.

#include "platform/proc_table_linux.h"
#include "platform/process_spawn_linux.h"
#include "platform/process_util.h"
#include "testsupport/isolated_env.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace ZELK::PlatformTest {

inline std::filesystem::path childProgram() { return TestSupport::builtProgram("zelk_test_child"); }

// A copy of the child program under another name or in another folder.
inline std::filesystem::path copyChild(const std::filesystem::path& target) {
    std::filesystem::create_directories(target.parent_path());
    std::filesystem::copy_file(childProgram(), target, std::filesystem::copy_options::overwrite_existing);
    return target;
}

// A name of the child program that no other test process uses at the same time.
inline std::string uniqueChildName(const std::string& stem) {
    return stem + "_" + std::to_string(::getpid());
}

// Polls `condition` until it holds or `limit` passes.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

inline std::string readIfExists(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return {};
    return TestSupport::readFile(path);
}

// Gone from /proc: ended and reaped, not a zombie.
inline bool fullyGone(long pid) {
    return !std::filesystem::exists("/proc/" + std::to_string(pid));
}

// A child started through ProcessorUtil::launch that waits until its ready
// file appears; ended when the object goes.
class Child {
public:
    explicit Child(std::vector<std::string> args, std::filesystem::path program = childProgram()) {
        readyFile_ = dir_ / "ready";
        args.push_back("--ready");
        args.push_back(readyFile_.string());
        unsigned long error = 0;
        started_ = Platform::ProcessorUtil::launch(program.string(), args, error, std::chrono::milliseconds(0));
        EXPECT_TRUE(started_) << "start " << program << ": errno " << error;
        if (!started_) return;
        EXPECT_TRUE(eventually([&] { return !readIfExists(readyFile_).empty(); }))
            << program << " never became ready";
        std::istringstream in(readIfExists(readyFile_));
        in >> word_ >> pid_;
    }
    ~Child() {
        if (pid_ > 0) Platform::ProcessorUtil::terminateProcess(pid_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    long pid() const { return pid_; }
    // "ready", or what --guard reported.
    const std::string& word() const { return word_; }

private:
    TestSupport::TempDir dir_{"child"};
    std::filesystem::path readyFile_;
    bool started_ = false;
    std::string word_;
    long pid_ = -1;
};

}  // namespace ZELK::PlatformTest
