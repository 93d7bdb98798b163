// Opening addresses outside the app, through the fake xdg-open,
// xdg-settings and browser programs that record their argument vectors.

#include "uiframework/system_browser.h"

#include "core/web_address.h"
#include "testsupport/fake_tools.h"
#include "testsupport/isolated_env.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace ZELK::UI {
namespace {

using Calls = std::vector<std::vector<std::string>>;

// isWebAddress accepts only http or https, with the scheme matched in any letter case, and
// requires a non-empty host. User info, a port and raw UTF-8 bytes in the path are allowed. Blanks
// and control characters such as a newline are refused, and so are an empty host with only a port,
// and an empty string.
TEST(SystemBrowserTest, OnlyWebAddressesWithAHostLeaveTheApp) {
    const std::pair<const char*, bool> cases[] = {
        {"https://example.test/a?b=c#d", true},
        {"http://example.test", true},
        {"HTTPS://Example.test/", true},
        {"https://user@example.test:8443/x", true},
        {"https://example.test/\xed\x95\x9c", true},  // UTF-8 kept
        {"https://", false},
        {"https:///path", false},
        {"https://:80/", false},
        {"file:///etc/passwd", false},
        {"zelklauncher:?app_id=1", false},
        {"javascript:alert(1)", false},
        {"ftp://example.test/", false},
        {"https://example.test/a b", false},  // a blank would split it for some handlers
        {"https://example.test/\n--new-window", false},
        {"", false},
    };
    for (const auto& [address, web] : cases) {
        SCOPED_TRACE(address);
        EXPECT_EQ(Core::isWebAddress(address), web);
    }
}

// privateModeArguments picks the switch from the desktop id, matching several name forms and
// ignoring letter case (the Beta id). It yields the pair {switch, address}. An unknown id or an
// empty one yields no arguments at all.
TEST(SystemBrowserTest, PrivateWindowSwitchByDesktopId) {
    const std::pair<const char*, const char*> cases[] = {
        {"google-chrome.desktop", "-incognito"},
        {"Google-Chrome-Beta.desktop", "-incognito"},
        {"chromium.desktop", "-incognito"},
        {"chromium_chromium.desktop", "-incognito"},
        {"microsoft-edge.desktop", "-inprivate"},
        {"naver-whale.desktop", "-incognito"},
        {"firefox-esr.desktop", "-private-window"},
        {"org.mozilla.firefox.desktop", "-private-window"},
        {"epiphany.desktop", nullptr},
        {"", nullptr},
    };
    for (const auto& [id, option] : cases) {
        SCOPED_TRACE(id);
        // The address given here contains a blank that isWebAddress would refuse. This function
        // does no filtering; it only builds the argument vector, keeping the address as one
        // element.
        const std::vector<std::string> args = privateModeArguments(id, "https://a.test/x y");
        if (!option) {
            EXPECT_TRUE(args.empty());
            continue;
        }
        // The address is one argument of its own, whatever it holds.
        EXPECT_EQ(args, (std::vector<std::string>{option, "https://a.test/x y"}));
    }
}

// A fake tool writes its record in pieces: a reader that comes in between
// must not take the first pieces for a whole call.
TEST(FakeToolsTest, ARecordCountsOnlyOnceItsLineIsWhole) {
    // The log is written directly, holding a record with no closing newline, which is what a
    // reader could see in the middle of a write. The fields are separated by \x1f.
    TestSupport::FakeTools tools;
    TestSupport::writeFile(tools.log(), "fake-browser\x1f-incognito");
    EXPECT_TRUE(tools.callsOf("fake-browser").empty());
    // The wait gives up after 50 ms and reports false while the record is incomplete.
    EXPECT_FALSE(tools.waitForCalls("fake-browser", 1, std::chrono::milliseconds(50)));
    TestSupport::writeFile(tools.log(), "fake-browser\x1f-incognito\x1fhttps://ok.test/\n");
    // Once the newline is there the record counts, and callsOf returns the arguments without the
    // tool's own name.
    EXPECT_EQ(tools.callsOf("fake-browser"), (Calls{{"-incognito", "https://ok.test/"}}));
}

// Fixture that writes two desktop entries into the isolated data home. One runs the fake browser.
// The other names a program for which no private switch is known.
class SystemBrowserLaunchTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto applications = TestSupport::environment().dataHome() / "applications";
        // The action section comes first and has its own Exec. So the lookup must take Exec from
        // the [Desktop Entry] section, not from the first Exec line in the file.
        TestSupport::writeFile(applications / "google-chrome.desktop",
                               "[Desktop Action new-window]\nExec=/bin/false\n[Desktop Entry]\nName=Browser\nExec=\"" +
                                   (TestSupport::FakeTools::folder() / "fake-browser").string() + "\" %U\n");
        TestSupport::writeFile(applications / "epiphany.desktop", "[Desktop Entry]\nExec=epiphany %U\n");
    }
    // This variable chooses the fake default browser. Clearing it stops one test's choice from
    // reaching the next.
    void TearDown() override { ::unsetenv("ZELK_FAKE_DEFAULT_BROWSER"); }

    TestSupport::FakeTools tools;
};

