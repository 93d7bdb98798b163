#include "ui/testing/sample_screen.h"

namespace ZELK::UI {

SampleScreen::SampleScreen()
    : ZELKWebViewUI(std::string_view(kPage)),
      name_(std::make_shared<Core::ObservableVariable<std::string>>("")) {
    confirm_ = std::make_shared<CommandBase<void, void>>(
        [this] {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                confirmThreads_.push_back(std::this_thread::get_id());
            }
            changed();
        },
        [] { return true; });
    makeHeaderByLanguage();
}

void SampleScreen::onLoadStartWebViewUI() {
    bindCommand(std::shared_ptr<ICommand>(confirm_), make_javascriptXPathElement(kConfirmXPath), nullptr);
    bindDataWithXPath(name_, kNameXPath, "value");
}

void SampleScreen::onLoadDoneWebViewUI() {
    setElementProperty(JavascriptElementDescriptor("message", JavascriptElementDescriptor::Id), "Ready", "textContent");
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++loadsDone_;
    }
    changed();
}

bool SampleScreen::onSchemeProcess(const std::string& url) {
    if (url.rfind("zelksdk://", 0) != 0) return false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        schemeUrls_.push_back(url);
    }
    changed();
    return true;
}

// Notifies without holding mutex_, so a waiter may miss it between its check and its wait;
// waitFor's 50 ms cap covers that.
void SampleScreen::changed() { changed_.notify_all(); }

std::vector<std::thread::id> SampleScreen::confirmThreads() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return confirmThreads_;
}

std::vector<std::string> SampleScreen::schemeUrls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return schemeUrls_;
}

int SampleScreen::loadsDone() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return loadsDone_;
}

bool SampleScreen::waitFor(const std::function<bool(const SampleScreen&)>& predicate,
                           std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (predicate(*this)) return true;
        std::unique_lock<std::mutex> lock(mutex_);
        // Each wait lasts at most 50 ms, so the predicate is rechecked even after a missed notify;
        // once the deadline has passed, the predicate's last answer is returned.
        if (changed_.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(50))) ==
                std::cv_status::timeout &&
            std::chrono::steady_clock::now() >= deadline) {
            lock.unlock();
            return predicate(*this);
        }
    }
}

}  // namespace ZELK::UI
