/*
 * Implements the UI library's exports for tests over one process-wide Recorder. Each export either
 * appends a call string or uses a hook that a test installed, and the FakeUILibrary functions set
 * those hooks and read the records. Every Recorder access takes its mutex, and hooks are copied
 * out under the lock and called after it is released.
 */
#include "ui/testing/fake_ui_library.h"

#include "core/url.h"
#include "ui/ui_library.h"

#include <unistd.h>

#include <mutex>
#include <optional>

namespace ZELK::UI {
namespace {

struct Recorder {
    std::mutex mutex;  // guards every member
    std::vector<std::string> calls;
    std::optional<std::filesystem::path> htmlRoot;
    std::function<std::shared_ptr<FakeWebView>()> maker;
    std::vector<std::weak_ptr<FakeWebView>> made;
    std::function<void(int)> keyboard;
    std::function<bool(std::function<void()>)> engineRunner;
};

Recorder& recorder() {
    // A function-local static, so the recorder exists from first use and is shared by every test
    // in the process.
    static Recorder instance;
    return instance;
}

void record(std::string call) {
    std::lock_guard<std::mutex> lock(recorder().mutex);
    recorder().calls.push_back(std::move(call));
}

}  // namespace

void InitUILibrary() { record("InitUILibrary"); }

void activeFocusMainWindow() { record("activeFocusMainWindow"); }

// A null language is recorded as "updateUILanguage:".
void updateUILanguage(const char* language) { record(std::string("updateUILanguage:") + (language ? language : "")); }

std::filesystem::path getLocalHTMLResourcePath() {
    std::lock_guard<std::mutex> lock(recorder().mutex);
    if (recorder().htmlRoot) return *recorder().htmlRoot;
    // Without a test folder, the answer is the running executable's folder plus resources/html,
    // found through /proc/self/exe.
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "resources/html";
}

std::shared_ptr<IZELKWebView> createWebViewDefault() {
    std::function<std::shared_ptr<FakeWebView>()> maker;
    {
        std::lock_guard<std::mutex> lock(recorder().mutex);
        maker = recorder().maker;
    }
    // The maker runs without the lock held, so it may call other recorder functions; std::mutex is
    // not recursive.
    std::shared_ptr<FakeWebView> view = maker ? maker() : std::make_shared<FakeWebView>();
    std::lock_guard<std::mutex> lock(recorder().mutex);
    // Views are kept weakly, so the record never keeps a view alive and a test can see which views
    // have gone.
    recorder().made.push_back(view);
    return view;
}

void openBrowser(const Core::IURL& url) { record("openBrowser:" + url.toString()); }

bool postToEngineThread(std::function<void()> task) {
    std::function<bool(std::function<void()>)> runner;
    {
        std::lock_guard<std::mutex> lock(recorder().mutex);
        runner = recorder().engineRunner;
    }
    if (runner) return runner(std::move(task));
    // By default the task runs at once on the caller's thread and counts as posted.
    task();
    return true;
}

void processSteamDeckKeyboardClose() { record("processSteamDeckKeyboardClose"); }

void setUIShowSteamDeckKeyboardCallback(std::function<void(int)> callback) {
    // Recorded before taking the lock, since record locks the same mutex itself.
    record("setUIShowSteamDeckKeyboardCallback");
    std::lock_guard<std::mutex> lock(recorder().mutex);
    recorder().keyboard = std::move(callback);
}

namespace FakeUILibrary {

std::vector<std::string> calls() {
    std::lock_guard<std::mutex> lock(recorder().mutex);
    return recorder().calls;
}

void clearCalls() {
    std::lock_guard<std::mutex> lock(recorder().mutex);
    recorder().calls.clear();
}

void setHtmlResourcePath(std::filesystem::path folder) {
    std::lock_guard<std::mutex> lock(recorder().mutex);
    recorder().htmlRoot = std::move(folder);
}

void resetHtmlResourcePath() {
    std::lock_guard<std::mutex> lock(recorder().mutex);
    recorder().htmlRoot.reset();
}

void setEngineTaskRunner(std::function<bool(std::function<void()>)> runner) {
    std::lock_guard<std::mutex> lock(recorder().mutex);
    recorder().engineRunner = std::move(runner);
}

void setWebViewMaker(std::function<std::shared_ptr<FakeWebView>()> maker) {
    std::lock_guard<std::mutex> lock(recorder().mutex);
    recorder().maker = std::move(maker);
}

std::vector<std::weak_ptr<FakeWebView>> madeWebViews() {
    std::lock_guard<std::mutex> lock(recorder().mutex);
    return recorder().made;
}

std::function<void(int)> keyboardCallback() {
    std::lock_guard<std::mutex> lock(recorder().mutex);
    return recorder().keyboard;
}

}  // namespace FakeUILibrary
}  // namespace ZELK::UI
