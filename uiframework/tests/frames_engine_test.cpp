// Frames from the real engine through the browser client: the screencast
// reaches OnPaint as decoded BGRA at the view's size, and only while the
// layer is on top.

#include "uiframework/cef_handler.h"
#include "uiframework/cef_module.h"
#include "uiframework/scale_utilities.h"

#include "testsupport/engine/engine_environment.h"
#include "testsupport/engine/waiter.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <thread>

namespace ZELK::UI {
namespace {

using namespace std::chrono_literals;

constexpr int kWidth = 628;
constexpr int kHeight = 478;

// A client without a window that takes its frames itself and keeps what
// the first one and the newest one showed at their centres.
class FrameProbe : public CefHandler {
public:
    FrameProbe() : CefHandler(Platform::WindowHandle(), 0, false, nullptr, 0) {}

    void OnPaint(int type, const std::vector<CefRect>&, const void* buffer, int width, int height) override {
        const auto* pixels = static_cast<const std::uint8_t*>(buffer);
        const std::size_t at = (static_cast<std::size_t>(height / 2) * width + width / 2) * 4;
        waiter.change([&] {
            ++frames;
            last = {type, width, height};
            centre = {pixels[at], pixels[at + 1], pixels[at + 2], pixels[at + 3]};
            if (centre == kRed) ++redFrames;
        });
    }

    static constexpr std::array<std::uint8_t, 4> kRed{0, 0, 255, 255};  // B, G, R, A
    TestSupport::Waiter waiter;
    int frames = 0;
    int redFrames = 0;
    std::array<int, 3> last{};
    std::array<std::uint8_t, 4> centre{};

protected:
    bool drawsWithoutRenderer() const override { return true; }
};

const std::string& redPage() {
    static const std::string url =
        makeDataURI("<!DOCTYPE html><html><body style=\"margin:0;background:#ff0000\"></body></html>", "text/html");
    return url;
}

class FramesEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto module = CefModule::current();
        ASSERT_TRUE(module && module->isEngineAlive()) << "the engine did not start";
    }
};

TEST_F(FramesEngineTest, RedPageReachesOnPaintAsRedFramesOfTheViewSize) {
    auto probe = std::make_shared<FrameProbe>();
    probe->onResize(kWidth, kHeight);
    auto browser = EngineBrowser::Create(probe, redPage(), kWidth, kHeight, 1.0);
    ASSERT_TRUE(probe->waiter.waitFor([&] { return probe->redFrames > 0; }))
        << "frames: " << probe->frames << ", centre BGRA " << int(probe->centre[0]) << "," << int(probe->centre[1])
        << "," << int(probe->centre[2]) << "," << int(probe->centre[3]);
    probe->waiter.read([&] {
        EXPECT_EQ(probe->last, (std::array<int, 3>{PET_VIEW, kWidth, kHeight}));
    });
    probe->closeBrowser();
}

TEST_F(FramesEngineTest, NoFramesWhileTheLayerIsNotOnTopThenTheyFlowWhenItIs) {
    auto probe = std::make_shared<FrameProbe>();
    probe->onResize(kWidth, kHeight);
    probe->onLayerStateChanged(false, 2);
    auto browser = EngineBrowser::Create(probe, redPage(), kWidth, kHeight, 1.0);
    const auto limit = std::chrono::steady_clock::now() + 10s;
    while (!probe->getBrowser() && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(probe->getBrowser()) << "the page was not created";
    // Long enough for several frames of a page that is streamed.
    EXPECT_FALSE(probe->waiter.waitFor([&] { return probe->frames > 0; }, 1500ms));
    probe->onLayerStateChanged(true, 1);
    EXPECT_TRUE(probe->waiter.waitFor([&] { return probe->redFrames > 0; })) << "frames: " << probe->frames;
    probe->closeBrowser();
}

// Costs the engine one of its restarts.
TEST_F(FramesEngineTest, FramesFlowAgainAfterTheEngineIsLostAndRestarted) {
    auto module = CefModule::current();
    auto probe = std::make_shared<FrameProbe>();
    probe->onResize(kWidth, kHeight);
    auto browser = EngineBrowser::Create(probe, redPage(), kWidth, kHeight, 1.0);
    ASSERT_TRUE(probe->waiter.waitFor([&] { return probe->redFrames > 0; })) << "frames: " << probe->frames;
    const pid_t oldGroup = module->chromiumPid();
    const int restarts = module->restarts();
    ::kill(-oldGroup, SIGKILL);
    const auto limit = std::chrono::steady_clock::now() + 10s;
    while (module->restarts() == restarts && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(20ms);
    ASSERT_EQ(module->restarts(), restarts + 1) << "the engine was not restarted";
    // Counted as the new engine starts, before its page exists.
    const int before = probe->waiter.read([&] { return probe->redFrames; });
    // The new page is sized and streamed again without a resize or a layer
    // change; a whole Chromium start is slow on a loaded machine.
    EXPECT_TRUE(probe->waiter.waitFor([&] { return probe->redFrames > before; }, 30s))
        << "frames: " << probe->frames;
    probe->waiter.read([&] { EXPECT_EQ(probe->last, (std::array<int, 3>{PET_VIEW, kWidth, kHeight})); });
    probe->closeBrowser();
}

}  // namespace
}  // namespace ZELK::UI
