// The host window and the loading animation on a real X server (Xvfb).
#include "platform/window_drag_band.h"
#include "platform/window_list.h"
#include "platform/window_surface_factory.h"
#include "testsupport/isolated_env.h"
#include "uiframework/tests/x11_environment.h"
#include "uiframework/x11/x11_surfaces.h"
#include "updater/gif_player.h"
#include "updater/host_window.h"

#include <gtest/gtest.h>
// After GoogleTest: Xlib defines None, Bool and Status as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <thread>

namespace ZELK::Updater {
namespace {

namespace fs = std::filesystem;
namespace Msg = Platform::WindowMessageId;
using namespace std::chrono_literals;

// The program's main thread: a message loop that runs tasks handed to it,
// as the updater's windows are made and handled on its main thread.
class ProgramThread {
public:
    ProgramThread() {
        std::promise<Platform::MessageLoop*> started;
        thread_ = std::thread([&started] {
            started.set_value(&Platform::MessageLoop::current());
            Platform::MessageLoop::current().run();
        });
        loop_ = started.get_future().get();
    }
    ~ProgramThread() {
        loop_->quit();
        thread_.join();
    }
    // Runs `task` on the thread and waits for it.
    void run(std::function<void()> task) {
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> finished = done->get_future();
        loop_->postTask([task = std::move(task), done] {
            task();
            done->set_value();
        });
        ASSERT_EQ(finished.wait_for(10s), std::future_status::ready);
    }

private:
    std::thread thread_;
    Platform::MessageLoop* loop_ = nullptr;
};

// The updater's host window, its animation and its drag band, made on the
// program thread; 1025 does what the updater's procedure does.
struct Updater {
    std::shared_ptr<Platform::Window> host;
    std::unique_ptr<GifPlayer> animation;
    std::unique_ptr<Platform::WindowDragBand> dragBand;

    void onMessage(const Platform::WindowMessage& message) {
        if (message.id != Msg::kShow) return;
        if (animation) animation->hide();
        revealHostWindow(*host, HostKind::Updater);
    }
};

class HostWindowsX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(UI::Testing::XvfbEnvironment::display().empty());
        surfaces = UI::X11Surfaces::installForProcess();
        ASSERT_TRUE(surfaces);
        probe = XOpenDisplay(UI::Testing::XvfbEnvironment::display().c_str());
        ASSERT_TRUE(probe);
        program.run([this] {
            updater.host = createHostWindow(
                HostKind::Updater, [this](const Platform::WindowMessage& m) { updater.onMessage(m); },
                Platform::MessageLoop::current());
        });
        ASSERT_TRUE(updater.host);
    }
    void TearDown() override {
        program.run([this] {
            updater.dragBand.reset();
            updater.animation.reset();
            updater.host.reset();
        });
        if (probe) XCloseDisplay(probe);
    }

    ::Window xid(const Platform::WindowHandle& window) { return surfaces->xWindowOf(window); }
    int mapState(::Window window) {
        surfaces->sync();
        XWindowAttributes attributes{};
        XGetWindowAttributes(probe, window, &attributes);
        return attributes.map_state;
    }
    // Polls `check` for up to 5 s.
    bool eventually(const std::function<bool()>& check) {
        for (int i = 0; i < 250; ++i) {
            if (check()) return true;
            std::this_thread::sleep_for(20ms);
        }
        return check();
    }
    std::pair<int, int> origin(::Window window) {
        surfaces->sync();
        int x = 0, y = 0;
        ::Window child = 0;
        XTranslateCoordinates(probe, window, DefaultRootWindow(probe), 0, 0, &x, &y, &child);
        return {x, y};
    }
    void reveal() {
        Platform::WindowMessage show;
        show.id = Msg::kShow;
        ASSERT_TRUE(updater.host->post(show));
        ASSERT_TRUE(eventually([&] { return mapState(xid(updater.host->handle())) == IsViewable; }));
    }
    void drag(int fromX, int fromY, int toX, int toY) {
        XTestFakeMotionEvent(probe, 0, fromX, fromY, CurrentTime);
        XTestFakeButtonEvent(probe, 1, True, CurrentTime);
        XTestFakeMotionEvent(probe, 0, (fromX + toX) / 2, (fromY + toY) / 2, CurrentTime);
        XTestFakeMotionEvent(probe, 0, toX, toY, CurrentTime);
        XTestFakeButtonEvent(probe, 1, False, CurrentTime);
        XSync(probe, False);
    }

    std::shared_ptr<UI::X11Surfaces> surfaces;
    Display* probe = nullptr;
    ProgramThread program;
    Updater updater;
};

