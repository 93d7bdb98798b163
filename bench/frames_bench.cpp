// Frame-path figures, reported and never asserted:
//  - decode of one 1280x720 screencast PNG to premultiplied BGRA, with
//    libpng (what the decoder uses) and OpenImageIO side by side;
//  - upload and draw per frame for each renderer into a headless surface;
//  - memory the frame path holds for one 1280x720 view;
//  - with Chromium: screencast frames per second of a full-view animation,
//    frame latency (the frame's compositor time to its decoded BGRA) and
//    Chromium's CPU while it streams, on this machine's cores.
// Run from the build's bin folder (the engine child lives beside it):
// ./frames_bench [--no-engine]

#include "core/string_util.h"
#include "uiframework/cef_module.h"
#include "uiframework/engine_facade.h"
#include "uiframework/render/d3d11_renderer.h"
#include "uiframework/render/d3d12_renderer.h"
#include "uiframework/render/opengl_renderer.h"
#include "uiframework/render/png_frame_decoder.h"
#include "uiframework/render/screencast_decoder.h"
#include "uiframework/render/surface_registry.h"

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>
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
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace ZELK::UI;
namespace Platform = ZELK::Platform;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A page-like RGBA image: gradients, blocks of "text" and a half-transparent
// band, so the PNG compresses about as a real page does.
std::vector<std::uint8_t> pageLikeImage() {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(kWidth) * kHeight * 4);
    std::uint32_t seed = 12345;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * kWidth + x) * 4];
            p[0] = static_cast<std::uint8_t>(x * 255 / kWidth);
            p[1] = static_cast<std::uint8_t>(y * 255 / kHeight);
            p[2] = 180;
            p[3] = (y > 300 && y < 400) ? 128 : 255;
            if ((y / 16) % 3 == 0 && (x / 8) % 5 != 0) {
                seed = seed * 1103515245 + 12345;
                const std::uint8_t ink = (seed >> 16) & 1 ? 20 : 235;
                p[0] = p[1] = p[2] = ink;
            }
        }
    }
    return rgba;
}

std::string encodePng(const std::vector<std::uint8_t>& rgba) {
    return encodeRgbaPng(rgba.data(), kWidth, kHeight);
}

bool decodeWithOpenImageIO(const std::string& png, std::vector<std::uint8_t>& out) {
    OIIO::Filesystem::IOMemReader reader(png.data(), png.size());
    auto input = OIIO::ImageInput::open("frame.png", nullptr, &reader);
    if (!input) {
        return false;
    }
    const auto& layout = input->spec();
    out.resize(static_cast<std::size_t>(layout.width) * layout.height * 4);
    // RGBA as stored, then swapped and premultiplied as the renderers need.
    if (!input->read_image(0, 0, 0, 4, OIIO::TypeDesc::UINT8, out.data())) {
        return false;
    }
    for (std::size_t i = 0; i < out.size(); i += 4) {
        std::swap(out[i], out[i + 2]);
    }
    premultiplyBgra(out.data(), out.size() / 4);
    return true;
}

void benchDecode(const std::string& png) {
    constexpr int kRounds = 30;
    BgraFrame frame;
    decodePngFrame(reinterpret_cast<const std::uint8_t*>(png.data()), png.size(), frame);
    auto t = Clock::now();
    for (int i = 0; i < kRounds; ++i) {
        decodePngFrame(reinterpret_cast<const std::uint8_t*>(png.data()), png.size(), frame);
    }
    std::printf("decode 1280x720 PNG (%zu KB), libpng:      %6.2f ms\n", png.size() / 1024, msSince(t) / kRounds);
    std::vector<std::uint8_t> out;
    if (!decodeWithOpenImageIO(png, out)) {
        std::printf("decode with OpenImageIO: failed\n");
        return;
    }
    t = Clock::now();
    for (int i = 0; i < kRounds; ++i) {
        decodeWithOpenImageIO(png, out);
    }
    std::printf("decode 1280x720 PNG, OpenImageIO:          %6.2f ms\n", msSince(t) / kRounds);
    const std::string base64 = ZELK::Core::StringUtil::base64Encode(png);
    t = Clock::now();
    for (int i = 0; i < kRounds; ++i) {
        (void)ZELK::Core::StringUtil::base64DecodeString(base64);
    }
    std::printf("base64 of the frame (%zu KB) decoded:      %6.2f ms\n", base64.size() / 1024, msSince(t) / kRounds);
}

