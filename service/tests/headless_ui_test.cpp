/*
 * Checks how the headless UI takes its answers from the settings' "ui.headless" object, and that a
 * window given the headless surface answers confirmation dialogs as those answers say.
 */
#include "service/headless/launcher_views.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/settings.h"
#include "platform/launcher_platform.h"
#include "platform/message_loop.h"

namespace ZELK::ServiceTest {
namespace {

TEST(HeadlessAnswersFromSettings, ReadsEachAnswerWithItsDefault) {
    struct Case {
        const char* json;
        bool confirm;
        std::string installPath;
        bool pressStart;
    };
    // An empty object gives the defaults: confirm and press start on, no install path. "cancel"
    // and false both turn confirmation off.
    const std::vector<Case> cases = {
        {"{}", true, "", true},
        {R"({"ui":{"headless":{"confirm":"cancel"}}})", false, "", true},
        {R"({"ui":{"headless":{"confirm":"Confirm"}}})", true, "", true},
        {R"({"ui":{"headless":{"confirm":false,"installPath":"/games","pressStart":false}}})", false, "/games", false},
        {R"({"ui":{"headless":{"confirm":true}}})", true, "", true},
    };
    for (const Case& c : cases) {
        const UI::HeadlessAnswers answers = UI::HeadlessAnswers::fromSettings(Core::Settings::fromJsonText(c.json));
        EXPECT_EQ(answers.confirm, c.confirm) << c.json;
        EXPECT_EQ(answers.installPath, c.installPath) << c.json;
        EXPECT_EQ(answers.pressStart, c.pressStart) << c.json;
    }
}

TEST(HeadlessConfirmation, TheHostWindowAnswersAsSet) {
    for (bool confirm : {true, false}) {
        auto window = Platform::Window::create([](const Platform::WindowMessage&) {});
        UI::HeadlessAnswers answers;
        answers.confirm = confirm;
        UI::attachHeadlessSurface(*window, answers);
        Core::LauncherPlatform::setHandle(Platform::LauncherWindowType::Launcher, window->handle());
        // The dialog's result is 1 when the answers confirm and 2 when they decline.
        EXPECT_EQ(Core::LauncherPlatform::showConfirmationDialog(Platform::LauncherWindowType::Launcher, "Delete?",
                                                                  "a", "b", "c", "Yes", "No"),
                  confirm ? 1 : 2);
    }
}

}  // namespace
}  // namespace ZELK::ServiceTest
