// Frame-path figures, reported and never asserted:
//  - decode of one 1280x720 screencast PNG to premultiplied BGRA, with
//    libpng (what the decoder uses) and OpenImageIO side by side;
//  - upload and draw per frame for each renderer into a headless surface;
//  - memory the frame path holds for one 1280x720 view;
//  - with Chromium: screencast frames per second of a full-view animation
//    at the launcher's own size (628x478) and at 1280x720, through the
//    browser client's own path (engine child, decoder, OnPaint), through
//    the engine child without decoding, and from Chromium alone, started
//    with the same switches and driven over its pipe, with the CPU each
//    takes; the three are measured in turn, several rounds.
// Run from the build's bin folder (the engine child lives beside it):
// ./frames_bench [--no-engine] [--rounds N]

#include "core/string_util.h"
#include "core/system_language.h"
#include "uiframework/cef_handler.h"
#include "uiframework/cef_module.h"
#include "uiframework/engine_facade.h"
#include "uiframework/render/d3d11_renderer.h"
#include "uiframework/render/d3d12_renderer.h"
#include "uiframework/render/opengl_renderer.h"
#include "uiframework/render/png_frame_decoder.h"
#include "uiframework/render/screencast_decoder.h"
#include "uiframework/render/surface_registry.h"
#include "uiframework/web_app.h"
#include "webview_subprocess/chromium_process.h"

#include <nlohmann/json.hpp>

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace ZELK::UI;
namespace Platform = ZELK::Platform;

// Every synthetic frame, the decoded PNG and the renderer windows use this size; the screencast
// runs take their sizes separately.
constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// Elapsed milliseconds on the steady clock, so the timings are not moved by wall-clock
// adjustments.
double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A page-like RGBA image: gradients, blocks of "text" and a half-transparent
// band, so the PNG compresses about as a real page does.
std::vector<std::uint8_t> pageLikeImage() {
    // Four bytes per pixel, row after row: 1280 * 720 * 4 = 3,686,400 bytes.
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(kWidth) * kHeight * 4);
    std::uint32_t seed = 12345;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * kWidth + x) * 4];
            // Base colour: the first channel rises across x, the second down y, the third stays
            // fixed, and alpha is 128 only in rows 301 to 399.
            p[0] = static_cast<std::uint8_t>(x * 255 / kWidth);
            p[1] = static_cast<std::uint8_t>(y * 255 / kHeight);
            p[2] = 180;
            p[3] = (y > 300 && y < 400) ? 128 : 255;
            // The "text": in every third 16-row band (rows 0-15, 48-63, ...) and outside every
            // fifth 8-pixel column block, each pixel becomes dark or light ink from one
            // pseudo-random bit, over the gradient but keeping its alpha.
            if ((y / 16) % 3 == 0 && (x / 8) % 5 != 0) {
                // The seed is fixed, so every run builds the same image and the same PNG size.
                seed = seed * 1103515245 + 12345;
                const std::uint8_t ink = (seed >> 16) & 1 ? 20 : 235;
                p[0] = p[1] = p[2] = ink;
            }
        }
    }
    return rgba;
}

// Encoded once in main; benchDecode and the renderer frames both start from this PNG.
std::string encodePng(const std::vector<std::uint8_t>& rgba) {
    return encodeRgbaPng(rgba.data(), kWidth, kHeight);
}

bool decodeWithOpenImageIO(const std::string& png, std::vector<std::uint8_t>& out) {
    // The bytes reach OpenImageIO through the in-memory reader rather than from a file on disk.
    OIIO::Filesystem::IOMemReader reader(png.data(), png.size());
    auto input = OIIO::ImageInput::open("frame.png", nullptr, &reader);
    if (!input) {
        return false;
    }
    const auto& layout = input->spec();
    // Room for four 8-bit channels per pixel; read_image asks for channels 0 to 3 converted to
    // UINT8.
    out.resize(static_cast<std::size_t>(layout.width) * layout.height * 4);
    // RGBA as stored, then swapped and premultiplied as the renderers need.
    if (!input->read_image(0, 0, 0, 4, OIIO::TypeDesc::UINT8, out.data())) {
        return false;
    }
    // Swapping bytes 0 and 2 of each pixel turns RGBA into BGRA.
    for (std::size_t i = 0; i < out.size(); i += 4) {
        std::swap(out[i], out[i + 2]);
    }
    // out.size() / 4 is the pixel count.
    premultiplyBgra(out.data(), out.size() / 4);
    return true;
}

