#pragma once

// A screen of the SDK on FakeWebView, as its creator makes it: hooks on a
// stand-in engine thread, shown, and its page loaded once.

#include "ui/sdk/tests/sdk_test_support.h"
#include "ui/testing/fake_ui_library.h"
#include "ui/testing/fake_web_view.h"
#include "ui/web_view_ui.h"

#include "testsupport/isolated_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ZELK::UI::Testing {

using SdkTest::eventually;

template <typename View>
class ScreenHarness {
public:
    // Serves the pages of the source tree.
    static void useSourcePages() { FakeUILibrary::setHtmlResourcePath(TestSupport::sourcePath("resources/html")); }

    explicit ScreenHarness(std::shared_ptr<View> made) : view(std::move(made)) {
        fake = std::dynamic_pointer_cast<FakeWebView>(view->getWebView().lock());
        fake->runHooksOnEngineThread();
        view->show();
    }
    ~ScreenHarness() {
        if (view) view->close();
    }

    // The scripts the page received since the last call: a marker is queued
    // behind them on the view's script worker and awaited.
    std::vector<std::string> newScripts() {
        drainEngine();
        const std::string marker = "/*settled " + std::to_string(++markers_) + "*/";
        view->callScript(marker);
        std::vector<std::string> scripts;
        const bool settled = eventually([&] {
            scripts = fake->evaluatedScripts();
            return !scripts.empty() && scripts.back() == marker;
        });
        EXPECT_TRUE(settled) << "the scripts never settled";
        std::vector<std::string> fresh;
        for (std::size_t i = seen_; i < scripts.size(); ++i)
            if (scripts[i].rfind("/*settled ", 0) != 0) fresh.push_back(scripts[i]);
        seen_ = scripts.size();
        return fresh;
    }

    std::thread::id engineThread() const { return fake->engineThreadId(); }

    // postToEngineThread's tasks run on this view's engine thread from now
    // on (until FakeUILibrary::setEngineTaskRunner is reset).
    void routeEngineTasks() {
        std::weak_ptr<FakeWebView> weakFake = fake;
        FakeUILibrary::setEngineTaskRunner([weakFake](std::function<void()> task) {
            auto alive = weakFake.lock();
            return alive && alive->postToEngine(std::move(task));
        });
    }

    // Waits until the engine thread has run what was posted to it so far.
    void drainEngine() {
        auto done = std::make_shared<std::promise<void>>();
        auto finished = done->get_future();
        fake->postToEngine([done] { done->set_value(); });
        EXPECT_EQ(finished.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the engine never drained";
    }

    std::shared_ptr<View> view;
    std::shared_ptr<FakeWebView> fake;

private:
    int markers_ = 0;
    std::size_t seen_ = 0;
};

// One page message of a table: its address, the screen's answer and the
// model calls it makes.
struct MessageCase {
    std::string url;
    bool answer;
    std::vector<std::string> calls;
};

// Fires each case's address and checks the answer and the model calls, all
// on the engine thread.
template <typename View, typename Log>
void expectMessages(ScreenHarness<View>& screen, Log& log, const std::vector<MessageCase>& cases) {
    for (const MessageCase& c : cases) {
        log.clear();
        EXPECT_EQ(screen.fake->fireScheme(c.url), c.answer) << c.url;
        EXPECT_EQ(log.calls(), c.calls) << c.url;
        for (std::thread::id thread : log.threads()) EXPECT_EQ(thread, screen.engineThread()) << c.url;
    }
}

}  // namespace ZELK::UI::Testing
