// Engine figures, reported and never asserted: start to ready, to a first
// loaded local page, the PSS of the whole engine tree with one page, the
// evaluate round trip, and a web view's creation to its first completed
// local load in the running engine. The link's own throughput is measured
// apart, with a stand-in producer (devtools_producer) in Chromium's place:
// Chromium answers a 1 MB evaluate at a few MB/s, so a relay figure taken
// through it measures Chromium. From that figure and the base64 decode of a
// frame follows what a binary (CBOR) pipe could save per screencast frame.
// The screencast itself (frames/s, latency, Chromium's CPU) is in
// frames_bench. Run from the build's bin folder (the child and the producer
// live beside it): ./engine_bench

#include "uiframework/cef_module.h"
#include "uiframework/engine_facade.h"
#include "uiframework/engine_router.h"
#include "uiframework/javascript_processor.h"
#include "uiframework/ui_utilities.h"
#include "uiframework/zelk_web_view_window.h"

#include "core/string_util.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace ZELK::UI;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

class BenchClient : public EngineClient {
public:
    JavascriptProcessor processor;
    std::mutex mutex;
    std::condition_variable changed;
    bool loaded = false;

    void OnAfterCreated(const std::shared_ptr<EngineBrowser>& browser) override { processor.setBrowser(browser); }
    bool OnProcessMessageReceived(const std::shared_ptr<EngineBrowser>&, const std::shared_ptr<EngineFrame>&, ProcessId,
                                  const ProcessMessage& message) override {
        return processor.onProcessMessage(message);
    }
    void OnEngineEvent(const std::shared_ptr<EngineBrowser>&, const std::string&, const std::string& method,
                       const std::string& event) override {
        if (method == "Page.loadEventFired" || (method == "Page.lifecycleEvent" && event.find("\"load\"") != std::string::npos &&
                                                event.find("bench.html") != std::string::npos)) {
            std::lock_guard<std::mutex> lock(mutex);
            loaded = true;
            changed.notify_all();
        }
    }
};

// Counts a web view's completed loads.
class LoadDelegate : public ZELKWebViewDelegate {
public:
    std::mutex mutex;
    std::condition_variable changed;
    int completed = 0;

    void navigationStarting(const IZELKWebView*, const ZELKWebViewNavigation*) override {}
    void navigationFailed(const IZELKWebView*, const ZELKWebViewNavigation*, const std::error_code&) override {}
    void navigationCompleted(const IZELKWebView*, const ZELKWebViewNavigation*) override {
        std::lock_guard<std::mutex> lock(mutex);
        ++completed;
        changed.notify_all();
    }
    bool navigationSchemeProcess(const IZELKWebView*, const std::string&) override { return false; }
};

// A web view made as a screen makes it (size, local page, show) until its
// first completed load; milliseconds, or a negative figure when none came.
double webViewToFirstLoad(const std::filesystem::path& pageWithoutExtension) {
    auto loads = std::make_shared<LoadDelegate>();
    const auto start = Clock::now();
    auto view = std::make_shared<ZELKWebViewWindow>();
    view->setWebViewDelegate(loads);
    view->setWindowSize(800, 600);
    view->loadLocalHTML(pageWithoutExtension.string());
    view->show();
    bool loaded = false;
    {
        std::unique_lock<std::mutex> lock(loads->mutex);
        loaded = loads->changed.wait_for(lock, std::chrono::seconds(30), [&] { return loads->completed > 0; });
    }
    const double ms = loaded ? msSince(start) : -1;
    view->close();
    return ms;
}

// Runs one script and waits for its result; the result text.
std::string evaluate(BenchClient& client, const std::string& script) {
    static int id = 0;
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::string out;
    client.processor.evaluateJavascript("b" + std::to_string(++id), script, [&](std::string result, std::string) {
        std::lock_guard<std::mutex> lock(m);
        out = std::move(result);
        done = true;
        cv.notify_all();
    });
    std::unique_lock<std::mutex> lock(m);
    cv.wait_for(lock, std::chrono::seconds(30), [&] { return done; });
    return out;
}

long long pssKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    long long value = 0;
    while (in >> key) {
        if (key == "Pss:") {
            in >> value;
            return value;
        }
        in.ignore(1 << 12, '\n');
    }
    return 0;
}

// What a process of the engine tree is: the browser, or its --type (with
// the utility's sub-type).
std::string processKind(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::string commandLine((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::replace(commandLine.begin(), commandLine.end(), '\0', ' ');
    auto value = [&](const std::string& key) {
        const std::size_t at = commandLine.find(key);
        if (at == std::string::npos) return std::string();
        const std::size_t from = at + key.size();
        return commandLine.substr(from, commandLine.find(' ', from) - from);
    };
    const std::string type = value("--type=");
    if (type.empty()) return "browser";
    const std::string sub = value("--utility-sub-type=");
    return sub.empty() ? type : type + " " + sub;
}

// The child and every process of Chromium's group; `parts` gets each
// process's kind and PSS.
long long enginePssKb(pid_t child, pid_t group, std::vector<std::pair<std::string, long long>>* parts = nullptr) {
    long long total = pssKb(child);
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = std::stoi(name);
        if (::getpgid(pid) != group) continue;
        const long long pss = pssKb(pid);
        total += pss;
        if (parts) parts->emplace_back(processKind(pid), pss);
    }
    return total;
}

struct RelayFigure {
    double mbPerSecond = 0;
    double msPerReply = 0;
};

// `count` replies of `size` bytes each, all asked at once, through library,
// link and engine child from the stand-in producer.
RelayFigure relay(CefModule& module, std::size_t size, int count) {
    std::mutex m;
    std::condition_variable cv;
    int done = 0;
    std::size_t bytes = 0;
    const std::string params = R"({"expression":"produce:)" + std::to_string(size) + "\"}";
    const auto t = Clock::now();
    module.postTask([&] {
        for (int i = 0; i < count; ++i) {
            module.router().browserCommand("Runtime.evaluate", params, [&](const std::string& reply) {
                std::lock_guard<std::mutex> lock(m);
                bytes += reply.size();
                ++done;
                cv.notify_all();
            });
        }
    });
    std::unique_lock<std::mutex> lock(m);
    cv.wait_for(lock, std::chrono::seconds(60), [&] { return done == count; });
    const double ms = msSince(t);
    return {bytes / 1048576.0 / (ms / 1000.0), ms / std::max(done, 1)};
}