// Times three steps, each averaged over 30 rounds after one untimed call: libpng's decode into a
// BgraFrame, the OpenImageIO decode with its swap and premultiply, and the base64 decode of the
// PNG as a JSON event would carry it.
void benchDecode(const std::string& png) {
    constexpr int kRounds = 30;
    BgraFrame frame;
    // The untimed call keeps first-call costs out of the timed loop, and the timed rounds decode
    // into the same frame.
    decodePngFrame(reinterpret_cast<const std::uint8_t*>(png.data()), png.size(), frame);
    auto t = Clock::now();
    for (int i = 0; i < kRounds; ++i) {
        decodePngFrame(reinterpret_cast<const std::uint8_t*>(png.data()), png.size(), frame);
    }
    std::printf("decode 1280x720 PNG (%zu KB), libpng:      %6.2f ms\n", png.size() / 1024, msSince(t) / kRounds);
    std::vector<std::uint8_t> out;
    // This call is both the OpenImageIO check and its warm-up; a failure here skips both the
    // OpenImageIO timing and the base64 timing.
    if (!decodeWithOpenImageIO(png, out)) {
        std::printf("decode with OpenImageIO: failed\n");
        return;
    }
    t = Clock::now();
    for (int i = 0; i < kRounds; ++i) {
        decodeWithOpenImageIO(png, out);
    }
    std::printf("decode 1280x720 PNG, OpenImageIO:          %6.2f ms\n", msSince(t) / kRounds);
    // Base64 makes the text about 4/3 of the PNG's size.
    const std::string base64 = ZELK::Core::StringUtil::base64Encode(png);
    t = Clock::now();
    for (int i = 0; i < kRounds; ++i) {
        (void)ZELK::Core::StringUtil::base64DecodeString(base64);
    }
    std::printf("base64 of the frame (%zu KB) decoded:      %6.2f ms\n", base64.size() / 1024, msSince(t) / kRounds);
}

// This process's resident set in kB, or 0 when no VmRSS line is found.
long vmRssKb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            // substr(6) drops "VmRSS:", and stol skips the leading spaces and stops before " kB".
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

// Each renderer gets a fresh window, 5 untimed frames and then 60 timed ones. The two images
// alternate, so every upload carries changed pixels.
void benchRenderers(const std::vector<std::uint8_t>& bgraA, const std::vector<std::uint8_t>& bgraB) {
    struct Kind {
        const char* name;
        // Each maker builds its renderer on the window handle it is given.
        std::function<std::shared_ptr<IOsrRenderer>(Platform::WindowHandle)> make;
    };
    const Kind kinds[] = {
        {"OpenGL", [](Platform::WindowHandle w) { return std::make_shared<OpenGLRenderer>(w, true, 1.0f); }},
        {"D3D11-shaped", [](Platform::WindowHandle w) { return std::make_shared<D3D11Renderer>(w, true, 1.0f); }},
        {"D3D12-shaped",
         [](Platform::WindowHandle w) {
             // Only this renderer takes an adapter policy, here with admitSoftware set.
             return std::make_shared<D3D12Renderer>(w, true, 1.0f, AdapterPolicy{.admitSoftware = true});
         }},
    };
    // The display's renderer name is printed once, before all three kinds.
    std::printf("renderer (%s)\n", SurfaceRegistry::instance().display()->rendererName().c_str());
    for (const auto& kind : kinds) {
        // Window messages go to a handler that does nothing.
        auto window = Platform::Window::create([](const Platform::WindowMessage&) {});
        window->setRect({0, 0, kWidth, kHeight});
        window->show();
        // Taken after the window exists, so "memory held" is the RSS growth from the renderer's
        // creation and its frames, not from the window.
        const long before = vmRssKb();
        auto renderer = kind.make(window->handle());
        const std::vector<CefRect> whole = {{0, 0, kWidth, kHeight}};
        bool resizePending = false;
        // One frame: onPaint with one rectangle covering the whole view, then render; odd i paints
        // bgraB and even i paints bgraA.
        auto frame = [&](int i) {
            renderer->onPaint(PET_VIEW, whole, (i % 2 ? bgraB : bgraA).data(), kWidth, kHeight);
            renderer->render(&resizePending);
        };
        for (int i = 0; i < 5; ++i) {
            frame(i);
        }
        constexpr int kRounds = 60;
        const auto t = Clock::now();
        for (int i = 0; i < kRounds; ++i) {
            frame(i);
        }
        // The last frame reaches the surface before the clock stops.
        int w = 0;
        int h = 0;
        SurfaceRegistry::instance().surfaceFor(window->handle())->readPixels(&w, &h);
        std::printf("  %-13s upload + draw per frame:   %6.2f ms; memory held %6.1f MiB\n", kind.name,
                    msSince(t) / kRounds, (vmRssKb() - before) / 1024.0);
    }
}

