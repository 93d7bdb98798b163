/*
 * Puts the fake desktop tools first on PATH for the object's lifetime and reads back the calls
 * they log. The constructor gives each object its own log under the isolated tmp folder, prepends
 * the scripts' folder to the saved PATH and exports the log's path as ZELK_FAKE_TOOLS_LOG. The
 * destructor puts the saved PATH back. calls() parses the log, callsOf() filters it by tool, and
 * waitForCalls() polls callsOf() until enough calls appear.
 */
#include "testsupport/fake_tools.h"

#include "testsupport/isolated_env.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace ZELK::TestSupport {
namespace fs = std::filesystem;

FakeTools::FakeTools() {
    // Shared by every object in the process, so each log name differs: the first object writes
    // fake-tools-1.log, the next fake-tools-2.log.
    static std::atomic<int> serial{0};
    log_ = environment().tmpDir() / ("fake-tools-" + std::to_string(++serial) + ".log");
    // Drops a log left from an earlier object with the same name, so calls() sees only this
    // object's records.
    fs::remove(log_);
    const char* path = std::getenv("PATH");
    oldPath_ = path ? path : "";
    ::setenv("PATH", (folder().string() + ":" + oldPath_).c_str(), 1);
    ::setenv("ZELK_FAKE_TOOLS_LOG", log_.c_str(), 1);
}

FakeTools::~FakeTools() {
    ::setenv("PATH", oldPath_.c_str(), 1);
    ::unsetenv("ZELK_FAKE_TOOLS_LOG");
    std::error_code ec;
    fs::remove(log_, ec);
}

fs::path FakeTools::folder() { return sourcePath("testsupport/fake_tools"); }

std::vector<std::vector<std::string>> FakeTools::calls() const {
    std::vector<std::vector<std::string>> result;
    std::ifstream in(log_);
    std::string line;
    // A tool writes its record in several pieces, the line end last: a line
    // without one is still being written and is not a call yet.
    while (std::getline(in, line) && !in.eof()) {
        std::vector<std::string> call;
        std::istringstream fields(line);
        std::string field;
        while (std::getline(fields, field, '\x1f')) call.push_back(field);
        if (!call.empty()) result.push_back(std::move(call));
    }
    return result;
}

std::vector<std::vector<std::string>> FakeTools::callsOf(const std::string& tool) const {
    std::vector<std::vector<std::string>> result;
    for (std::vector<std::string>& call : calls()) {
        // calls() never keeps an empty record, so front() always exists here.
        if (call.front() == tool) result.emplace_back(call.begin() + 1, call.end());
    }
    return result;
}

bool FakeTools::waitForCalls(const std::string& tool, std::size_t count, std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (callsOf(tool).size() < count) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace ZELK::TestSupport