// Refused addresses return false and launch nothing. The accepted address reaches the fake
// xdg-open as a single argument, with ? and & intact.
TEST_F(SystemBrowserLaunchTest, PlainOpenHandsTheAddressToXdgOpenAsOneArgument) {
    EXPECT_FALSE(openInSystemBrowser("file:///etc/passwd"));
    EXPECT_FALSE(openInSystemBrowser("zelklauncher:?app_id=1"));
    EXPECT_TRUE(openInSystemBrowser("https://example.test/p?q=1&r=2"));
    // Waits until the fake tool has recorded the call before the log is read.
    ASSERT_TRUE(tools.waitForCalls("xdg-open", 1));
    EXPECT_EQ(tools.callsOf("xdg-open"), (Calls{{"https://example.test/p?q=1&r=2"}}));
}

// With a default browser set, the executable is taken from that browser's desktop entry and
// started with the private switch, and xdg-open is not used.
TEST_F(SystemBrowserLaunchTest, PrivateWindowStartsTheDefaultBrowserWithItsSwitch) {
    ::setenv("ZELK_FAKE_DEFAULT_BROWSER", "google-chrome.desktop", 1);
    EXPECT_EQ(defaultBrowserDesktopId(), "google-chrome.desktop");
    EXPECT_EQ(defaultBrowserExecutable(), TestSupport::FakeTools::folder() / "fake-browser");
    EXPECT_TRUE(openInPrivateWindow("https://example.test/\xed\x95\x9c?x=1"));
    ASSERT_TRUE(tools.waitForCalls("fake-browser", 1));
    EXPECT_EQ(tools.callsOf("fake-browser"), (Calls{{"-incognito", "https://example.test/\xed\x95\x9c?x=1"}}));
    EXPECT_TRUE(tools.callsOf("xdg-open").empty());
}

// Each case still returns true by going through xdg-open. The expected call count grows by one per
// case because the log accumulates across cases.
TEST_F(SystemBrowserLaunchTest, PrivateWindowFallsBackToThePlainOpen) {
    struct Case {
        const char* defaultBrowser;  // null: xdg-settings answers nothing
        const char* why;
    };
    const Case cases[] = {
        {nullptr, "no default browser"},
        {"epiphany.desktop", "no private switch known"},
        {"firefox.desktop", "no desktop file"},
    };
    std::size_t opened = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        if (c.defaultBrowser) ::setenv("ZELK_FAKE_DEFAULT_BROWSER", c.defaultBrowser, 1);
        else ::unsetenv("ZELK_FAKE_DEFAULT_BROWSER");
        EXPECT_TRUE(openInPrivateWindow("https://example.test/"));
        ASSERT_TRUE(tools.waitForCalls("xdg-open", ++opened));
    }
    EXPECT_TRUE(tools.callsOf("fake-browser").empty());
}

// The address with a blank is refused even though a browser with a known switch is set. So the
// text after the blank never reaches the browser as an argument of its own.
TEST_F(SystemBrowserLaunchTest, PrivateWindowRefusesAnythingButWebAddresses) {
    ::setenv("ZELK_FAKE_DEFAULT_BROWSER", "google-chrome.desktop", 1);
    EXPECT_FALSE(openInPrivateWindow("file:///etc/passwd"));
    EXPECT_FALSE(openInPrivateWindow("https://a.test/ --load-extension=/tmp/x"));
    EXPECT_TRUE(openInPrivateWindow("https://ok.test/"));
    ASSERT_TRUE(tools.waitForCalls("fake-browser", 1));
    EXPECT_EQ(tools.callsOf("fake-browser"), (Calls{{"-incognito", "https://ok.test/"}}));
}

}  // namespace
}  // namespace ZELK::UI