// Jiffies of user and system time of every process in `group`.
long long groupCpuTicks(pid_t group) {
    // Sums over every numeric /proc entry whose process group is `group`.
    long long total = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = std::stoi(name);
        if (::getpgid(pid) != group) continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        std::getline(in, stat);
        // The command name in parentheses may itself hold spaces or ')', so fields are counted
        // from the last ')'. close + 2 skips ") ", so the first field read is number 3 (state).
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 2));
        std::string field;
        long long utime = 0, stime = 0;
        // Counting on from 3, field 14 is utime and field 15 is stime, both in clock ticks; the
        // loop stops after 15 or when the line runs out.
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14) utime = std::stoll(field);
            if (i == 15) stime = std::stoll(field);
        }
        total += utime + stime;
    }
    return total;
}

// The animated page: 40 rectangles move each animation frame over the whole
// view, whatever its size.
std::string animatedPage() {
    // The canvas takes the window's inner size once, when the script runs. Each
    // requestAnimationFrame step draws 40 rectangles of 120x60, with positions driven by t and
    // wrapped by W and H, so pixels change across the whole view every frame.
    return "<html><body style='margin:0;overflow:hidden'><canvas id=c></canvas><script>"
           "const c=document.getElementById('c');c.width=innerWidth;c.height=innerHeight;"
           "const g=c.getContext('2d');let t=0;"
           "function f(){t++;const W=c.width,H=c.height;for(let i=0;i<40;i++){"
           "g.fillStyle=`hsl(${(t*3+i*9)%360},70%,50%)`;"
           "g.fillRect((t*7+i*31)%W,(i*18)%H,120,60);}requestAnimationFrame(f);}f();"
           "</script></body></html>";
}

struct StreamFigure {
    // Stays -1 when a path never reaches measureStream; printStream drops such rounds.
    double framesPerSecond = -1;  // negative: no frame came
    double chromiumCpu = 0;       // share of one core
    double ownCpu = 0;            // this process's share of one core
    // Left at 1 unless ownStream sets it, since only that path counts frames both before and after
    // decoding.
    double painted = 1;           // share of the frames that came that were painted
};

// CPU time of all threads of this process, in seconds.
double processCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

// Counts `frames` over a few seconds once the stream has settled.
template <typename Frames>
StreamFigure measureStream(pid_t group, Frames frames) {
    // Samples the frame counter, the group's CPU ticks and this process's CPU time, sleeps 5 s,
    // and divides each difference by the seconds measured. For example, 150 frames in 5.0 s gives
    // 30 frames/s, and 250 ticks at 100 ticks/s over 5 s gives 0.5 of a core.
    std::this_thread::sleep_for(std::chrono::seconds(2));  // the stream settles
    // Converts the jiffies from groupCpuTicks into seconds.
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    const long long before = frames();
    const long long cpuBefore = groupCpuTicks(group);
    const double ownBefore = processCpuSeconds();
    const auto t = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    StreamFigure figure;
    // Uses the measured interval, not the nominal 5 s, since the sleep can run long.
    const double seconds = msSince(t) / 1000.0;
    figure.framesPerSecond = (frames() - before) / seconds;
    figure.chromiumCpu = (groupCpuTicks(group) - cpuBefore) / static_cast<double>(ticksPerSecond) / seconds;
    figure.ownCpu = (processCpuSeconds() - ownBefore) / seconds;
    return figure;
}

