#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace ZELK::TestSupport {

// Puts the fake desktop tools (zenity, xdg-open, xdg-settings, fake-browser;
// testsupport/fake_tools) first on PATH while the object lives, each
// recording its arguments into a fresh log of this object's own. Their
// answers are chosen through the environment variables their scripts name.
// Not thread-safe (it changes the process environment): make it in a
// test's set-up.
class FakeTools {
public:
    FakeTools();
    ~FakeTools();
    FakeTools(const FakeTools&) = delete;
    FakeTools& operator=(const FakeTools&) = delete;

    static std::filesystem::path folder();
    const std::filesystem::path& log() const { return log_; }

    // Every recorded call: the tool's name, then its arguments.
    std::vector<std::vector<std::string>> calls() const;
    // The calls of one tool (its arguments only).
    std::vector<std::vector<std::string>> callsOf(const std::string& tool) const;
    // Waits until `tool` was called at least `count` times; false after `limit`.
    bool waitForCalls(const std::string& tool, std::size_t count,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

private:
    std::filesystem::path log_;
    std::string oldPath_;
};

}  // namespace ZELK::TestSupport
