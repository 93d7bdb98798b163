// The clipboard plug-in against a private X server (Xvfb) whose clipboard
// is filled with xclip, as a user's copy would fill it.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "installer_plugins/clip_text_reader.h"
#include "installer_plugins/tests/plugin_test_support.h"
#include "testsupport/isolated_env.h"

namespace ZELK::PluginTest {
namespace {

using InstallerPlugins::kClipTextBufferSize;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// An Xvfb server on a display number it picks itself (-displayfd), ended on
// destruction.
class VirtualDisplay {
public:
    // When the pipe or the spawn fails, or no display number arrives, display_ stays empty and
    // SetUp reports that as a failed start. After a failed spawn pid_ is reset to -1, so stop()
    // then has nothing to end.
    VirtualDisplay() {
        int ends[2];
        // Both pipe ends are close-on-exec so no spawned program inherits them. The dup2 onto
        // descriptor 3 below makes a copy without that flag, so only Xvfb keeps the write end.
        if (::pipe2(ends, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, ends[1], 3);
        ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // "-displayfd 3" makes Xvfb choose a free display number and write it on descriptor 3, the
        // pipe's write end. "-nolisten tcp" limits it to local connections.
        char* argv[] = {const_cast<char*>("Xvfb"), const_cast<char*>("-displayfd"), const_cast<char*>("3"),
                        const_cast<char*>("-nolisten"), const_cast<char*>("tcp"), nullptr};
        const int rc = ::posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv, environ);
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(ends[1]);
        // On failure posix_spawnp returns an error number and pid_ may hold nothing useful, hence
        // the reset to -1.
        if (rc != 0) {
            pid_ = -1;
            ::close(ends[0]);
            return;
        }
        // The server writes its display number once it accepts clients.
        std::string number;
        // The parent has already closed its own write end, so read sees end of file if Xvfb exits
        // without writing. Each poll waits up to 30 seconds for the next byte. The loop keeps
        // whatever arrived before a newline, a timeout, end of file or an error.
        pollfd entry{ends[0], POLLIN, 0};
        char c;
        while (::poll(&entry, 1, 30000) > 0 && ::read(ends[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(ends[0]);
        // For example, the bytes "99\n" give the display ":99".
        if (!number.empty()) display_ = ":" + number;
    }
    ~VirtualDisplay() { stop(); }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    const std::string& display() const { return display_; }

    // Running stop twice, first from a test and then from the destructor, sends no second signal:
    // pid_ is -1 the second time and endChild returns at once.
    void stop() {
        endChild(pid_, SIGTERM);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// Each test builds its own Xvfb through server_ and points DISPLAY at it. No clipboard content
// carries over from one test to the next.
class Clipboard : public testing::Test {
protected:
    void SetUp() override {
        // This is saved before the assertion because TearDown still runs when SetUp fails, and
        // TearDown rewrites DISPLAY from this value.
        if (const char* old = std::getenv("DISPLAY")) oldDisplay_ = old;
        ASSERT_FALSE(server_.display().empty()) << "Xvfb did not start";
        ::setenv("DISPLAY", server_.display().c_str(), 1);
    }
    void TearDown() override {
        // Unsetting and setting to the old value are kept apart, so a DISPLAY that was absent
        // before stays absent rather than becoming empty.
        if (oldDisplay_) {
            ::setenv("DISPLAY", oldDisplay_->c_str(), 1);
        } else {
            ::unsetenv("DISPLAY");
        }
    }

    // Puts `bytes` on the clipboard in `target` and waits until the new
    // owner hands them out (xclip takes the selection after it returns).
    void put(const std::string& bytes, const std::string& target = "UTF8_STRING") {
        // Output is not captured because the xclip left owning the selection keeps its output
        // open, and reading it would never reach end of file.
        runProgram({"xclip", "-i", "-selection", "clipboard", "-t", target}, bytes, false);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Polls every 20 ms for up to 20 seconds. Only an exact byte match ends the wait, so the
        // previous text in a test's loop does not count as the new one.
        for (;;) {
            const ProgramResult now = runProgram({"xclip", "-o", "-selection", "clipboard", "-t", target});
            if (now.exitCode == 0 && now.out == bytes) return;
            // An ASSERT inside this helper returns only from put(). The calling test goes on, and
            // its later expectations fail as well.
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "clipboard owner never offered the data";
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // Calls the export on a buffer filled with 'Z' and a margin past its
    // size; returns the whole buffer.
    static std::string read() {
        // The 16 'Z' bytes past kClipTextBufferSize show any write beyond the part of the buffer
        // the export may fill.
        std::string buffer(kClipTextBufferSize + 16, 'Z');
        // The export returns nothing; its whole result is what it wrote into the buffer.
        clipTextReader().get<decltype(ClipTextReader)>("ClipTextReader")(buffer.data());
        return buffer;
    }

    // Built from a pointer and length 6, so the string holds "error" plus its terminating NUL, and
    // comparisons check the NUL too.
    static inline const std::string kError{"error", 6};  // with its NUL

    static std::string untouchedBuffer() { return std::string(kClipTextBufferSize + 16, 'Z'); }

    // Expected contents: `front` at the start and every later byte still 'Z'.
    static std::string bufferWith(const std::string& front) {
        std::string buffer = untouchedBuffer();
        buffer.replace(0, front.size(), front);
        return buffer;
    }

    VirtualDisplay server_;
    std::optional<std::string> oldDisplay_;
};

TEST_F(Clipboard, CopiesTheTextWithTerminator) {
    // The last text is kClipTextBufferSize - 1 bytes, so with its NUL it fills the buffer exactly.
    const std::vector<std::string> texts = {
        "abc",
        "päivä \"quoted\" back\\slash\ttab\nsecond line ; | 終",
        std::string(kClipTextBufferSize - 1, 'x'),
    };
    for (const std::string& text : texts) {
        put(text);
        // Only the first 40 characters go into the failure message, so the long text does not
        // flood the output.
        EXPECT_EQ(read(), bufferWith(text + '\0')) << text.substr(0, 40);
        // The plug-in leaves the clipboard usable for others.
        EXPECT_EQ(runProgram({"xclip", "-o", "-selection", "clipboard"}).out, text);
    }
}

TEST_F(Clipboard, TextEndsAtItsFirstNul) {
    put(std::string("ab\0cd", 5));
    // Only "ab" and one NUL are written; "cd" after the embedded NUL is dropped.
    EXPECT_EQ(read(), bufferWith(std::string("ab\0", 3)));
}

TEST_F(Clipboard, TextLongerThanTheBufferIsAnError) {
    // This is one byte more than the longest text that fits, leaving no room for the NUL.
    put(std::string(kClipTextBufferSize, 'x'));
    CaptureStderr();
    EXPECT_EQ(read(), bufferWith(kError));
    EXPECT_NE(GetCapturedStderr().find("longer than"), std::string::npos);
}

TEST_F(Clipboard, EmptyTextWritesTheTerminatorAlone) {
    put("");
    // Only the first byte changes, to NUL.
    EXPECT_EQ(read(), bufferWith(std::string(1, '\0')));
}

TEST_F(Clipboard, NoTextIsAnError) {
    // A fresh server whose clipboard has never had an owner.
    EXPECT_EQ(read(), bufferWith(kError)) << "nothing copied yet";

    // The length 16 is given explicitly because the bytes contain NULs. Offered only under
    // image/png, the clipboard holds no text target.
    const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    put(png, "image/png");
    EXPECT_EQ(read(), bufferWith(kError)) << "only a picture";
}

TEST_F(Clipboard, DriverPrintsTheText) {
    put("from the driver");
    // The driver runs the export in its own process and prints the result after "ClipTextReader:
    // ".
    const ProgramResult run = runProgram({TestSupport::builtProgram("zelk_plugin_driver").string(), "clipboard"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "ClipTextReader: from the driver\n");
}

TEST_F(Clipboard, GoneServerIsAnError) {
    // The server is gone, but DISPLAY still names it, so the connection attempt fails.
    server_.stop();
    EXPECT_EQ(read(), bufferWith(kError));
}

TEST_F(Clipboard, WithoutDisplayFailsClearly) {
    ::unsetenv("DISPLAY");
    CaptureStderr();
    EXPECT_EQ(read(), bufferWith(kError));
    EXPECT_NE(GetCapturedStderr().find("DISPLAY is not set"), std::string::npos);

    ::setenv("DISPLAY", "", 1);
    // An empty DISPLAY fails the same way; stderr is not checked here.
    EXPECT_EQ(read(), bufferWith(kError));
}

}  // namespace
}  // namespace ZELK::PluginTest
