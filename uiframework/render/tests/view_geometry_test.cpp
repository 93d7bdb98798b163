/*
 * Checks the view-rectangle rules with a case table. Each case gets a fresh nudge flag and
 * countdown. The nudge tests call computeViewRect again and again on one countdown to watch it
 * step, and popup rectangles are checked for scaling toward negative infinity.
 */
#include "uiframework/render/view_geometry.h"

#include "uiframework/render/rendering_mode.h"

#include <gtest/gtest.h>

#include <vector>

namespace ZELK::UI {
namespace {

// Windowless wins over windowExists, and a missing window gives 1 x 1. Otherwise 1001 / 1.25 =
// 800.8 and 701 / 1.25 = 560.8 give 800 x 560, and a zero result (1 / 2, or a minimised 0 x 0)
// becomes 1.
TEST(ViewRect, IsTheClientAreaInViewPixels) {
    struct Case {
        const char* what;
        ViewRectInput input;
        CefRect expected;
    };
    const Case cases[] = {
        {"scale 1.5", {true, false, 1500, 900, 0, 0, 1.5f, OpenGL}, {0, 0, 1000, 600}},
        {"scale 1.25 rounds down", {true, false, 1001, 701, 0, 0, 1.25f, OpenGL}, {0, 0, 800, 560}},
        {"scale 2", {true, false, 628, 478, 0, 0, 2.0f, OpenGL}, {0, 0, 314, 239}},
        {"scale 1", {true, false, 628, 478, 0, 0, 1.0f, D3D11}, {0, 0, 628, 478}},
        {"minimised: 1 x 1", {true, false, 0, 0, 0, 0, 1.0f, OpenGL}, {0, 0, 1, 1}},
        {"one device pixel at scale 2", {true, false, 1, 300, 0, 0, 2.0f, OpenGL}, {0, 0, 1, 150}},
        {"no window", {false, false, 800, 600, 1920, 1080, 1.0f, OpenGL}, {0, 0, 1, 1}},
        {"windowless: the desktop", {false, true, 800, 600, 1920, 1080, 1.5f, OpenGL}, {0, 0, 1920, 1080}},
        {"windowless with a window", {true, true, 800, 600, 2560, 1440, 1.0f, OpenGL}, {0, 0, 2560, 1440}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::atomic<bool> nudge{false};
        std::atomic<int> countdown{10};
        EXPECT_EQ(computeViewRect(c.input, nudge, countdown), c.expected);
    }
}

// Each call restarts the countdown at 10 and sets the caller's flag, so only the calls inside it
// advance the nudge. A square input must stay square at every step.
std::vector<int> nudgedWidths(int side, int mode, int calls, std::atomic<bool>& nudge) {
    std::atomic<int> countdown{10};
    nudge = true;
    std::vector<int> widths;
    for (int i = 0; i < calls; ++i) {
        const CefRect r = computeViewRect({true, false, side, side, 0, 0, 1.0f, mode}, nudge, countdown);
        EXPECT_EQ(r.width, r.height);
        widths.push_back(r.width);
    }
    return widths;
}

// For 1000 the countdown subtracts 10 down to 1, and the eleventh call reads 0, clears the flag
// and gives the full size. For 5, steps 10 to 5 would leave 0 or less, so 5 is kept while the
// countdown still falls.
TEST(ViewRect, TheResizeNudgeCountsDownInDirect3D11ModeOnly) {
    std::atomic<bool> nudge;
    EXPECT_EQ(nudgedWidths(1000, D3D11, 12, nudge),
              (std::vector<int>{990, 991, 992, 993, 994, 995, 996, 997, 998, 999, 1000, 1000}));
    EXPECT_FALSE(nudge.load());
    // A view smaller than the step keeps its size until the step fits.
    EXPECT_EQ(nudgedWidths(5, D3D11, 12, nudge), (std::vector<int>{5, 5, 5, 5, 5, 5, 1, 2, 3, 4, 5, 5}));
    EXPECT_EQ(nudgedWidths(1000, OpenGL, 3, nudge), (std::vector<int>{1000, 1000, 1000}));
    EXPECT_TRUE(nudge.load()) << "the flag waits for Direct3D 11 mode";
}

TEST(ViewRect, PopupRectanglesReachTheDeviceRoundedDown) {
    EXPECT_EQ(rectToDevicePixels({10, 20, 100, 50}, 1.25f), (CefRect{12, 25, 125, 62}));
    EXPECT_EQ(rectToDevicePixels({10, 20, 100, 50}, 1.0f), (CefRect{10, 20, 100, 50}));
    EXPECT_EQ(rectToDevicePixels({-3, 7, 33, 1}, 1.5f), (CefRect{-5, 10, 49, 1}));
}

}  // namespace
}  // namespace ZELK::UI