// The browser client's own path: the engine child, the screencast
// controller, the decoder and OnPaint, which counts each new frame (the
// monitor's repaints of the last one are not counted).
class CountingHandler : public CefHandler {
public:
    // Built on a default window handle; drawsWithoutRenderer below returns true.
    explicit CountingHandler(std::string page)
        : CefHandler(Platform::WindowHandle(), 0, false, nullptr, 0), page_(std::move(page)) {}

    std::atomic<long long> frames{0};
    // `received` counts events before the decoder, while `frames` counts distinct painted buffers;
    // their ratio is StreamFigure::painted.
    std::atomic<long long> received{0};  // frames as they came, before the decoder
    std::mutex mutex;
    std::condition_variable changed;
    bool loaded = false;

    void OnPaint(int, const std::vector<CefRect>&, const void* buffer, int, int) override {
        // exchange stores this buffer and returns the one before it in one atomic step. A paint
        // counts only when the pointer changed, so a repaint of the same buffer is not counted.
        if (buffer != lastBuffer_.exchange(buffer)) ++frames;
    }
    void OnScreencastFrame(const std::shared_ptr<EngineBrowser>& browser, const std::string& sessionId,
                           std::string event) override {
        ++received;
        // The base's own handling, decoding included, stays in what is measured.
        CefHandler::OnScreencastFrame(browser, sessionId, std::move(event));
    }
    void OnEngineEvent(const std::shared_ptr<EngineBrowser>& browser, const std::string& sessionId,
                       const std::string& method, const std::string& event) override {
        // The base handles the event first, so the client's event path runs as it would in use.
        CefHandler::OnEngineEvent(browser, sessionId, method, event);
        // The load of this page, not of the blank document it replaces.
        if (method == "Page.lifecycleEvent" && event.find("\"load\"") != std::string::npos &&
            browser->GetTopUrl().find(page_) != std::string::npos) {
            std::lock_guard<std::mutex> lock(mutex);
            loaded = true;
            changed.notify_all();
        }
    }

protected:
    bool drawsWithoutRenderer() const override { return true; }

private:
    const std::string page_;
    std::atomic<const void*> lastBuffer_{nullptr};
};

// Order: start the monitor, size the client, create the browser, wait up to 30 s for the page's
// load, then up to 10 s for a first painted frame, then measure. When the load or the first frame
// never comes, the figure keeps -1 frames/s.
StreamFigure ownStream(CefModule& module, const std::string& url, int width, int height) {
    auto client = std::make_shared<CountingHandler>(url);
    client->startMonitor();
    // The client is sized before the browser exists, at the same width and height the browser is
    // created with.
    client->onResize(width, height);
    auto browser = EngineBrowser::Create(client, url, width, height, 1.0);
    bool loaded = false;
    {
        std::unique_lock<std::mutex> lock(client->mutex);
        loaded = client->changed.wait_for(lock, std::chrono::seconds(30), [&] { return client->loaded; });
    }
    StreamFigure figure;
    if (loaded) {
        const auto first = Clock::now();
        while (client->frames.load() == 0 && msSince(first) < 10000)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (client->frames.load() > 0) {
            // These baselines come before measureStream's 2 s settling sleep, so `painted` also
            // covers that period. For example, 200 received and 180 painted gives 0.9.
            const long long receivedBefore = client->received.load();
            const long long paintedBefore = client->frames.load();
            figure = measureStream(module.chromiumPid(), [&] { return client->frames.load(); });
            const long long received = client->received.load() - receivedBefore;
            if (received > 0) figure.painted = static_cast<double>(client->frames.load() - paintedBefore) / received;
        }
    }
    // Closed on every path, including when no load or frame came.
    client->closeBrowser();
    return figure;
}

// The engine child's page with a client that acknowledges each frame as it
// arrives and decodes none: the child's set-up and relay without the
// browser client's decoding.
class RelayCountingClient : public EngineClient {
public:
    explicit RelayCountingClient(std::string page) : page_(std::move(page)) {}
    std::atomic<long long> frames{0};
    std::mutex mutex;
    std::condition_variable changed;
    bool loaded = false;

