#pragma once

// The screen of the sample page (resources/html/ui_sample): the smallest
// screen that uses every part of the UI core a real one does. Its OK button
// is bound by XPath to a command, its text field to an observable text, its
// message is written when the page has loaded, and its page-to-native
// addresses are recorded. Tests drive it on FakeWebView and on the real
// engine and expect the same behaviour.

#include "ui/command.h"
#include "ui/observable.h"
#include "ui/web_view_ui.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ZELK::UI {

// Thread-safe: mutex_ guards the records; waits are bounded.
class SampleScreen : public ZELKWebViewUI {
public:
    static constexpr const char* kPage = "ui_sample/html/ui_sample";
    static constexpr const char* kConfirmXPath = "//*[@id='confirm']";
    static constexpr const char* kNameXPath = "//*[@id='name']";

    SampleScreen();

    // Runs of the OK command and the threads they ran on.
    std::vector<std::thread::id> confirmThreads() const;
    std::vector<std::string> schemeUrls() const;
    int loadsDone() const;
    const std::shared_ptr<Core::ObservableVariable<std::string>>& name() const { return name_; }

    // Waits until `predicate` holds for the screen or `limit` passes.
    bool waitFor(const std::function<bool(const SampleScreen&)>& predicate,
                 std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

protected:
    void onLoadStartWebViewUI() override;
    void onLoadDoneWebViewUI() override;
    bool onSchemeProcess(const std::string& url) override;

private:
    void changed();

    std::shared_ptr<CommandBase<void, void>> confirm_;
    std::shared_ptr<Core::ObservableVariable<std::string>> name_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::thread::id> confirmThreads_;
    std::vector<std::string> schemeUrls_;
    int loadsDone_ = 0;
};

}  // namespace ZELK::UI
