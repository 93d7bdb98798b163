// The engine's desktop-settings stand-in: what it answers, and the PATH
// Chromium is started with.

#include "testsupport/isolated_env.h"
#include "webview_subprocess/desktop_settings_stand_in.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace ZELK::WebviewSubprocess {
namespace {

namespace StandIn = DesktopSettingsStandIn;

// Only "check default-url-scheme-handler <scheme> <desktop file>" is answered, with "yes\n" and
// exit code 0, for any scheme or file. Every other form, including missing arguments and an empty
// list, prints nothing and exits with 4.
TEST(DesktopSettingsStandInTest, OnlyACheckOfASchemesHandlerIsAnsweredAndItIsYes) {
    struct Case {
        std::vector<std::string> args;
        std::string output;
        int exitCode;
    };
    const Case cases[] = {
        {{"check", "default-url-scheme-handler", "zelksdk", "chromium.desktop"}, "yes\n", 0},
        {{"check", "default-url-scheme-handler", "mailto", "chromium-browser.desktop"}, "yes\n", 0},
        // The engine never changes the desktop's handlers or its browser.
        {{"set", "default-url-scheme-handler", "zelksdk", "chromium.desktop"}, "", 4},
        {{"set", "default-web-browser", "chromium.desktop"}, "", 4},
        {{"get", "default-url-scheme-handler", "zelksdk"}, "", 4},
        {{"check", "default-web-browser", "chromium.desktop"}, "", 4},
        {{"check", "default-url-scheme-handler"}, "", 4},
        {{}, "", 4},
    };
    for (const Case& c : cases) {
        // The argument lists begin with the subcommand: answer is given the arguments without the
        // program's name.
        const StandIn::Answer answer = StandIn::answer(c.args);
        EXPECT_EQ(answer.output, c.output) << ::testing::PrintToString(c.args);
        EXPECT_EQ(answer.exitCode, c.exitCode) << ::testing::PrintToString(c.args);
    }
}

TEST(DesktopSettingsStandInTest, TheProgramIsTheStandInOnlyUnderTheToolsName) {
    // The last path component must equal the tool's name exactly. A longer name, or the name as a
    // folder higher up, does not count.
    EXPECT_TRUE(StandIn::isInvokedAs("xdg-settings"));
    EXPECT_TRUE(StandIn::isInvokedAs("/home/u/.local/share/ZELK_Launcher/cache/x/desktop-tools/xdg-settings"));
    EXPECT_FALSE(StandIn::isInvokedAs("/usr/lib/webview.subprocess"));
    EXPECT_FALSE(StandIn::isInvokedAs("xdg-settings.new"));
    EXPECT_FALSE(StandIn::isInvokedAs("/opt/xdg-settings/webview.subprocess"));
}

TEST(DesktopSettingsStandInTest, TheToolsFolderComesFirstOnPathAndTheRestStays) {
    struct Case {
        const char* name;
        std::vector<std::string> environment;
        std::vector<std::string> expected;
    };
    // The folder is put before the first PATH's value only, and any later PATH entry is dropped.
    // An empty PATH gives just the folder with no trailing colon. A missing PATH is added with a
    // default search list, and other entries keep their place and order.
    const Case cases[] = {
        {"PATH set", {"HOME=/h", "PATH=/usr/bin:/bin", "LANG=C"}, {"HOME=/h", "PATH=/t:/usr/bin:/bin", "LANG=C"}},
        {"PATH empty", {"PATH="}, {"PATH=/t"}},
        {"PATH twice: the first is searched", {"PATH=/a", "PATH=/b"}, {"PATH=/t:/a"}},
        {"no PATH", {"HOME=/h"}, {"HOME=/h", "PATH=/t:/usr/local/bin:/usr/bin:/bin"}},
        {"a name that only begins like PATH", {"PATHEXT=x", "PATH=/a"}, {"PATHEXT=x", "PATH=/t:/a"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StandIn::withFolderFirstOnPath(c.environment, "/t"), c.expected) << c.name;
    }
    // A colon separates PATH entries, so a folder containing one cannot be put on PATH and is
    // refused with invalid_argument.
    EXPECT_THROW(StandIn::withFolderFirstOnPath({"PATH=/a"}, "/odd:folder"), std::invalid_argument);
}

TEST(DesktopSettingsStandInTest, InstallLinksTheToolToTheProgramAndReplacesAnOldLink) {
    TestSupport::TempDir dir("stand-in");
    const std::filesystem::path folder = dir / "profile" / "desktop-tools";
    // The profile folder does not exist beforehand: install makes it, and the second call replaces
    // the first link.
    StandIn::install(folder, "/old/webview.subprocess");
    StandIn::install(folder, "/new/webview.subprocess");
    EXPECT_EQ(std::filesystem::read_symlink(folder / "xdg-settings"), "/new/webview.subprocess");
    // Exactly one entry remains: the replacement leaves no second link or temporary file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
}

}  // namespace
}  // namespace ZELK::WebviewSubprocess
