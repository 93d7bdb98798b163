// A host process for the engine tests: starts the engine as the library
// does, prints one line "alive=<0|1> child=<pid> chromium=<pid> ms=<start>",
// and then waits to be killed (or ends at once when the engine is dead).
//
// With --queued-script-on-loss=PAGE it instead shows the local page PAGE
// (an absolute name without ".html") in a view, waits for its load, queues
// a script as a screen does while a load is under way, kills Chromium's
// process group and prints a second line: "answered=<0|1> error=<text>",
// the script's answer within 10 s.
//
// usage: zelk_engine_host [--chromium=PATH] [--max-restarts=N] [--queued-script-on-loss=PAGE]

#include "uiframework/cef_module.h"
#include "uiframework/web_layer.h"
#include "uiframework/zelk_web_view_window.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Shows the local page `page` (an absolute name, without ".html") in a view
// of its own window, loses the engine under a queued script and prints the
// script's answer.
void loseWithQueuedScript(ZELK::UI::CefModule& module, const std::string& page) {
    auto view = std::make_shared<ZELK::UI::ZELKWebViewWindow>();
    view->setShowTarget(ZELK::UI::IZELKView::ShowTarget::Window);
    view->setWindowSize(320, 240);
    view->loadLocalHTML(page);
    view->show();
    std::shared_ptr<ZELK::UI::JavascriptProcessor> processor = view->layer()->adapter()->getJavascriptProcessor();
    const auto limit = std::chrono::steady_clock::now() + 10s;
    while (!processor->isReady() && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(20ms);
    if (!processor->isReady()) {
        std::printf("answered=0 error=the page did not load\n");
        return;
    }
    processor->resetReady();  // as when a load is under way: the script queues
    struct Answer {
        std::mutex mutex;
        std::condition_variable changed;
        bool answered = false;
        std::string error;
    };
    auto answer = std::make_shared<Answer>();  // a late answer finds it still there
    view->evaluateJavascript("1", [answer](std::string, std::string error) {
        std::lock_guard<std::mutex> lock(answer->mutex);
        answer->answered = true;
        answer->error = std::move(error);
        answer->changed.notify_all();
    });
    ::kill(-module.chromiumPid(), SIGKILL);
    std::unique_lock<std::mutex> lock(answer->mutex);
    answer->changed.wait_for(lock, 10s, [&] { return answer->answered; });
    std::printf("answered=%d error=%s\n", answer->answered ? 1 : 0, answer->error.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    ZELK::UI::EngineSettings settings;
    settings.readyTimeout = std::chrono::seconds(20);
    std::string lossPage;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        auto value = [&](std::string_view option) -> std::optional<std::string> {
            if (arg.substr(0, option.size()) != option) return std::nullopt;
            return std::string(arg.substr(option.size()));
        };
        if (auto path = value("--chromium=")) settings.chromiumPath = *path;
        if (auto count = value("--max-restarts=")) settings.maxRestarts = std::atoi(count->c_str());
        if (auto page = value("--queued-script-on-loss=")) lossPage = *page;
    }
    const auto started = std::chrono::steady_clock::now();
    ZELK::UI::CefModule::start(settings);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    auto module = ZELK::UI::CefModule::current();
    const bool alive = module && module->isEngineAlive();
    std::printf("alive=%d child=%d chromium=%d ms=%lld\n", alive ? 1 : 0, module ? module->childPid() : 0,
                module ? module->chromiumPid() : 0, static_cast<long long>(ms));
    std::fflush(stdout);
    if (alive && !lossPage.empty()) loseWithQueuedScript(*module, lossPage);
    else if (alive) std::this_thread::sleep_for(std::chrono::seconds(60));
    std::fflush(stdout);
    ZELK::UI::CefModule::stop();
    return 0;
}