long vmRssKb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

void benchRenderers(const std::vector<std::uint8_t>& bgraA, const std::vector<std::uint8_t>& bgraB) {
    struct Kind {
        const char* name;
        std::function<std::shared_ptr<IOsrRenderer>(Platform::WindowHandle)> make;
    };
    const Kind kinds[] = {
        {"OpenGL", [](Platform::WindowHandle w) { return std::make_shared<OpenGLRenderer>(w, true, 1.0f); }},
        {"D3D11-shaped", [](Platform::WindowHandle w) { return std::make_shared<D3D11Renderer>(w, true, 1.0f); }},
        {"D3D12-shaped",
         [](Platform::WindowHandle w) {
             return std::make_shared<D3D12Renderer>(w, true, 1.0f, AdapterPolicy{.admitSoftware = true});
         }},
    };
    std::printf("renderer (%s)\n", SurfaceRegistry::instance().display()->rendererName().c_str());
    for (const auto& kind : kinds) {
        auto window = Platform::Window::create([](const Platform::WindowMessage&) {});
        window->setRect({0, 0, kWidth, kHeight});
        window->show();
        const long before = vmRssKb();
        auto renderer = kind.make(window->handle());
        const std::vector<CefRect> whole = {{0, 0, kWidth, kHeight}};
        bool resizePending = false;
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
    long long total = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = std::stoi(name);
        if (::getpgid(pid) != group) continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        std::getline(in, stat);
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 2));
        std::string field;
        long long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14) utime = std::stoll(field);
            if (i == 15) stime = std::stoll(field);
        }
        total += utime + stime;
    }
    return total;
}

class ScreencastClient : public EngineClient {
public:
    std::mutex mutex;
    std::condition_variable changed;
    bool loaded = false;
    std::shared_ptr<EngineBrowser> browser;
    std::unique_ptr<ScreencastDecoder> decoder;
    std::atomic<long long> frames{0};
    std::mutex latencyMutex;
    std::vector<double> latenciesMs;

    void OnAfterCreated(const std::shared_ptr<EngineBrowser>& b) override {
        std::lock_guard<std::mutex> lock(mutex);
        browser = b;
    }
    void OnEngineEvent(const std::shared_ptr<EngineBrowser>&, const std::string&, const std::string& method,
                       const std::string& event) override {
        if (method == "Page.screencastFrame") {
            if (decoder) decoder->submit(event);  // the one copy the engine's interface leaves
            return;
        }
        if (method == "Page.lifecycleEvent" && event.find("\"load\"") != std::string::npos) {
            std::lock_guard<std::mutex> lock(mutex);
            loaded = true;
            changed.notify_all();
        }
    }
};

