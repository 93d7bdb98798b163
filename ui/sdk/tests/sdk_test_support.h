#pragma once

// Helpers of the SDK screen tests on FakeWebView.

#include "ui/testing/fake_web_view.h"

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace ZELK::UI::SdkTest {

// Polls `condition` until it holds or `limit` passes.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The evaluated scripts that begin with `prefix`, in order.
inline std::vector<std::string> scriptsStartingWith(const FakeWebView& fake, const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& script : fake.evaluatedScripts())
        if (script.rfind(prefix, 0) == 0) found.push_back(script);
    return found;
}

// Waits until `count` scripts beginning with `prefix` have run; returns them.
inline std::vector<std::string> waitForScripts(const FakeWebView& fake, const std::string& prefix, std::size_t count) {
    eventually([&] { return scriptsStartingWith(fake, prefix).size() >= count; });
    return scriptsStartingWith(fake, prefix);
}

}  // namespace ZELK::UI::SdkTest

#include "ui/command.h"
#include "ui/javascript_command.h"
#include "ui/javascript_literal.h"
#include "ui/testing/fake_ui_library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "testsupport/isolated_env.h"

#include <memory>
#include <mutex>

namespace ZELK::UI::SdkTest {

// What a model was asked to do, and on which thread. Thread-safe.
class CallLog {
public:
    void add(const std::string& call) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back({call, std::this_thread::get_id()});
    }
    std::vector<std::string> calls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> names;
        for (const auto& c : calls_) names.push_back(c.first);
        return names;
    }
    // The thread of the first call named `call`; a default id when none.
    std::thread::id threadOf(const std::string& call) const {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& c : calls_)
            if (c.first == call) return c.second;
        return {};
    }
    bool waitFor(const std::string& call) const {
        return eventually([&] {
            for (const std::string& c : calls())
                if (c == call) return true;
            return false;
        });
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, std::thread::id>> calls_;
};

// A command that logs its runs under its name; `enabled` decides canExcute.
class LoggedCommand : public ICommand {
public:
    LoggedCommand(CallLog& log, std::string name) : log_(log), name_(std::move(name)) {}
    void excute() override { log_.add(name_); }
    bool canExcute() override { return enabled; }
    bool enabled = true;

private:
    CallLog& log_;
    std::string name_;
};

inline std::shared_ptr<LoggedCommand> loggedCommand(CallLog& log, const std::string& name) {
    return std::shared_ptr<LoggedCommand>(new LoggedCommand(log, name));
}

// The openBrowser calls recorded by the stand-in library, as their addresses.
inline std::vector<std::string> openedAddresses() {
    std::vector<std::string> opened;
    for (const std::string& call : FakeUILibrary::calls())
        if (call.rfind("openBrowser:", 0) == 0) opened.push_back(call.substr(12));
    return opened;
}

// Pages from the source tree for the test's duration.
class SourcePages {
public:
    SourcePages() { FakeUILibrary::setHtmlResourcePath(TestSupport::sourcePath("resources/html")); }
    ~SourcePages() { FakeUILibrary::resetHtmlResourcePath(); }
};

// The fake web view of a screen, with hooks on a stand-in engine thread.
template <typename View>
std::shared_ptr<FakeWebView> fakeOf(const std::shared_ptr<View>& view) {
    auto fake = std::dynamic_pointer_cast<FakeWebView>(view->getWebView().lock());
    fake->runHooksOnEngineThread();
    return fake;
}

// The script setElementProperty runs for the element an XPath names.
inline std::string setPropertyScript(const std::string& xpath, const std::string& property, const std::string& value) {
    return make_javascriptXPathElement(xpath).getElementScript() + "." + property + " = \"" + jsonStringBody(value) +
           "\"";
}

// Every script the page has run, once the view's script worker has run all
// it was given before: a marker is queued behind them and awaited.
template <typename View>
std::vector<std::string> settledScripts(View& view, const FakeWebView& fake) {
    static std::atomic<int> marks{0};
    const std::string marker = "/*mark " + std::to_string(++marks) + "*/";
    view.callScript(marker);
    std::vector<std::string> all;
    const bool settled = eventually([&] {
        all = fake.evaluatedScripts();
        return std::find(all.begin(), all.end(), marker) != all.end();
    });
    EXPECT_TRUE(settled) << "the scripts never settled";
    return all;
}

template <typename View>
bool settledScriptRan(View& view, const FakeWebView& fake, const std::string& script) {
    const auto all = settledScripts(view, fake);
    return std::find(all.begin(), all.end(), script) != all.end();
}

}  // namespace ZELK::UI::SdkTest
