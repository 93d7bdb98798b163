// The window layer's modal dialogs over the fake zenity
// (testsupport/fake_tools): the confirmation question and the message box,
// their argument vectors and what zenity's answers count as.
#include "testsupport/fake_tools.h"
#include "testsupport/isolated_env.h"
#include "uiframework/x11/x11_surfaces.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace ZELK::UI {
namespace {

using Args = std::vector<std::string>;

class ZenityDialogsTest : public ::testing::Test {
protected:
    ~ZenityDialogsTest() override { ::unsetenv("ZELK_FAKE_ZENITY_EXIT"); }
    void exitWith(const char* code) {
        if (code) ::setenv("ZELK_FAKE_ZENITY_EXIT", code, 1);
        else ::unsetenv("ZELK_FAKE_ZENITY_EXIT");
    }

    TestSupport::FakeTools tools;
};

TEST_F(ZenityDialogsTest, MessageBoxArgumentsFollowTheIcon) {
    struct Case {
        Platform::MessageBoxIcon icon;
        const char* kind;
    };
    const Case cases[] = {
        {Platform::MessageBoxIcon::Error, "--error"},
        {Platform::MessageBoxIcon::Warning, "--warning"},
        {Platform::MessageBoxIcon::Information, "--info"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // Texts stay whole arguments: no markup, no option, no shell.
        const Platform::MessageBoxTexts texts{"Quillmere Launcher", "Not <b>#</b>; or `$(id)` --help", c.icon};
        EXPECT_EQ(messageBoxArguments(texts), (Args{c.kind, "--no-markup", "--title=Quillmere Launcher",
                                                    "--text=Not <b>#</b>; or `$(id)` --help"}));
    }
}

TEST_F(ZenityDialogsTest, ExitCodesAsShownOrNot) {
    struct Case {
        const char* what;
        const char* exitCode;  // null: the fake's own 1 (closed)
        bool boxShown;
        std::optional<int> confirmation;
    };
    const Case cases[] = {
        {"OK or the first button", "0", true, 1},
        {"closed or the second button", nullptr, true, 2},
        {"zenity's own failure", "255", false, std::nullopt},
        {"zenity's time-out", "5", false, std::nullopt},
    };
    const Platform::MessageBoxTexts box{"Quillmere Launcher", "Please select a path", Platform::MessageBoxIcon::Error};
    const Platform::ConfirmationTexts question{"Title", "Question", "", "", "Yes", "No"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        exitWith(c.exitCode);
        EXPECT_EQ(runMessageBox(box), c.boxShown);
        EXPECT_EQ(runConfirmationDialog(question), c.confirmation);
    }
    const auto calls = tools.callsOf("zenity");
    ASSERT_EQ(calls.size(), 2 * std::size(cases));
    EXPECT_EQ(calls[0], messageBoxArguments(box));
    EXPECT_EQ(calls[1], confirmationDialogArguments(question));
}

TEST_F(ZenityDialogsTest, WithoutZenityNothingIsShown) {
    TestSupport::TempDir empty{"nopath"};
    const std::string oldPath = std::getenv("PATH");
    ::setenv("PATH", empty.path().c_str(), 1);
    const bool shown = runMessageBox({"Quillmere Launcher", "text", Platform::MessageBoxIcon::Error});
    const std::optional<int> answer = runConfirmationDialog({"Title", "Question", "", "", "Yes", "No"});
    ::setenv("PATH", oldPath.c_str(), 1);
    EXPECT_FALSE(shown);
    EXPECT_EQ(answer, std::nullopt);
}

}  // namespace
}  // namespace ZELK::UI