// The link's throughput with the stand-in producer, and the CBOR estimate.
int benchRelay() {
    EngineSettings settings;
    settings.chromiumPath = (executableFolder() / "devtools_producer").string();
    CefModule::start(settings);
    auto module = CefModule::current();
    if (!module || !module->isEngineAlive()) {
        std::fprintf(stderr, "relay: the engine child did not start with the producer\n");
        return 1;
    }
    relay(*module, 1 << 20, 5);  // warm-up
    const RelayFigure large = relay(*module, 1 << 20, 200);
    std::printf("relay, stand-in producer:  %8.1f MB/s in 1 MiB replies (%.2f ms each, 200 at once)\n",
                large.mbPerSecond, large.msPerReply);
    // A 1280x720 screencast frame: ~129 KB of base64 in JSON, ~96 KB as CBOR bytes.
    const std::size_t jsonFrame = 129 * 1024, cborFrame = 96 * 1024;
    const RelayFigure frames = relay(*module, jsonFrame, 1000);
    std::printf("relay, stand-in producer:  %8.1f MB/s in 129 KB replies (%.3f ms each, 1000 at once)\n",
                frames.mbPerSecond, frames.msPerReply);
    CefModule::stop();

    std::string binary(cborFrame, '\0');
    for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>((i * 2654435761u) >> 13);
    const std::string base64 = ZELK::Core::StringUtil::base64Encode(binary);
    const int rounds = 200;
    volatile std::size_t sink = 0;  // keeps the decode
    const auto t = Clock::now();
    for (int i = 0; i < rounds; ++i) sink = sink + ZELK::Core::StringUtil::base64DecodeString(base64).size();
    const double decodeMs = msSince(t) / rounds;
    const double relayMs = (jsonFrame - cborFrame) / 1048576.0 / frames.mbPerSecond * 1000.0;
    std::printf("binary pipe (CBOR) saving per frame: %.3f ms base64 decode + %.3f ms relay of %zu KB fewer = "
                "%.3f ms; at 30 frames/s %.1f %% of one core\n",
                decodeMs, relayMs, (jsonFrame - cborFrame) / 1024, decodeMs + relayMs,
                (decodeMs + relayMs) * 30 / 10.0);
    return 0;
}

}  // namespace

int main() {
    // In a process of its own, before this one starts any thread: the engine
    // is started once per process.
    if (const pid_t relayProcess = ::fork(); relayProcess == 0) {
        const int code = benchRelay();
        std::fflush(nullptr);
        std::_Exit(code);
    } else if (relayProcess > 0) {
        int status = 0;
        ::waitpid(relayProcess, &status, 0);
    }

    EngineSettings settings;
    const auto start = Clock::now();
    CefModule::start(settings);
    auto module = CefModule::current();
    if (!module || !module->isEngineAlive()) {
        std::fprintf(stderr, "engine did not start\n");
        return 1;
    }
    std::printf("start to ready:            %8.1f ms\n", msSince(start));

    const auto page = std::filesystem::temp_directory_path() / ("engine_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(page);
    std::ofstream(page / "bench.html") << "<html><body><h1>bench</h1></body></html>";
    auto client = std::make_shared<BenchClient>();
    const auto opened = Clock::now();
    auto browser = EngineBrowser::Create(client, "file://" + (page / "bench.html").string(), 800, 600, 1.0);
    {
        std::unique_lock<std::mutex> lock(client->mutex);
        client->changed.wait_for(lock, std::chrono::seconds(30), [&] { return client->loaded; });
    }
    client->processor.onNavigationCompleted();
    std::printf("create to first page load: %8.1f ms (start to page %.1f ms)\n", msSince(opened), msSince(start));
    std::vector<std::pair<std::string, long long>> parts;
    std::printf("engine tree PSS, 1 page:   %8.1f MiB (engine child %.1f MiB)\n",
                enginePssKb(module->childPid(), module->chromiumPid(), &parts) / 1024.0,
                pssKb(module->childPid()) / 1024.0);
    std::sort(parts.begin(), parts.end());
    for (const auto& [kind, pss] : parts) std::printf("    %-48s %6.1f MiB\n", kind.c_str(), pss / 1024.0);

    const int rounds = 50;
    evaluate(*client, "1");
    auto t = Clock::now();
    for (int i = 0; i < rounds; ++i) evaluate(*client, "'r' + " + std::to_string(i));
    std::printf("evaluate round trip:       %8.2f ms\n", msSince(t) / rounds);

    browser->CloseBrowser();

    const int views = 10;
    std::vector<double> figures;
    for (int i = 0; i < views; ++i) figures.push_back(webViewToFirstLoad(page / "bench"));
    const double first = figures.front();
    std::sort(figures.begin(), figures.end());
    std::printf("web view to first load:    %8.1f ms median, %.1f min, %.1f max, %.1f first (%d views)\n",
                figures[figures.size() / 2], figures.front(), figures.back(), first, views);

    CefModule::stop();
    std::filesystem::remove_all(page);
    return 0;
}