void benchScreencast() {
    EngineSettings settings;
    CefModule::start(settings);
    auto module = CefModule::current();
    if (!module || !module->isEngineAlive()) {
        std::printf("screencast: engine did not start\n");
        return;
    }
    const auto folder = std::filesystem::temp_directory_path() / ("frames_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "anim.html")
        << "<html><body style='margin:0'><canvas id=c width=1280 height=720></canvas><script>"
           "const g=document.getElementById('c').getContext('2d');let t=0;"
           "function f(){t++;for(let i=0;i<40;i++){g.fillStyle=`hsl(${(t*3+i*9)%360},70%,50%)`;"
           "g.fillRect((t*7+i*31)%1280,(i*18)%720,120,60);}requestAnimationFrame(f);}f();"
           "</script></body></html>";
    auto client = std::make_shared<ScreencastClient>();
    std::weak_ptr<ScreencastClient> weak = client;
    client->decoder = std::make_unique<ScreencastDecoder>(ScreencastDecoder::Callbacks{
        [weak](int sessionId) {
            if (auto c = weak.lock(); c && c->browser) {
                c->browser->SendDevToolsCommand("Page.screencastFrameAck",
                                                "{\"sessionId\":" + std::to_string(sessionId) + "}", nullptr);
            }
        },
        [weak](std::shared_ptr<const BgraFrame> frame) {
            auto c = weak.lock();
            if (!c) return;
            ++c->frames;
            if (frame->timestamp) {
                const double now =
                    std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
                std::lock_guard<std::mutex> lock(c->latencyMutex);
                c->latenciesMs.push_back((now - *frame->timestamp) * 1000);
            }
        }});
    auto browser = EngineBrowser::Create(client, "file://" + (folder / "anim.html").string(), kWidth, kHeight, 1.0);
    {
        std::unique_lock<std::mutex> lock(client->mutex);
        client->changed.wait_for(lock, std::chrono::seconds(30), [&] { return client->loaded && client->browser; });
    }
    browser->SendDevToolsCommand(
        "Emulation.setDeviceMetricsOverride",
        R"({"width":1280,"height":720,"deviceScaleFactor":1,"mobile":false})", nullptr);
    browser->SendDevToolsCommand("Page.startScreencast",
                                 R"({"format":"png","maxWidth":1280,"maxHeight":720,"everyNthFrame":1})", nullptr);
    std::this_thread::sleep_for(std::chrono::seconds(2));  // the stream settles

    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    const pid_t group = module->chromiumPid();
    const long long framesBefore = client->frames.load();
    const long long cpuBefore = groupCpuTicks(group);
    const auto t = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const double seconds = msSince(t) / 1000.0;
    const long long frames = client->frames.load() - framesBefore;
    const double cpu = (groupCpuTicks(group) - cpuBefore) / static_cast<double>(ticksPerSecond) / seconds;
    const auto counts = client->decoder->counts();
    std::printf("screencast 1280x720 animation: %6.1f frames/s decoded (%llu refused, %llu dropped)\n",
                frames / seconds, counts.refused, counts.dropped);
    std::printf("  Chromium's CPU while streaming: %5.0f %% of one core (%ld cores here)\n", cpu * 100,
                ::sysconf(_SC_NPROCESSORS_ONLN));

    {
        std::lock_guard<std::mutex> lock(client->latencyMutex);
        auto& l = client->latenciesMs;
        if (!l.empty()) {
            std::sort(l.begin(), l.end());
            std::printf("  frame latency (compositor time to decoded BGRA): median %.1f ms, 90th %.1f ms (%zu frames)\n",
                        l[l.size() / 2], l[l.size() * 9 / 10], l.size());
        }
    }
    browser->SendDevToolsCommand("Page.stopScreencast", "{}", nullptr);
    client->decoder->stop();

    browser->CloseBrowser();
    CefModule::stop();
    std::filesystem::remove_all(folder);
}

}  // namespace

int main(int argc, char** argv) {
    const bool engine = !(argc > 1 && std::strcmp(argv[1], "--no-engine") == 0);
    const auto rgba = pageLikeImage();
    const std::string png = encodePng(rgba);
    benchDecode(png);

    BgraFrame a;
    decodePngFrame(reinterpret_cast<const std::uint8_t*>(png.data()), png.size(), a);
    BgraFrame b = a;
    for (std::size_t i = 0; i < b.pixels.size(); i += 4) b.pixels[i] ^= 0x40;
    benchRenderers(a.pixels, b.pixels);
    std::printf("frame path per 1280x720 view: event ~%zu KB base64, decoded frame %.1f MiB, "
                "renderer copy %.1f MiB + texture %.1f MiB\n",
                ZELK::Core::StringUtil::base64Encode(png).size() / 1024, a.pixels.size() / 1048576.0,
                a.pixels.size() / 1048576.0, a.pixels.size() / 1048576.0);
    if (engine) benchScreencast();
    return 0;
}
