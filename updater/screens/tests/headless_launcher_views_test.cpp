// The screens' headless stand-in: it answers each screen as a person's click
// would, on the UI thread, through the window models' own commands.

#include "updater/screens/headless_launcher_views.h"

#include "ui/ui_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

namespace ZELK::UI {
namespace {

using namespace std::chrono_literals;

// True once every job posted to the UI thread before it has run.
bool uiThreadDrained() {
    // The UI thread runs posted jobs in order. Once this job has set the promise, every earlier
    // job has run. Returns false if that takes longer than 10 s.
    std::promise<void> drained;
    auto done = drained.get_future();
    getUIManager()->post([&drained] { drained.set_value(); });
    return done.wait_for(10s) == std::future_status::ready;
}

TEST(HeadlessNotice, ShowSyncReturnsOnceTheButtonWasPressed) {
    // showSync must return whether or not the confirm callback closes the view itself.
    for (bool closesItself : {true, false}) {
        auto model = std::make_shared<ZELKLauncherUpdateNotice>("Close", "Update", "h", "s", "Title", "Body");
        std::shared_ptr<ZELKViewRef> view = createHeadlessLauncherUpdateNoticeView(model);
        std::atomic<bool> pressed{false};
        model->setConfirmCallback([&] {
            pressed = true;
            if (closesItself) view->close();
        });
        view->showSync();  // would block for ever if nobody answered
        EXPECT_TRUE(pressed);
    }
}

TEST(HeadlessSelectPath, ChoosesTheSetFolderOrTheDefaultAndConfirmsOffTheUiThread) {
    struct Case {
        const char* answer;
        const char* chosen;
    };
    // An empty answer keeps the default folder, and a plain folder is taken. A folder containing #
    // also falls back to the default.
    for (const Case& c : {Case{"", "/home/u/Games"}, Case{"/srv/games", "/srv/games"},
                          Case{"/srv/c#", "/home/u/Games"}}) {
        auto model = std::make_shared<ZELKLauncherSelectPath>("t", "c", "ok", "x", "d1", "d2", "/home/u/Games",
                                                              "Zelk", "1 GB", "2 GB");
        std::promise<std::string> confirmed;
        model->setConfirmCallback([&] {
            // If the callback runs on the UI thread, it reports "ui thread" instead of the path,
            // so the path comparison fails.
            confirmed.set_value(getUIManager()->isUIThread() ? "ui thread" : model->getSelectedPath());
        });
        HeadlessAnswers answers;
        answers.installPath = c.answer;
        std::shared_ptr<ZELKViewRef> view = createHeadlessLauncherSelectPathView(model, answers);
        view->show();
        std::future<std::string> result = confirmed.get_future();
        ASSERT_EQ(result.wait_for(10s), std::future_status::ready) << c.answer;
        EXPECT_EQ(result.get(), c.chosen);
        // The install path is the chosen folder followed by "/Zelk", the model's folder argument.
        EXPECT_EQ(model->getInstallPath()->getValue(), std::string(c.chosen) + "/Zelk");
    }
}

TEST(HeadlessMainWindow, PressesStartOnceTheGameIsReadyUnlessToldNot) {
    for (bool pressStart : {true, false}) {
        auto model = std::make_shared<ZELKLauncher>("Game", "Repair");
        std::promise<void> started;
        std::atomic<int> presses{0};
        // Only the first press sets the promise, because a second set_value on it would throw.
        model->setStartButtonCallback([&] {
            if (presses++ == 0) started.set_value();
        });
        HeadlessAnswers answers;
        answers.pressStart = pressStart;
        std::shared_ptr<ZELKViewRef> view = createHeadlessLauncherView(model, answers);
        view->show();
        ASSERT_TRUE(uiThreadDrained());
        EXPECT_TRUE(model->isShown());
        // Enabled while the install runs, the button cancels: not pressed.
        model->setStartButtonEnabled(true);
        ASSERT_TRUE(uiThreadDrained());
        EXPECT_EQ(presses.load(), 0);
        // Once the state is complete, the view presses start if pressStart is set. Otherwise no
        // press has happened even after the UI thread has drained.
        model->setStateComplete(true);
        std::future<void> startedFuture = started.get_future();
        if (pressStart) {
            ASSERT_EQ(startedFuture.wait_for(10s), std::future_status::ready);
        } else {
            ASSERT_TRUE(uiThreadDrained());
            EXPECT_EQ(presses.load(), 0);
        }
    }
}

TEST(HeadlessViews, AClosedViewIsNeverShown) {
    auto model = std::make_shared<ZELKLauncherUpdate>("Cancel");
    {
        std::shared_ptr<ZELKViewRef> view = createHeadlessLauncherUpdateView(model);
        view->close();
        view->show();
    }
    ASSERT_TRUE(uiThreadDrained());
    EXPECT_FALSE(model->isShown());

    model->updateProgress("50", "Updating");  // not shown: nothing published
    EXPECT_EQ(model->getProgress()->getValue(), "0");
    // Once shown, updates publish: the progress and the state text both take the new values.
    model->show();
    model->updateProgress("50", "Updating");
    EXPECT_EQ(model->getProgress()->getValue(), "50");
    EXPECT_EQ(model->getStateText()->getValue(), "Updating");
}

}  // namespace
}  // namespace ZELK::UI
