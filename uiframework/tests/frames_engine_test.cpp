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
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <thread>

namespace ZELK::UI {
namespace {

using namespace std::chrono_literals;

constexpr int kWidth = 628;
constexpr int kHeight = 478;

// A client without a window that takes its frames itself and keeps what
// the first one and the newest one showed at their centres, counting the
// frames whose centre is the colour it waits for.
class FrameProbe : public CefHandler {
public:
    using Bgra = std::array<std::uint8_t, 4>;

    explicit FrameProbe(Bgra wanted = kRed)
        : CefHandler(Platform::WindowHandle(), 0, false, nullptr, 0), wanted_(wanted) {
        startMonitor();
    }

    void OnPaint(int type, const std::vector<CefRect>&, const void* buffer, int width, int height) override {
        const auto* pixels = static_cast<const std::uint8_t*>(buffer);
        const std::size_t at = (static_cast<std::size_t>(height / 2) * width + width / 2) * 4;
        waiter.change([&] {
            ++frames;
            last = {type, width, height};
            centre = {pixels[at], pixels[at + 1], pixels[at + 2], pixels[at + 3]};
            if (centre == wanted_) ++wantedFrames;
        });
    }

    // Brings the layer to the top when the page reports that its navigation
    // started (engine thread).
    void OnEngineEvent(const std::shared_ptr<EngineBrowser>& browser, const std::string& sessionId,
                       const std::string& method, const std::string& event) override {
        CefHandler::OnEngineEvent(browser, sessionId, method, event);
        if (method == "Page.frameStartedNavigating" && raiseWhenNavigating.exchange(false))
            onLayerStateChanged(true, 1);
    }

    static constexpr Bgra kRed{0, 0, 255, 255};
    std::atomic<bool> raiseWhenNavigating{false};
    TestSupport::Waiter waiter;
    int frames = 0;
    int wantedFrames = 0;
    std::array<int, 3> last{};
    Bgra centre{};

protected:
    bool drawsWithoutRenderer() const override { return true; }

private:
    const Bgra wanted_;
};

std::string colouredPage(const char* colour) {
    return makeDataURI(std::string("<!DOCTYPE html><html><body style=\"margin:0;background:") + colour +
                           "\"></body></html>",
                       "text/html");
}

const std::string& redPage() {
    static const std::string url = colouredPage("#ff0000");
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
    ASSERT_TRUE(probe->waiter.waitFor([&] { return probe->wantedFrames > 0; }))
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
    EXPECT_TRUE(probe->waiter.waitFor([&] { return probe->wantedFrames > 0; })) << "frames: " << probe->frames;
    probe->closeBrowser();
}

// Costs the engine one of its restarts.
TEST_F(FramesEngineTest, FramesFlowAgainAfterTheEngineIsLostAndRestarted) {
    auto module = CefModule::current();
    auto probe = std::make_shared<FrameProbe>();
    probe->onResize(kWidth, kHeight);
    auto browser = EngineBrowser::Create(probe, redPage(), kWidth, kHeight, 1.0);
    ASSERT_TRUE(probe->waiter.waitFor([&] { return probe->wantedFrames > 0; })) << "frames: " << probe->frames;
    const pid_t oldGroup = module->chromiumPid();
    const int restarts = module->restarts();
    ::kill(-oldGroup, SIGKILL);
    const auto limit = std::chrono::steady_clock::now() + 10s;
    while (module->restarts() == restarts && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(20ms);
    ASSERT_EQ(module->restarts(), restarts + 1) << "the engine was not restarted";
    // Counted as the new engine starts, before its page exists.
    const int before = probe->waiter.read([&] { return probe->wantedFrames; });
    // The new page is sized and streamed again without a resize or a layer
    // change; a whole Chromium start is slow on a loaded machine.
    EXPECT_TRUE(probe->waiter.waitFor([&] { return probe->wantedFrames > before; }, 30s))
        << "frames: " << probe->frames;
    probe->waiter.read([&] { EXPECT_EQ(probe->last, (std::array<int, 3>{PET_VIEW, kWidth, kHeight})); });
    probe->closeBrowser();
}

// A new view asks for its stream while its first navigation (from the blank
// document to the page) is under way, and the engine refuses a start that
// reaches the page between the two documents. Each view here comes to the
// top as its navigation starts, which lands its start there most often; each
// must still show its page.
TEST_F(FramesEngineTest, EachNewViewShowsItsFirstPage) {
    struct View {
        const char* colour;
        FrameProbe::Bgra bgra;
    };
    const View views[] = {
        {"#ff0000", {0, 0, 255, 255}}, {"#00ff00", {0, 255, 0, 255}}, {"#0000ff", {255, 0, 0, 255}},
        {"#ffff00", {0, 255, 255, 255}}, {"#ffffff", {255, 255, 255, 255}}, {"#000000", {0, 0, 0, 255}},
    };
    for (const View& view : views) {
        SCOPED_TRACE(view.colour);
        auto probe = std::make_shared<FrameProbe>(view.bgra);
        probe->onResize(kWidth, kHeight);
        probe->onLayerStateChanged(false, 2);
        probe->raiseWhenNavigating = true;
        auto browser = EngineBrowser::Create(probe, colouredPage(view.colour), kWidth, kHeight, 1.0);
        EXPECT_TRUE(probe->waiter.waitFor([&] { return probe->wantedFrames > 0; }))
            << "frames: " << probe->frames << ", centre BGRA " << int(probe->centre[0]) << ","
            << int(probe->centre[1]) << "," << int(probe->centre[2]) << "," << int(probe->centre[3]);
        probe->closeBrowser();
    }
}

// A start the engine takes can still stream nothing once the document it
// reached is replaced (here the stream is stopped behind the client's back,
// as the engine drops it): once the next document has painted without a
// frame, the client asks for the stream again.
TEST_F(FramesEngineTest, AStreamLostAroundANavigationComesBackOnceTheNewDocumentPaints) {
    auto probe = std::make_shared<FrameProbe>(FrameProbe::Bgra{0, 255, 0, 255});
    probe->onResize(kWidth, kHeight);
    auto browser = EngineBrowser::Create(probe, redPage(), kWidth, kHeight, 1.0);
    ASSERT_TRUE(probe->waiter.waitFor([&] { return probe->centre == FrameProbe::kRed; }))
        << "frames: " << probe->frames;
    auto stopped = std::make_shared<std::promise<void>>();
    browser->SendDevToolsCommand("Page.stopScreencast", "{}", [stopped](const std::string&) { stopped->set_value(); });
    ASSERT_EQ(stopped->get_future().wait_for(10s), std::future_status::ready);
    browser->GetMainFrame()->LoadURL(colouredPage("#00ff00"));
    EXPECT_TRUE(probe->waiter.waitFor([&] { return probe->wantedFrames > 0; }))
        << "frames: " << probe->frames << ", centre BGRA " << int(probe->centre[0]) << "," << int(probe->centre[1])
        << "," << int(probe->centre[2]) << "," << int(probe->centre[3]);
    probe->closeBrowser();
}

}  // namespace
}  // namespace ZELK::UI
