#pragma once

// SDK pages on the real engine, loaded as their screens load them, in "en"
// and "ar": a screen made for each page case is shown, its page's contract
// is checked (elements, functions, no page error) and every button is
// clicked until its address reaches the screen.

#include "ui/testing/page_contract.h"
#include "ui/ui_language.h"
#include "ui/ui_library.h"
#include "ui/web_view_ui.h"
#include "uiframework/cef_module.h"
#include "uiframework/scheme_registration.h"
#include "uiframework/zelk_web_view_window.h"

#include "testsupport/engine/waiter.h"
#include "testsupport/isolated_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ZELK::UI::EnginePages {

// What a screen saw: its completed loads and the page messages it got.
struct Seen {
    TestSupport::Waiter waiter;
    int loads = 0;
    std::vector<std::string> urls;
    std::vector<int> loadErrors;
    // Hands a page message to the screen.
    std::function<void(const std::string& url)> deliver;
    // The screen and its web view while its page is checked, and the UI
    // language of the check.
    std::weak_ptr<ZELKWebViewUI> screen;
    std::shared_ptr<ZELKWebViewWindow> window;
    std::string language;
};

// True once the screen has completed `count` loads (within kPageLoadBound).
inline bool waitForLoads(Seen& seen, int count) {
    return seen.waiter.waitFor([&] { return seen.loads >= count; }, TestSupport::kPageLoadBound);
}

// True once everything `screen` gave its script worker before this call
// (fill scripts, bound values, model notices) has reached its page in
// `window`. The worker is the screen's own thread: a script evaluated from the
// test thread can overtake what the screen queued, so its answer proves
// nothing; a mark sent through the worker after them can't.
inline bool screenScriptsReachedPage(ZELKWebViewUI& screen, IZELKWebView& window) {
    // Cleared (and answered) before the mark is queued: only this call's mark
    // can set it again.
    if (!PageCheck::evaluateAndWait(window, "window.__zelkSettled = false")) return false;
    screen.callScript("window.__zelkSettled = true;");
    const auto deadline = std::chrono::steady_clock::now() + TestSupport::kPageLoadBound;
    for (;;) {
        const auto reply = PageCheck::evaluateAndWait(window, "String(window.__zelkSettled === true)");
        if (reply && reply->first == "true") return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// screenScriptsReachedPage for the screen of a page case.
inline bool settle(const Seen& seen) {
    auto screen = seen.screen.lock();
    return screen && seen.window && screenScriptsReachedPage(*screen, *seen.window);
}

// A page message handed to a screen on the engine thread, as the page
// would send it.
class Deliverable {
public:
    virtual void deliver(const std::string& url) = 0;

protected:
    ~Deliverable() = default;
};

// A screen that records what it sees and otherwise behaves as made.
template <typename View>
class Recorded : public View, public Deliverable {
public:
    void deliver(const std::string& url) override {
        std::weak_ptr<ZELKWebViewUI> self = this->weak_from_this();
        postToEngineThread([self, url] {
            if (auto alive = std::dynamic_pointer_cast<Recorded>(self.lock())) alive->onSchemeProcess(url);
        });
    }

    template <typename... Args>
    Recorded(std::shared_ptr<Seen> seen, Args&&... args) : View(std::forward<Args>(args)...), seen_(std::move(seen)) {}

protected:
    void onLoadDoneWebViewUI() override {
        View::onLoadDoneWebViewUI();
        seen_->waiter.change([&] { ++seen_->loads; });
    }
    bool onSchemeProcess(const std::string& url) override {
        const bool answer = View::onSchemeProcess(url);
        seen_->waiter.change([&] { seen_->urls.push_back(url); });
        return answer;
    }
    void onLoadError(int code) override {
        seen_->waiter.change([&] { seen_->loadErrors.push_back(code); });
        View::onLoadError(code);
    }

private:
    std::shared_ptr<Seen> seen_;
};

struct PageCase {
    const char* contract;
    // Makes the screen; `ready` waits until it shows the page of the contract
    // (settle() first when it reads what the screen filled in).
    std::function<std::shared_ptr<ZELKWebViewUI>(const std::shared_ptr<Seen>&)> make;
    std::function<void(const std::shared_ptr<Seen>&)> ready = [](const std::shared_ptr<Seen>&) {};
};

// A page case whose screen is View made from `args` (held by the case).
template <typename View, typename... Args>
std::function<std::shared_ptr<ZELKWebViewUI>(const std::shared_ptr<Seen>&)> recorded(Args... args) {
    return [args...](const std::shared_ptr<Seen>& seen) { return std::make_shared<Recorded<View>>(seen, args...); };
}

class PagesEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto module = CefModule::current();
        ASSERT_TRUE(module && module->isEngineAlive()) << "the engine did not start";
        registerCustomSchemeHandler();
    }
    void TearDown() override { setUILanguage("en"); }

    // Every problem of every page in both languages, one line each.
    std::vector<std::string> problemsOf(const std::vector<PageCase>& pages) {
        std::vector<std::string> problems;
        for (const char* language : {"en", "ar"}) {
            setUILanguage(language);
            for (const PageCase& page : pages) {
                const std::string where = std::string(language) + " " + page.contract + ": ";
                auto seen = std::make_shared<Seen>();
                std::shared_ptr<ZELKWebViewUI> screen = page.make(seen);
                auto window = std::dynamic_pointer_cast<ZELKWebViewWindow>(screen->getWebView().lock());
                screen->setWindowSize(800, 600);
                screen->show();
                if (!waitForLoads(*seen, 1)) {
                    problems.push_back(where + "the page never loaded");
                    continue;
                }
                seen->deliver = [&screen](const std::string& url) {
                    if (auto* target = dynamic_cast<Deliverable*>(screen.get())) target->deliver(url);
                };
                seen->screen = screen;
                seen->window = window;
                seen->language = language;
                page.ready(seen);
                if (!settle(*seen)) problems.push_back(where + "the screen's scripts never reached the page");
                const PageCheck::Contract contract = PageCheck::loadContract(
                    TestSupport::sourcePath(std::string("resources/html/contract/") + page.contract + ".json"));
                auto reached = [&](const std::string& url) {
                    return seen->waiter.read([&] {
                        for (const std::string& got : seen->urls)
                            if (got == url) return true;
                        return false;
                    });
                };
                for (const std::string& problem : PageCheck::enginePageProblems(*window, contract, reached))
                    problems.push_back(where + problem);
                seen->window.reset();
                screen->close();
            }
        }
        return problems;
    }
};

}  // namespace ZELK::UI::EnginePages