TEST_F(HostWindowsX11Test, HostStaysUnmappedUntilRevealedThenDragsByItsTopBandOnly) {
    const ::Window host = xid(updater.host->handle());
    ASSERT_NE(host, 0u);
    EXPECT_EQ(mapState(host), IsUnmapped) << "transparent until 1025";
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(mapState(host), IsUnmapped);

    updater.host->setRect({200, 150, 400, 300});
    program.run([this] { updater.dragBand = Platform::WindowDragBand::install(updater.host->handle()); });
    reveal();
    ASSERT_EQ(origin(host), std::make_pair(200, 150));

    // 96 DPI: the band is the top 70 rows, row 70 included.
    drag(250, 150 + 70, 450, 400);
    ASSERT_TRUE(eventually([&] { return origin(host) == std::make_pair(400, 330); }))
        << "moved with the pointer, at the same offset";
    drag(450, 330 + 71, 600, 600);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(origin(host), std::make_pair(400, 330)) << "a press below the band drags nothing";
}

TEST_F(HostWindowsX11Test, AnimationShowsItsPictureAndHidesWhenTheHostIsRevealed) {
    TestSupport::TempDir working;
    const fs::path picture = loadingPicturePath(working.path());
    fs::create_directories(picture.parent_path());
    fs::copy_file(loadingPicturePath(TestSupport::builtProgram("updater_x11_tests").parent_path()), picture);
    program.run([&] { updater.animation = startLoadingAnimation(updater.host->handle(), working.path(), true); });
    ASSERT_TRUE(updater.animation);
    const ::Window animation = xid(updater.animation->window());
    ASSERT_NE(animation, 0u);
    ASSERT_TRUE(eventually([&] { return mapState(animation) == IsViewable; }));
    EXPECT_EQ(mapState(xid(updater.host->handle())), IsUnmapped);

    // Some pixel of the window is not black once a frame is drawn.
    auto hasPicture = [&] {
        surfaces->sync();
        XImage* image = XGetImage(probe, animation, 0, 0, 96, 96, AllPlanes, ZPixmap);
        if (!image) return false;
        bool lit = false;
        for (int y = 0; y < 96 && !lit; ++y)
            for (int x = 0; x < 96 && !lit; ++x) lit = (XGetPixel(image, x, y) & 0xFFFFFF) != 0;
        XDestroyImage(image);
        return lit;
    };
    EXPECT_TRUE(eventually(hasPicture));
    EXPECT_EQ(origin(animation), std::make_pair((1280 - 96) / 2, (1024 - 96) / 2)) << "centred on the screen";

    reveal();
    EXPECT_TRUE(eventually([&] { return mapState(animation) == IsUnmapped; })) << "hidden by 1025";
}

// The updater makes its animation before the UI library brings the
// display's surfaces: the window then gets its X window later, and it maps
// only once it is centred on the real screen and its picture is drawn.
TEST_F(HostWindowsX11Test, AnAnimationMadeBeforeTheDisplaysSurfacesMapsCentredAndDrawn) {
    TestSupport::TempDir working;
    const fs::path picture = loadingPicturePath(working.path());
    fs::create_directories(picture.parent_path());
    fs::copy_file(loadingPicturePath(TestSupport::builtProgram("updater_x11_tests").parent_path()), picture);
    // The probe sees every top-level window's placement and mapping, in order.
    XSelectInput(probe, DefaultRootWindow(probe), SubstructureNotifyMask);
    XSync(probe, False);
    Platform::setWindowSurfaceFactory(nullptr);  // the windows made now stay headless
    program.run([&] { updater.animation = startLoadingAnimation(updater.host->handle(), working.path(), true); });
    ASSERT_TRUE(updater.animation);
    surfaces->install();  // the display's surfaces come, for earlier windows too
    const ::Window animation = xid(updater.animation->window());
    ASSERT_NE(animation, 0u);

    std::optional<std::pair<int, int>> placed;  // as the server last placed it before the map
    bool mapped = false;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!mapped && std::chrono::steady_clock::now() < deadline) {
        XEvent event{};
        if (!XCheckMaskEvent(probe, SubstructureNotifyMask, &event)) {
            std::this_thread::sleep_for(1ms);
            continue;
        }
        if (event.type == CreateNotify && event.xcreatewindow.window == animation)
            placed = std::make_pair(event.xcreatewindow.x, event.xcreatewindow.y);
        if (event.type == ConfigureNotify && event.xconfigure.window == animation)
            placed = std::make_pair(event.xconfigure.x, event.xconfigure.y);
        mapped = event.type == MapNotify && event.xmap.window == animation;
    }
    ASSERT_TRUE(mapped);
    XImage* image = XGetImage(probe, animation, 0, 0, 96, 96, AllPlanes, ZPixmap);
    ASSERT_TRUE(image);
    long black = 0;
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 96; ++x) black += (XGetPixel(image, x, y) & 0xFFFFFF) == 0;
    XDestroyImage(image);
    EXPECT_LT(black, 96 * 96) << "black at the moment it mapped";
    EXPECT_EQ(placed, std::make_pair((1280 - 96) / 2, (1024 - 96) / 2)) << "centred on the screen as it mapped";
}

}  // namespace
}  // namespace ZELK::Updater