    void OnEngineEvent(const std::shared_ptr<EngineBrowser>& browser, const std::string&, const std::string& method,
                       const std::string& event) override {
        if (method == "Page.lifecycleEvent" && event.find("\"load\"") != std::string::npos &&
            browser->GetTopUrl().find(page_) != std::string::npos) {
            std::lock_guard<std::mutex> lock(mutex);
            loaded = true;
            changed.notify_all();
        }
    }
    void OnScreencastFrame(const std::shared_ptr<EngineBrowser>& browser, const std::string&,
                           std::string event) override {
        // The session id is taken from the event text and acknowledged at once; no image is
        // decoded.
        const ScreencastFrameRef frame = findScreencastFrame(event);
        // nullptr: the acknowledgement's reply is not awaited.
        browser->SendDevToolsCommand("Page.screencastFrameAck", "{\"sessionId\":" + std::to_string(frame.sessionId) + "}",
                                     nullptr);
        ++frames;
    }

private:
    const std::string page_;
};

// Unlike ownStream, this path sends the device metrics and Page.startScreencast itself once the
// page has loaded, since this client does neither. Timeouts match ownStream: 30 s for the load, 10
// s for a first frame.
StreamFigure relayStream(CefModule& module, const std::string& url, int width, int height) {
    auto client = std::make_shared<RelayCountingClient>(url);
    auto browser = EngineBrowser::Create(client, url, width, height, 1.0);
    StreamFigure figure;
    bool loaded = false;
    {
        std::unique_lock<std::mutex> lock(client->mutex);
        loaded = client->changed.wait_for(lock, std::chrono::seconds(30), [&] { return client->loaded; });
    }
    if (loaded) {
        // Metrics at width x height with scale 1, and maxWidth/maxHeight of the same size, so
        // frames come at the view's size.
        browser->SendDevToolsCommand("Emulation.setDeviceMetricsOverride",
                                     nlohmann::json{{"width", width}, {"height", height}, {"deviceScaleFactor", 1},
                                                    {"mobile", false}}.dump(),
                                     nullptr);
        browser->SendDevToolsCommand(
            "Page.startScreencast",
            nlohmann::json{{"format", "png"}, {"maxWidth", width}, {"maxHeight", height}}.dump(), nullptr);
        const auto first = Clock::now();
        while (client->frames.load() == 0 && msSince(first) < 10000)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (client->frames.load() > 0) figure = measureStream(module.chromiumPid(), [&] { return client->frames.load(); });
    }
    browser->CloseBrowser();
    return figure;
}

// Chromium started alone with the engine's switches and driven over its
// pipe as a bare client would: each frame acknowledged as it arrives, none
// decoded.
class BareChromium {
public:
    // Starts the engine's Chromium path with the given switches and this process's environment. On
    // failure it prints the error, starts no reader, and running() stays false.
    explicit BareChromium(std::vector<std::string> switches) {
        std::string error;
        process_ = ZELK::WebviewSubprocess::ChromiumProcess::start(EngineSettings().chromiumPath,
                                                                  std::move(switches),
                                                                  ZELK::WebviewSubprocess::ChromiumProcess::inheritedEnvironment(),
                                                                  error);
        if (!process_) {
            std::printf("bare Chromium: %s\n", error.c_str());
            return;
        }
        // The reader thread exists only while process_ does.
        reader_ = std::thread([this] { read(); });
    }
    ~BareChromium() {
        // The reader checks stopping_ after each poll of at most 100 ms, and it is joined before
        // process_ is reset, so it never reads from a destroyed process.
        stopping_ = true;
        if (reader_.joinable()) reader_.join();
        process_.reset();
    }
    bool running() const { return process_ != nullptr; }
    pid_t pid() const { return process_ ? process_->pid() : -1; }

