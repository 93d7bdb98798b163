// The folder chooser over the fake zenity (testsupport/fake_tools): what it
// is asked, what the user's answer gives, and the cases that count as a
// cancel.
#include "core/launcher_logger.h"
#include "platform/folder_chooser.h"
#include "platform/misc.h"
#include "testsupport/fake_tools.h"
#include "testsupport/isolated_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace ZELK::PlatformTest {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// Sets an environment variable for the object's life, then puts the old
// value back.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    ~ScopedVariable() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Joins every file in the launcher log folder, and a missing folder gives an empty string. Callers
// take the size before a call and the tail after it to see only the new lines.
std::string launcherLog() {
    std::string all;
    const fs::path folder = Core::LauncherLogger::defaultFolder();
    if (!fs::exists(folder)) return all;
    for (const auto& entry : fs::directory_iterator(folder)) all += TestSupport::readFile(entry.path());
    return all;
}

TEST(FolderChooserArguments, TitleAndStartFolderAsGiven) {
    struct Case {
        const char* title;
        const char* start;
        Args args;
    };
    // A start folder gets exactly one trailing slash, an empty title drops --title, and an empty
    // start drops --filename. Values beginning with dashes stay inside their --title= and
    // --filename= arguments instead of standing alone.
    const Case cases[] = {
        {"", "/home/u/Games", {"--file-selection", "--directory", "--filename=/home/u/Games/"}},
        {"", "/home/u/Games/", {"--file-selection", "--directory", "--filename=/home/u/Games/"}},
        {"Pick one", "/a b/\"c\"", {"--file-selection", "--directory", "--title=Pick one", "--filename=/a b/\"c\"/"}},
        {"", "", {"--file-selection", "--directory"}},
        {"-x", "--y", {"--file-selection", "--directory", "--title=-x", "--filename=--y/"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.title) + "|" + c.start);
        EXPECT_EQ(Platform::FolderChooser::zenityArguments(c.title, c.start), c.args);
    }
}

class FolderChooserTest : public ::testing::Test {
protected:
    // The fake's variables are cleared after each test; DISPLAY and WAYLAND_DISPLAY are put back
    // by their ScopedVariable members.
    ~FolderChooserTest() override {
        ::unsetenv("ZELK_FAKE_ZENITY_ANSWER");
        ::unsetenv("ZELK_FAKE_ZENITY_EXIT");
    }
    // The answer travels through a file named in ZELK_FAKE_ZENITY_ANSWER, so it can hold line ends
    // and quotes.
    void answer(const std::string& text) {
        TestSupport::writeFile(dir / "answer", text);
        ::setenv("ZELK_FAKE_ZENITY_ANSWER", (dir / "answer").c_str(), 1);
    }

    TestSupport::FakeTools tools;
    TestSupport::TempDir dir{"chooser"};
    ScopedVariable display{"DISPLAY", ":99"};  // the fake never connects
    ScopedVariable wayland{"WAYLAND_DISPLAY", std::nullopt};
};

TEST_F(FolderChooserTest, TheUsersAnswerOrACancel) {
    struct Case {
        const char* what;
        const char* answer;  // null: zenity prints nothing
        const char* exitCode;  // null: the fake's own (0 with an answer, else 1)
        std::string chosen;
        const char* logged;  // null: no line expected
    };
    // One trailing line end is stripped and everything else is kept. A non-zero zenity exit, or an
    // answer that is not an absolute folder, counts as a cancel and is logged, while a plain
    // cancel logs nothing.
    const Case cases[] = {
        {"blanks and quotes", "/home/u/My \"Games\" it's\n", nullptr, "/home/u/My \"Games\" it's", nullptr},
        {"no line end", "/srv/games", nullptr, "/srv/games", nullptr},
        {"a line end inside stays", "/srv/two\nlines\n", nullptr, "/srv/two\nlines", nullptr},
        {"cancelled or closed", nullptr, nullptr, "", nullptr},
        {"zenity's own failure", "/srv/games\n", "5", "", "[FolderChooser] the folder chooser (zenity) ended with code 5"},
        {"no absolute folder", "games\n", nullptr, "", "[FolderChooser] the folder chooser answered no absolute folder"},
        {"an empty answer", "\n", nullptr, "", "[FolderChooser] the folder chooser answered no absolute folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.answer) answer(c.answer);
        else ::unsetenv("ZELK_FAKE_ZENITY_ANSWER");
        if (c.exitCode) ::setenv("ZELK_FAKE_ZENITY_EXIT", c.exitCode, 1);
        else ::unsetenv("ZELK_FAKE_ZENITY_EXIT");
        // Log size before the call, so only the lines this call added are checked.
        const std::size_t before = launcherLog().size();

        EXPECT_EQ(Platform::Misc::getSelectedDirectory("/home/u/Games"), c.chosen);

        const std::string added = launcherLog().substr(before);
        if (c.logged) EXPECT_NE(added.find(c.logged), std::string::npos) << added;
        else EXPECT_EQ(added, "");
    }
    // Every call asked zenity, without a title, at the start folder.
    const auto calls = tools.callsOf("zenity");
    // One zenity call per case, including the ones that ended as cancels.
    ASSERT_EQ(calls.size(), std::size(cases));
    for (const auto& call : calls) {
        EXPECT_EQ(call, (Args{"--file-selection", "--directory", "--filename=/home/u/Games/"}));
    }
}

TEST_F(FolderChooserTest, WithoutZenityOrADisplayItAnswersCancelledAndSaysWhy) {
    answer("/srv/games\n");
    {
        // A PATH holding only an empty folder leaves zenity impossible to start.
        TestSupport::TempDir empty{"nopath"};
        ScopedVariable path{"PATH", empty.path().string()};
        EXPECT_EQ(Platform::FolderChooser::choose("", "/srv"), "");
    }
    EXPECT_NE(launcherLog().find("[ERROR] [FolderChooser] the folder chooser (zenity) cannot start: "),
              std::string::npos);
    {
        // Without DISPLAY, and with WAYLAND_DISPLAY already unset by the fixture, no chooser is
        // started at all.
        ScopedVariable noDisplay{"DISPLAY", std::nullopt};
        EXPECT_EQ(Platform::FolderChooser::choose("", "/srv"), "");
    }
    EXPECT_NE(launcherLog().find("[FolderChooser] no display for the folder chooser at /srv; answered as cancelled"),
              std::string::npos);
    // Neither block ran the fake: the first could not find it and the second never tried.
    EXPECT_TRUE(tools.callsOf("zenity").empty());
}

}  // namespace
}  // namespace ZELK::PlatformTest
