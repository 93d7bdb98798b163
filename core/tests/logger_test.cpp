/*
 * Tests that Logger::Log writes to standard error only when the shared switch is on or the call
 * forces it. StderrCapture points descriptor 2 at a file for its lifetime, and text() restores it
 * before reading, so each case sees only its own output.
 */
#include "core/logger.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "testsupport/isolated_env.h"

namespace ZELK::Core {
namespace {

// Captures what is written to standard error while it lives.
class StderrCapture {
public:
    explicit StderrCapture(const std::filesystem::path& file) : file_(file) {
        // A duplicate of the real stderr is kept so restore can put it back; O_TRUNC makes each
        // capture start empty.
        saved_ = ::dup(STDERR_FILENO);
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~StderrCapture() { restore(); }
    std::string text() {
        restore();
        return TestSupport::readFile(file_);
    }

private:
    void restore() {
        // saved_ of -1 means already restored, so the destructor after text() does nothing.
        if (saved_ < 0) return;
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }
    std::filesystem::path file_;
    int saved_ = -1;
};

TEST(DebugLogTest, SwitchAndForce) {
    TestSupport::TempDir dir;
    struct Case {
        bool switchOn;
        int call;  // 0: Log(text), 1: Log(text, false), 2: Log(text, true)
        bool written;
    };
    const Case cases[] = {
        {false, 0, false}, {false, 1, false}, {false, 2, true}, {true, 0, true}, {true, 1, true}, {true, 2, true},
    };
    for (const Case& c : cases) {
        Logger::LogSetting::setUseZelkCoreLog(c.switchOn);
        EXPECT_EQ(Logger::LogSetting::getUseZelkCoreLog(), c.switchOn);
        StderrCapture capture(dir / "err");
        // 14 bytes with an embedded NUL. Only "visible" and a newline are expected, so the written
        // text ends at the NUL.
        const std::string text = std::string("visible\0hidden", 14);
        if (c.call == 0) Logger::Log(text);
        if (c.call == 1) Logger::Log(text, false);
        if (c.call == 2) Logger::Log(text, true);
        EXPECT_EQ(capture.text(), c.written ? "visible\n" : "") << c.switchOn << " " << c.call;
    }
    // Resets the process-wide switch so later tests start with it off.
    Logger::LogSetting::setUseZelkCoreLog(false);
}

}  // namespace
}  // namespace ZELK::Core