    // Sends a command and waits for its reply (its "result", or null).
    nlohmann::json call(const std::string& method, nlohmann::json params, const std::string& session = {}) {
        // Holding mutex_ while sending keeps ids and writes in order; wait_for releases it so the
        // reader can store the reply. After 30 s with no reply, the result is null.
        std::unique_lock<std::mutex> lock(mutex_);
        const int id = nextId_++;
        send(id, method, params, session);
        changed_.wait_for(lock, std::chrono::seconds(30), [&] { return replies_.count(id) != 0; });
        auto it = replies_.find(id);
        if (it == replies_.end()) return nullptr;
        nlohmann::json reply = std::move(it->second);
        replies_.erase(it);
        // A reply without "result" (an error reply, for one) also gives null.
        return reply.contains("result") ? reply["result"] : nlohmann::json();
    }
    // The page whose events and frames are followed from now on.
    void watch(const std::string& pageSession, const std::string& pageTarget) {
        // Clears the previous page's URL, load flag and frame count, so none of them is taken for
        // this page.
        std::lock_guard<std::mutex> lock(mutex_);
        pageSession_ = pageSession;
        pageTarget_ = pageTarget;
        topUrl.clear();
        loaded = false;
        frames = 0;
    }
    // Waits until `done` holds (under the reader's lock).
    template <typename Done>
    bool waitFor(Done done, std::chrono::seconds limit) {
        // `done` is evaluated with mutex_ held, so it can read topUrl and loaded as the reader
        // writes them.
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, done);
    }

    // Under the reader's lock.
    std::string topUrl;   // of the last top-frame commit
    bool loaded = false;  // the top frame's load after topUrl committed
    std::atomic<long long> frames{0};

private:
    // Under mutex_ (commands keep their order).
    void send(int id, const std::string& method, const nlohmann::json& params, const std::string& target) {
        // A non-empty target puts sessionId at the top level and addresses that attached session;
        // with no target the command goes to the browser.
        nlohmann::json command = {{"id", id}, {"method", method}, {"params", params}};
        if (!target.empty()) command["sessionId"] = target;
        std::string text = command.dump();
        // Messages on the pipe are JSON texts ended by a NUL byte; read() splits incoming text the
        // same way.
        text.push_back('\0');
        std::size_t done = 0;
        // Partial writes resume where they stopped, and EAGAIN waits up to 100 ms for the pipe to
        // take more. Any other result ends the send silently, and the caller then waits out its
        // own timeout.
        while (done < text.size() && !stopping_) {
            const ssize_t n = ::write(process_->toChromium(), text.data() + done, text.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else if (n < 0 && errno == EAGAIN) {
                pollfd out{process_->toChromium(), POLLOUT, 0};
                ::poll(&out, 1, 100);
            } else {
                return;
            }
        }
    }

    void read() {
        std::string buffer;
        char chunk[1 << 16];
        // Polling with a 100 ms timeout lets stopping_ be seen. End of file ends the thread, and a
        // failed read is retried.
        while (!stopping_) {
            pollfd in{process_->fromChromium(), POLLIN, 0};
            if (::poll(&in, 1, 100) <= 0) continue;
            const ssize_t n = ::read(process_->fromChromium(), chunk, sizeof chunk);
            if (n == 0) return;
            if (n < 0) continue;
            buffer.append(chunk, static_cast<std::size_t>(n));
            // Each complete message is handed on, and an unfinished tail is kept for the next
            // chunk: "a\0bc" hands on "a" and keeps "bc".
            std::size_t start = 0;
            for (std::size_t end; (end = buffer.find('\0', start)) != std::string::npos; start = end + 1)
                onMessage(std::string_view(buffer).substr(start, end - start));
            buffer.erase(0, start);
        }
    }

    void onMessage(std::string_view text) {
        // Frames are recognised by their text and acknowledged without a full JSON parse. The
        // acknowledgement goes to the watched page's session, under mutex_ so it does not
        // interleave with call().
        if (text.find("\"Page.screencastFrame\"") != std::string_view::npos) {
            const ScreencastFrameRef frame = findScreencastFrame(text);
            std::lock_guard<std::mutex> lock(mutex_);
            send(nextId_++, "Page.screencastFrameAck", {{"sessionId", frame.sessionId}}, pageSession_);
            ++frames;
            return;
        }
        // Parsing without exceptions: text that is not a JSON object is dropped.
        nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
        if (!message.is_object()) return;
        std::lock_guard<std::mutex> lock(mutex_);
        // Anything with an integer id is a reply, stored for call(); anything else is handled as
        // an event.
        if (message.contains("id") && message["id"].is_number_integer()) {
            const int id = message["id"].get<int>();
            replies_[id] = std::move(message);
        } else if (message.value("method", "") == "Page.frameNavigated") {
            const nlohmann::json& frame = message["params"]["frame"];
            // A frame with no parentId is the top frame. A new commit clears `loaded`, so a load
            // of the document before it cannot count.
            if (!frame.contains("parentId")) {
                topUrl = frame.value("url", "");
                loaded = false;
            }
        } else if (message.value("method", "") == "Page.lifecycleEvent") {
            const nlohmann::json& params = message["params"];
            // Only a load whose frameId equals the watched target id sets `loaded`.
            if (params.value("name", "") == "load" && params.value("frameId", "") == pageTarget_) loaded = true;
        }
        // Every handled message wakes the waiters, which re-check their own conditions.
        changed_.notify_all();
    }

    std::unique_ptr<ZELK::WebviewSubprocess::ChromiumProcess> process_;
    std::atomic<bool> stopping_{false};
    std::thread reader_;
    std::mutex mutex_;  // guards the writes, the replies and the page's state
    std::condition_variable changed_;
    std::string pageSession_;
    std::string pageTarget_;
    // One counter serves both call() and the frame acknowledgements, always read and advanced
    // under mutex_.
    int nextId_ = 1;
    std::map<int, nlohmann::json> replies_;
};

