#include "service/headless/launcher_views.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "core/settings.h"
#include "platform/launcher_platform.h"
#include "platform/message_loop.h"

namespace ZELK::ServiceTest {
namespace {

using namespace std::chrono_literals;

bool ready(std::future<void>& f) { return f.wait_for(30s) == std::future_status::ready; }

TEST(HeadlessAnswersFromSettings, ReadsEachAnswerWithItsDefault) {
    struct Case {
        const char* json;
        bool confirm;
        std::string installPath;
        bool pressStart;
    };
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
        EXPECT_EQ(Core::LauncherPlatform::showConfirmationDialog(Platform::LauncherWindowType::Launcher, "Delete?",
                                                                  "a", "b", "c", "Yes", "No"),
                  confirm ? 1 : 2);
    }
}

TEST(HeadlessNotice, ShowSyncReturnsOnceTheButtonWasPressed) {
    for (bool closesItself : {true, false}) {
        auto model = std::make_shared<UI::ZELKLauncherUpdateNotice>("Close", "Update", "h", "s", "Title", "Body");
        std::shared_ptr<UI::ZELKViewRef> view = UI::createLauncherUpdateNoticeView(model);
        bool pressed = false;
        model->setConfirmCallback([&] {
            pressed = true;
            if (closesItself) view->close();
        });
        view->showSync();  // would block for ever if nobody answered
        EXPECT_TRUE(pressed);
        EXPECT_TRUE(view->isClosed());
    }
}

TEST(HeadlessSelectPath, ChoosesTheSetFolderOrTheDefaultAndConfirmsOffTheUiThread) {
    for (const char* answer : {"", "/srv/games"}) {
        auto model = std::make_shared<UI::ZELKLauncherSelectPath>("t", "c", "ok", "x", "d1", "d2", "/home/u/Games",
                                                                 "Zelk", "1 GB", "2 GB");
        std::promise<std::string> confirmed;
        model->setConfirmCallback([&] {
            confirmed.set_value(UI::UiThread::isCurrent() ? "ui thread" : model->getSelectedPath());
        });
        UI::HeadlessAnswers answers;
        answers.installPath = answer;
        std::shared_ptr<UI::ZELKViewRef> view = UI::createLauncherSelectPathView(model, answers);
        view->show();
        std::future<std::string> result = confirmed.get_future();
        ASSERT_EQ(result.wait_for(30s), std::future_status::ready);
        EXPECT_EQ(result.get(), *answer == 0 ? std::string("/home/u/Games") : std::string(answer));
    }
}

TEST(HeadlessMainWindow, PressesStartOnceTheGameIsReadyUnlessToldNot) {
    for (bool pressStart : {true, false}) {
        auto model = std::make_shared<UI::ZELKLauncher>("Game", "Repair");
        std::promise<void> started;
        std::atomic<int> presses{0};
        model->setStartButtonCallback([&] {
            if (presses++ == 0) started.set_value();
        });
        // The button starts enabled, as the page's does; not shown yet, the
        // model takes no change.
        EXPECT_TRUE(model->isStartButtonEnabled());
        model->setStartButtonEnabled(false);
        EXPECT_TRUE(model->isStartButtonEnabled());

        UI::HeadlessAnswers answers;
        answers.pressStart = pressStart;
        std::shared_ptr<UI::ZELKViewRef> view = UI::createLauncherView(model, answers);
        view->show();
        std::promise<void> shown;
        UI::UiThread::post([&] { shown.set_value(); });  // after the show ran
        std::future<void> shownFuture = shown.get_future();
        ASSERT_TRUE(ready(shownFuture));
        EXPECT_TRUE(model->isShown());
        // Enabled while the install runs, the button cancels: not pressed.
        model->setStartButtonEnabled(true);
        std::promise<void> notYet;
        UI::UiThread::post([&] { notYet.set_value(); });
        std::future<void> notYetFuture = notYet.get_future();
        ASSERT_TRUE(ready(notYetFuture));
        EXPECT_EQ(presses.load(), 0);
        model->setStateComplete(true);
        std::future<void> startedFuture = started.get_future();
        if (pressStart) {
            ASSERT_TRUE(ready(startedFuture));
        } else {
            std::promise<void> drained;
            UI::UiThread::post([&] { drained.set_value(); });
            std::future<void> drainedFuture = drained.get_future();
            ASSERT_TRUE(ready(drainedFuture));
            EXPECT_EQ(presses.load(), 0);
        }
    }
}

TEST(HeadlessViewRef, AClosedOrDroppedViewIsNeverShown) {
    auto model = std::make_shared<UI::ZELKLauncherUpdate>("Cancel");
    {
        std::shared_ptr<UI::ZELKViewRef> view = UI::createLauncherUpdateView(model);
        view->close();
        view->show();
    }
    std::promise<void> drained;
    UI::UiThread::post([&] { drained.set_value(); });
    std::future<void> drainedFuture = drained.get_future();
    ASSERT_TRUE(ready(drainedFuture));
    EXPECT_FALSE(model->isShown());

    model->updateProgress("50", "Updating");  // not shown: nothing published
    EXPECT_EQ(model->getPercentText(), "");
    model->setShown(true);
    model->updateProgress("50", "Updating");
    EXPECT_EQ(model->getPercentText(), "50");
}

}  // namespace
}  // namespace ZELK::ServiceTest
