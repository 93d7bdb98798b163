// A layer's own window on an X server whose Xft.dpi is 192, with no ui.scale
// setting: the window, its view, its renderer and its close button all take
// the scale 2. A program of its own: the display's resolution is read once
// per process, when its connection opens.
#include "platform/window_input.h"
#include "uiframework/cef_handler.h"
#include "uiframework/scale_utilities.h"
#include "uiframework/tests/recording_layer.h"
#include "uiframework/tests/x11_environment.h"
#include "uiframework/tests/x11_screen_reading.h"
#include "uiframework/x11/x11_surfaces.h"

#include <gtest/gtest.h>
// After GoogleTest: Xlib defines None, Bool and Status as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XTest.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace ZELK::UI {
namespace {

using Testing::eventually;
using Testing::RecordingLayer;

constexpr int kViewWidth = 320;
constexpr int kViewHeight = 240;

class X11ScaleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(Testing::XvfbEnvironment::display().empty());
        ::unsetenv("ZELK_SETTINGS");  // no ui.scale: the display decides
        // Before the connections open, which read it (the probe's as well:
        // font cursors are sized by it). The setter stays connected: the
        // server resets, and forgets it, when its last client leaves.
        setter = XOpenDisplay(Testing::XvfbEnvironment::display().c_str());
        ASSERT_TRUE(setter);
        const std::string resources = "Xft.dpi:\t192\n";
        XChangeProperty(setter, DefaultRootWindow(setter), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(resources.data()), static_cast<int>(resources.size()));
        XSync(setter, False);
        probe = XOpenDisplay(Testing::XvfbEnvironment::display().c_str());
        ASSERT_TRUE(probe);
        surfaces = X11Surfaces::installForProcess();
        ASSERT_TRUE(surfaces);
        ASSERT_EQ(surfaces->dpi(), 192);
        host = Platform::Window::create(nullptr);
    }
    void TearDown() override {
        if (probe) XCloseDisplay(probe);
        if (setter) XCloseDisplay(setter);
    }

    std::shared_ptr<X11Surfaces> surfaces;
    Display* setter = nullptr;
    Display* probe = nullptr;
    std::shared_ptr<Platform::Window> host;
};

bool isButtonGrey(unsigned long pixel) {
    for (int shift : {0, 8, 16}) {
        const int channel = static_cast<int>((pixel >> shift) & 0xFF);
        if (std::abs(channel - 0x33) > 8) return false;
    }
    return true;
}

TEST_F(X11ScaleTest, TheCloseButtonIsClickedWhereItIsDrawn) {
    EXPECT_FLOAT_EQ(getWindowScaleFactor(Platform::WindowHandle()), 2.0f);
    auto layer = std::make_unique<RecordingLayer>("Zelk window", 1, kViewWidth, kViewHeight, true, host->handle(),
                                                  false, false);
    const Platform::WindowHandle window = layer->getWindowHandle();
    ASSERT_FALSE(window.isNull());
    const int width = 2 * kViewWidth;
    const int height = 2 * kViewHeight;
    EXPECT_EQ(surfaces->clientSize(window), (std::optional<std::pair<int, int>>{{width, height}}));

    // The browser client draws the page and the button into the window.
    auto client = std::make_shared<CefHandler>(window, 1, true, nullptr, 0);
    EXPECT_FLOAT_EQ(client->scaleFactor(), 2.0f);
    EXPECT_EQ(client->GetViewRect(), (CefRect{0, 0, kViewWidth, kViewHeight})) << "the page lays out in view pixels";
    std::vector<std::uint8_t> green(static_cast<std::size_t>(width) * height * 4, 0);
    for (std::size_t i = 0; i < green.size(); i += 4) green[i + 1] = green[i + 3] = 255;
    const ::Window xid = surfaces->xWindowOf(window);
    client->OnPaint(PET_VIEW, {{0, 0, width, height}}, green.data(), width, height);
    ASSERT_TRUE(eventually([&] { return Testing::pixelAt(probe, xid, 10, height - 10) == 0x00FF00; }))
        << "the page was not drawn";

    // The drawn square: grey from its edges inwards (a white cross in its
    // middle), read along a row and a column near its top-left corner.
    int left = -1, right = -1, top = -1, bottom = -1;
    const int row = 2 * 20 + 4;
    for (int x = 0; x < width; ++x) {
        if (!isButtonGrey(Testing::pixelAt(probe, xid, x, row))) continue;
        if (left < 0) left = x;
        right = x + 1;
    }
    ASSERT_GE(left, 0) << "no button drawn";
    for (int y = 0; y < height; ++y) {
        if (!isButtonGrey(Testing::pixelAt(probe, xid, left + 4, y))) continue;
        if (top < 0) top = y;
        bottom = y + 1;
    }
    // Margin 20 and side 36, doubled.
    EXPECT_EQ(left, width - 112);
    EXPECT_EQ(right, width - 40);
    EXPECT_EQ(top, 40);
    EXPECT_EQ(bottom, 112);

    // The pointer over each drawn corner shows the button's hand, just
    // outside it the arrow: the clicked square is the drawn one.
    const std::vector<unsigned long> arrow = Testing::fontCursorImage(probe, XC_left_ptr);
    const std::vector<unsigned long> hand = Testing::fontCursorImage(probe, XC_hand2);
    ASSERT_NE(arrow, hand);
    const auto origin = surfaces->screenOrigin(window);
    ASSERT_TRUE(origin);
    auto showsAt = [&](int x, int y, const std::vector<unsigned long>& cursor) {
        XTestFakeMotionEvent(probe, 0, origin->first + x, origin->second + y, CurrentTime);
        XSync(probe, False);
        return eventually([&] { return Testing::shownCursor(probe) == cursor; }, std::chrono::seconds(5));
    };
    struct Corner {
        int insideX, insideY, outsideX, outsideY;
    };
    const Corner corners[] = {
        {left, top, left - 1, top},
        {right - 1, top, right - 1, top - 1},
        {left, bottom - 1, left, bottom},
        {right - 1, bottom - 1, right, bottom - 1},
    };
    for (const Corner& c : corners) {
        EXPECT_TRUE(showsAt(c.insideX, c.insideY, hand)) << "inside at " << c.insideX << "," << c.insideY;
        EXPECT_TRUE(showsAt(c.outsideX, c.outsideY, arrow)) << "outside at " << c.outsideX << "," << c.outsideY;
    }
    XTestFakeMotionEvent(probe, 0, origin->first + right - 1, origin->second + top, CurrentTime);
    XTestFakeButtonEvent(probe, 1, True, CurrentTime);
    XTestFakeButtonEvent(probe, 1, False, CurrentTime);
    XSync(probe, False);
    EXPECT_TRUE(eventually([&] { return layer->closeButtonClicks() == 1; })) << "the drawn corner did not click the button";

    client->closeBrowser();
    layer.reset();
    Platform::WindowMessage close;
    close.id = Platform::WindowMessageId::kClose;
    window.post(close);
}

}  // namespace
}  // namespace ZELK::UI