// Creates a blank target, attaches a flat session, watches it, enables Page and lifecycle events,
// sets the metrics and navigates. A missing targetId or sessionId returns the -1 figure.
StreamFigure bareStream(BareChromium& chromium, const std::string& url, int width, int height) {
    StreamFigure figure;
    const nlohmann::json created = chromium.call("Target.createTarget", {{"url", "about:blank"}});
    if (!created.is_object() || !created.contains("targetId")) return figure;
    const std::string target = created["targetId"].get<std::string>();
    const nlohmann::json attached = chromium.call("Target.attachToTarget", {{"targetId", target}, {"flatten", true}});
    if (!attached.is_object() || !attached.contains("sessionId")) return figure;
    const std::string session = attached["sessionId"].get<std::string>();
    chromium.watch(session, target);
    chromium.call("Page.enable", nlohmann::json::object(), session);
    chromium.call("Page.setLifecycleEventsEnabled", {{"enabled", true}}, session);
    chromium.call("Emulation.setDeviceMetricsOverride",
                  {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", false}}, session);
    chromium.call("Page.navigate", {{"url", url}}, session);
    // topUrl must equal url exactly, so the blank document's load does not satisfy the wait.
    if (chromium.waitFor([&] { return chromium.loaded && chromium.topUrl == url; }, std::chrono::seconds(30))) {
        chromium.call("Page.startScreencast", {{"format", "png"}, {"maxWidth", width}, {"maxHeight", height}}, session);
        if (chromium.waitFor([&] { return chromium.frames.load() > 0; }, std::chrono::seconds(10)))
            figure = measureStream(chromium.pid(), [&] { return chromium.frames.load(); });
        // The screencast is stopped after a timed-out first frame too. The target is closed even
        // when the load never came.
        chromium.call("Page.stopScreencast", nlohmann::json::object(), session);
    }
    chromium.call("Target.closeTarget", {{"targetId", target}});
    return figure;
}

// The median of several rounds (the machine's load drifts).
void printStream(const char* who, int width, int height, std::vector<StreamFigure> rounds) {
    // Rounds with no frame are dropped before any median is taken.
    std::erase_if(rounds, [](const StreamFigure& f) { return f.framesPerSecond < 0; });
    if (rounds.empty()) {
        std::printf("  %-16s %4dx%-4d  no frame came\n", who, width, height);
        return;
    }
    // Takes the median of one field through a member pointer: values[size / 2], the upper middle
    // for an even count (with 4 sorted values, index 2).
    auto median = [&](double StreamFigure::*field) {
        std::vector<double> values;
        for (const StreamFigure& f : rounds) values.push_back(f.*field);
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    std::vector<double> fps;
    for (const StreamFigure& f : rounds) fps.push_back(f.framesPerSecond);
    std::sort(fps.begin(), fps.end());
    // The range printed is the lowest and highest frames/s of the kept rounds.
    std::printf("  %-16s %4dx%-4d %6.1f frames/s (%.1f-%.1f), Chromium %4.0f %% of a core, this process %4.0f %%, "
                "%.0f %% of the frames that came painted\n",
                who, width, height, median(&StreamFigure::framesPerSecond), fps.front(), fps.back(),
                median(&StreamFigure::chromiumCpu) * 100, median(&StreamFigure::ownCpu) * 100,
                median(&StreamFigure::painted) * 100);
}

// One engine serves every round. Bare Chromium uses WebApp's switches with a profile folder of its
// own under the temporary folder, and the three paths are measured in turn within each round, so
// drift in the machine's load spreads over all three.
void benchScreencast(int rounds) {
    EngineSettings settings;
    CefModule::start(settings);
    auto module = CefModule::current();
    if (!module || !module->isEngineAlive()) {
        std::printf("screencast: engine did not start\n");
        return;
    }
    const auto folder = std::filesystem::temp_directory_path() / ("frames_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "profile");
    std::ofstream(folder / "anim.html") << animatedPage();
    const std::string url = "file://" + (folder / "anim.html").string();

    const ZELK::Core::SystemLanguage language = ZELK::Core::systemLanguage();
    BareChromium bare(WebApp().chromiumSwitches(settings, folder / "profile", language.toLanguageTag(),
                                                language.language));
    // Browser.getVersion only checks that the pipe answers; a non-object means no reply within 30
    // s, or one without a result.
    if (bare.running() && !bare.call("Browser.getVersion", nlohmann::json::object()).is_object())
        std::printf("bare Chromium did not answer\n");

    std::printf("screencast of an animated page, PNG frames, median of %d rounds taken in turn (%ld cores here):\n",
                rounds, ::sysconf(_SC_NPROCESSORS_ONLN));
    // Both sizes run every round for every path; each size's lines print after its rounds.
    for (const auto& [width, height] : {std::pair{628, 478}, std::pair{1280, 720}}) {
        std::vector<StreamFigure> own, relay, alone;
        for (int round = 0; round < rounds; ++round) {
            own.push_back(ownStream(*module, url, width, height));
            relay.push_back(relayStream(*module, url, width, height));
            if (bare.running()) alone.push_back(bareStream(bare, url, width, height));
        }
        printStream("browser client", width, height, own);
        printStream("engine child", width, height, relay);
        if (bare.running()) printStream("bare Chromium", width, height, alone);
    }
    CefModule::stop();
    std::filesystem::remove_all(folder);
}

}  // namespace

int main(int argc, char** argv) {
    bool engine = true;
    // Defaults: engine runs on, 3 rounds. A --rounds value below 1 or not a number becomes 1,
    // since atoi gives 0 and max raises it.
    int rounds = 3;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-engine") == 0) engine = false;
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
    }
    const auto rgba = pageLikeImage();
    const std::string png = encodePng(rgba);
    benchDecode(png);

    BgraFrame a;
    decodePngFrame(reinterpret_cast<const std::uint8_t*>(png.data()), png.size(), a);
    // b copies a with the first byte of every pixel XORed with 0x40, so each alternate frame
    // differs in every pixel.
    BgraFrame b = a;
    for (std::size_t i = 0; i < b.pixels.size(); i += 4) b.pixels[i] ^= 0x40;
    benchRenderers(a.pixels, b.pixels);
    // All three MiB figures are the decoded frame's size, 1280 * 720 * 4 bytes or about 3.5 MiB,
    // printed as the footprint of each stage rather than measured.
    std::printf("frame path per 1280x720 view: event ~%zu KB base64, decoded frame %.1f MiB, "
                "renderer copy %.1f MiB + texture %.1f MiB\n",
                ZELK::Core::StringUtil::base64Encode(png).size() / 1024, a.pixels.size() / 1048576.0,
                a.pixels.size() / 1048576.0, a.pixels.size() / 1048576.0);
    // The screencast runs last, and --no-engine skips it.
    if (engine) benchScreencast(rounds);
    return 0;
}
