/*
 * Checks the updater's host window and loading animation against the headless window layer. The
 * host-window test takes each host kind through creation, two reveals and clearing the tool style,
 * and reads the layer's recorded attributes after each step. The placement and rendering tests
 * give placePicture and renderPicture small sizes and one-frame timelines built by hand. The last
 * two tests read the GIF the build puts beside the test program: first to check that it loops and
 * changes, then to start the animation from a temporary folder with and without a display.
 */
#include "updater/gif_player.h"
#include "updater/host_window.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/window_list.h"
#include "testsupport/isolated_env.h"
#include "ui/gif_file.h"

namespace ZELK::Updater {
namespace {

namespace fs = std::filesystem;
namespace Style = Platform::WindowStyle;

// Headless windows report a 1920 x 1080 screen.
constexpr int kScreenWidth = 1920;
// Expected rects are centred on this screen: a 100 x 100 host lands at (1920 - 100) / 2 = 910,
// (1080 - 100) / 2 = 490.
constexpr int kScreenHeight = 1080;

// Reads the file as raw bytes; a missing file gives an empty string, which the start-up test
// rejects before its cases run.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The loading animation the build generates beside the programs.
fs::path builtLoadingGif() {
    // The folder of the running test program stands in for the updater's folder, so a build that
    // placed no picture there fails both tests that read it.
    return loadingPicturePath(TestSupport::builtProgram("updater_tests").parent_path());
}

TEST(HostWindow, StartsTransparentCentredAndTakenAsTheMainWindow) {
    struct Case {
        HostKind kind;
        unsigned style;
        unsigned revealedStyle;
    };
    // Each kind loses one style bit on reveal: the updater starts topmost and loses only kTopMost,
    // while the launcher starts without it and loses kTool.
    for (const Case& c : {Case{HostKind::Updater, Style::kPopup | Style::kLayered | Style::kTool | Style::kTopMost,
                               Style::kPopup | Style::kLayered | Style::kTool},
                          Case{HostKind::Launcher, Style::kPopup | Style::kLayered | Style::kTool,
                               Style::kPopup | Style::kLayered}}) {
        SCOPED_TRACE(c.kind == HostKind::Updater ? "updater" : "launcher");
        // No message handler is given; the window belongs to the current thread's loop.
        auto window = createHostWindow(c.kind, nullptr, Platform::MessageLoop::current());
        ASSERT_TRUE(window);
        Platform::WindowAttributes attributes = Platform::WindowList::instance().attributes(*window);
        EXPECT_EQ(attributes.title, "QuillmereLauncher");
        EXPECT_EQ(attributes.className, "LAUNCHER");
        EXPECT_EQ(attributes.style, c.style);
        EXPECT_EQ(attributes.layeredAlpha, 0);
        EXPECT_TRUE(window->isVisible()) << "shown, yet transparent";
        // Shown with alpha 0 and centred: 100 x 100 at (910, 490) on the 1920 x 1080 screen.
        EXPECT_EQ(window->rect(), (Platform::WindowRect{(kScreenWidth - 100) / 2, (kScreenHeight - 100) / 2, 100, 100}));
        EXPECT_TRUE(Platform::WindowList::instance().findMainWindow() == window->handle());

        // Revealing raises the alpha to 255 and drops the style bit the case names; the second
        // call checks that repeating it changes nothing more.
        revealHostWindow(*window, c.kind);
        revealHostWindow(*window, c.kind);  // a second 1025 leaves it as the first did
        attributes = Platform::WindowList::instance().attributes(*window);
        EXPECT_EQ(attributes.style, c.revealedStyle);
        EXPECT_EQ(attributes.layeredAlpha, 255);
        EXPECT_TRUE(window->isVisible());

        // For both kinds this ends at kPopup | kLayered: for the updater it removes kTool, and for
        // the revealed launcher kTool is already gone.
        clearToolWindowStyle(*window);
        EXPECT_EQ(Platform::WindowList::instance().attributes(*window).style, Style::kPopup | Style::kLayered);
    }
}

TEST(LoadingAnimation, PlacementCentresOrScalesDownKeepingTheAspect) {
    struct Case {
        int width, height;
        unsigned pictureWidth, pictureHeight;
        PictureRect expected;
    };
    // Each case is area width and height, picture width and height, then left, top, right, bottom.
    // A picture that fits is centred at its size (200 x 100 area: 100 x 50 at 50, 25). Otherwise
    // it is scaled by the smaller ratio: 50 x 100 gives 0.5, so 50 x 25 with top (100 - 25) / 2 =
    // 37.5; 40 x 10 gives min(0.4, 0.2) = 0.2, so 20 x 10 with left 10.
    for (const Case& c : {Case{200, 100, 100, 50, {50, 25, 150, 75}}, Case{100, 50, 100, 50, {0, 0, 100, 50}},
                          Case{50, 100, 100, 50, {0, 37.5f, 50, 62.5f}}, Case{100, 20, 100, 50, {30, 0, 70, 20}},
                          Case{40, 10, 100, 50, {10, 0, 30, 10}}}) {
        const PictureRect r = placePicture(c.width, c.height, c.pictureWidth, c.pictureHeight);
        EXPECT_FLOAT_EQ(r.left, c.expected.left) << c.width << "x" << c.height;
        EXPECT_FLOAT_EQ(r.top, c.expected.top) << c.width << "x" << c.height;
        EXPECT_FLOAT_EQ(r.right, c.expected.right) << c.width << "x" << c.height;
        EXPECT_FLOAT_EQ(r.bottom, c.expected.bottom) << c.width << "x" << c.height;
    }
}

// One frame over a transparent background (no global colour table).
UI::GifTimeline oneFrame(std::uint16_t width, std::uint16_t height, std::vector<std::uint8_t> indices,
                         std::optional<std::uint8_t> transparent) {
    UI::Gif::File file;
    file.width = width;
    file.height = height;
    UI::Gif::Frame frame;
    frame.width = width;
    frame.height = height;
    // Index 0 maps to the test's R and index 1 to its G.
    frame.localPalette = {0xFFFF0000, 0xFF00FF00};
    frame.transparentIndex = transparent;
    frame.indices = std::move(indices);
    file.frames = {frame};
    UI::GifTimeline timeline(std::move(file));
    // Advanced once so the timeline stands on its only frame before any test renders it.
    timeline.advance();
    return timeline;
}

TEST(LoadingAnimation, PictureLiesOnBlackAndItsTransparentPartsShowBlack) {
    constexpr std::uint32_t R = 0xFFFF0000, G = 0xFF00FF00, K = 0xFF000000;
    // Pixel 0 is R and pixel 1 is the transparent index, so it renders as the background K.
    const UI::GifTimeline redAndClear = oneFrame(2, 1, {0, 1}, 1);
    EXPECT_EQ(renderPicture(redAndClear, 2, 1), (std::vector<std::uint32_t>{R, K}));
    // A 2 x 1 picture in a 4 x 3 area sits at left (4 - 2) / 2 = 1 and top (3 - 1) / 2 = 1, so row
    // 1 holds R and then the transparent pixel as K.
    EXPECT_EQ(renderPicture(redAndClear, 4, 3), (std::vector<std::uint32_t>{K, K, K, K,  //
                                                                           K, R, K, K,  //
                                                                           K, K, K, K}))
        << "centred at its size";
    const UI::GifTimeline checks = oneFrame(2, 2, {0, 1, 1, 0}, std::nullopt);
    EXPECT_EQ(renderPicture(checks, 2, 2), (std::vector<std::uint32_t>{R, G, G, R}));
    // Scaled to 1 x 1 by the width ratio 0.5 and centred at row (3 - 1) / 2 = 1; that pixel comes
    // out R.
    EXPECT_EQ(renderPicture(checks, 1, 3), (std::vector<std::uint32_t>{K, R, K})) << "scaled down to the width";
}

TEST(LoadingAnimation, TheGeneratedPictureTurnsWithoutEnd) {
    const UI::Gif::File file = UI::Gif::parse(readFile(builtLoadingGif()));
    EXPECT_EQ(file.loopCount, std::optional<std::uint16_t>(0)) << "a loop extension that repeats without end";
    ASSERT_GT(file.frames.size(), 1u);
    UI::GifTimeline timeline(file);
    std::vector<std::uint32_t> first;
    // One advance per frame: every step must ask for a next one at the shortest delay, and the
    // picture after the first step is kept to compare with the last.
    for (size_t i = 0; i < file.frames.size(); ++i) {
        const UI::GifTimeline::Step step = timeline.advance();
        EXPECT_TRUE(step.scheduleNext);
        EXPECT_EQ(step.delay, UI::GifTimeline::kShortestDelay);
        if (i == 0) first = timeline.picture();
    }
    EXPECT_NE(timeline.picture(), first) << "the frames differ";
    // Counts K pixels in the first picture; a count below the total means something was drawn.
    EXPECT_NE(std::count(first.begin(), first.end(), 0xFF000000u), static_cast<long>(first.size()))
        << "not all black";
}

TEST(LoadingAnimation, StartsOnlyWithADisplayAndAReadablePicture) {
    TestSupport::TempDir folder;
    const fs::path picture = loadingPicturePath(folder.path());
    struct Case {
        const char* what;
        bool display;
        std::optional<std::string> content;  // none: no file
        bool window;
    };
    const std::string valid = readFile(builtLoadingGif());
    ASSERT_FALSE(valid.empty());
    // Only the last case has both a display and a parseable picture; the bytes of the third case
    // do not parse as a GIF.
    for (const Case& c : {Case{"no display", false, valid, false}, Case{"no picture", true, std::nullopt, false},
                          Case{"not a GIF", true, std::string("GIF89a\x10"), false},
                          Case{"the picture", true, valid, true}}) {
        SCOPED_TRACE(c.what);
        // Clears what the previous case wrote, so the "no picture" case really has no file.
        fs::remove_all(folder.path() / "resources");
        if (c.content) {
            fs::create_directories(picture.parent_path());
            std::ofstream(picture, std::ios::binary) << *c.content;
        }
        auto host = createHostWindow(HostKind::Updater, nullptr, Platform::MessageLoop::current());
        // A null player means the animation did not start.
        std::unique_ptr<GifPlayer> player = startLoadingAnimation(host->handle(), folder.path(), c.display);
        EXPECT_EQ(player != nullptr, c.window);
        std::vector<std::shared_ptr<Platform::Window>> animations;
        // Every window in the process is searched by class name, so a window left by a failed
        // start would be counted.
        for (const auto& window : Platform::WindowList::instance().windows()) {
            if (Platform::WindowList::instance().attributes(*window).className == GifPlayer::kClassName)
                animations.push_back(window);
        }
        ASSERT_EQ(animations.size(), c.window ? 1u : 0u) << "no window is left behind";
        // Starting the animation must not take over the main window from the host.
        EXPECT_TRUE(Platform::WindowList::instance().findMainWindow() == host->handle());
        if (!c.window) continue;
        const Platform::WindowAttributes attributes = Platform::WindowList::instance().attributes(*animations[0]);
        EXPECT_TRUE(attributes.owner == host->handle());
        EXPECT_EQ(attributes.title, "Launcher");
        // Without a surface there is nothing to draw on yet: the window shows
        // once it has one and is drawn (the x11 tests).
        EXPECT_FALSE(animations[0]->isVisible());
        // 96 x 96 centred: (1920 - 96) / 2 = 912, (1080 - 96) / 2 = 492.
        EXPECT_EQ(animations[0]->rect(), (Platform::WindowRect{(kScreenWidth - 96) / 2, (kScreenHeight - 96) / 2, 96, 96}));
        player->hide();
        EXPECT_FALSE(animations[0]->isVisible());
    }
}

}  // namespace
}  // namespace ZELK::Updater
