/*
 * Tests the close button's size and place, how a layer drawn into a host window turns host window
 * messages into layer calls, and the icon and bitmap codecs. HostLayer pairs a real platform
 * window with a RecordingLayer attached to it. Its send clears the layer's record, passes one
 * message through handleHostMessage, and returns three things: whether the message was handled,
 * the result, and the calls that message alone produced. Table cases run in order on one
 * HostLayer, so mouse-leave tracking carries from each case into the next.
 */
#include "platform/window_input.h"
#include "uiframework/close_button.h"
#include "uiframework/icon_file.h"
#include "uiframework/tests/recording_layer.h"

#include <gtest/gtest.h>

namespace ZELK::UI {
namespace {

namespace Msg = Platform::WindowMessageId;
using Testing::RecordingLayer;

// At scale 1.0 the side is 36 and the button sits 20 in from the top and right edges, so at width
// 897 it spans x 841 to 877 and y 20 to 56. Scales 1.5 and 1.25 multiply both numbers, giving 54
// with 30 and 45 with 25.
TEST(CloseButton, SizeAndPlaceFollowScaleAndWidth) {
    struct Case {
        float scale;
        int clientWidth;
        int size;
        int left, top, right, bottom;
    };
    const Case cases[] = {
        {1.0f, 897, 36, 897 - 56, 20, 897 - 20, 56},
        {1.0f, 898, 36, 898 - 56, 20, 898 - 20, 56},
        {1.5f, 1400, 54, 1400 - 84, 30, 1400 - 30, 84},
        {1.25f, 785, 45, 785 - 70, 25, 785 - 25, 70},
    };
    for (const Case& c : cases) {
        XButton button(c.scale, {});
        const ClientRect rect{0, 0, c.clientWidth, 600};
        button.layout(rect);
        EXPECT_EQ(button.size(), c.size) << c.scale;
        // Left and top edges inside, right and bottom edges outside.
        EXPECT_TRUE(button.hitTest({c.left, c.top}, rect));
        EXPECT_TRUE(button.hitTest({c.right - 1, c.bottom - 1}, rect));
        EXPECT_FALSE(button.hitTest({c.right, c.top}, rect));
        EXPECT_FALSE(button.hitTest({c.left, c.bottom}, rect));
        EXPECT_FALSE(button.hitTest({c.left - 1, c.top}, rect));
    }
    XButton button(1.0f, {});
    int clicks = 0;
    button.click();  // no callback yet: nothing
    button.setClickCallback([&] { ++clicks; });
    button.click();
    EXPECT_EQ(clicks, 1);
}

// A host window of 1000×700 and a Layer-style layer drawn into it.
struct HostLayer {
    // The host is set to 1000 by 700 so the close button and resize cases can work from that size;
    // hookLibrary and steamDeck go straight to the layer.
    explicit HostLayer(bool hookLibrary, bool steamDeck = false)
        : host(Platform::Window::create(nullptr)),
          layer("Zelk window", 0, 1000, 700, true, host->handle(), hookLibrary, steamDeck) {
        host->setRect({0, 0, 1000, 700});
        // Without this, whether a test's first move is forwarded would depend on what earlier
        // tests left behind.
        send(Msg::kMouseLeave);  // the tracking flag is process-wide: start armed
    }
    // Handled or not, the result and the calls the message made.
    std::tuple<bool, LResult, std::vector<std::string>> send(unsigned id, WParam wParam = 0, LParam lParam = 0) {
        layer.clear();
        // A sentinel: every unhandled case below expects -7 back unchanged, while handled cases
        // overwrite it with 0 or 1.
        LResult result = -7;
        const bool handled = layer.handleHostMessage(&result, host->handle(), id, wParam, lParam, 1, 0);
        return {handled, result, layer.calls()};
    }
    std::shared_ptr<Platform::Window> host;
    RecordingLayer layer;
};

using Calls = std::vector<std::string>;

TEST(LayerInHostWindow, HostMessagesBecomeLayerCallsAsTheTableSays) {
    HostLayer h(false);
    const LParam at = Platform::pointToLParam(100, 200);
    struct Case {
        const char* name;
        unsigned id;
        WParam wParam;
        LParam lParam;
        bool handled;
        LResult result;
        Calls calls;
    };
    // The wheel cases record the signed high 16 bits of wParam, so 0x00780000 gives 120 and
    // 0xFF880000 gives -120. Key cases record the message number and wParam, so 'A' shows as 65.
    // The composition lParam 0x0808 prints as 2056.
    const Case cases[] = {
        {"the first move only arms leave tracking", Msg::kMouseMove, 0, at, false, -7, {}},
        {"later moves are forwarded", Msg::kMouseMove, Platform::MouseKey::kLButton, at, true, 0, {"move 100,200 16"}},
        {"left press reaches the page and the host", Msg::kLButtonDown, 0, at, false, -7, {"click 0 down 100,200"}},
        {"left release", Msg::kLButtonUp, 0, at, true, 0, {"click 0 up 100,200"}},
        {"right buttons are swallowed", Msg::kRButtonDown, 0, at, true, 0, {}},
        {"wheel", Msg::kMouseWheel, 0x00780000, Platform::pointToLParam(900, 50), true, 0, {"wheel 120 900,50"}},
        {"horizontal wheel", Msg::kMouseHWheel, 0xFF880000, at, true, 0, {"hwheel -120 100,200"}},
        {"keys are forwarded", Msg::kKeyDown, 'A', 0, true, 0, {"key 256 65"}},
        {"system key down stays with the host", Msg::kSysKeyDown, 0x73, 0, false, -7, {}},
        {"system key up is forwarded", Msg::kSysKeyUp, 0x73, 0, true, 0, {"key 261 115"}},
        {"IME context is seen and passed on", Msg::kImeSetContext, 1, 0, false, -7, {"ime context"}},
        {"IME composition", Msg::kImeComposition, 0, 0x0808, true, 0, {"ime composition 2056"}},
        {"maximize by caption double click is no maximize", Msg::kSysCommand, 0xF032, 0, false, -7, {}},
        {"maximize", Msg::kSysCommand, 0xF030, 0, false, -7, {"maximize or restore"}},
        {"size", Msg::kSize, 0, Platform::pointToLParam(1000, 700), false, -7, {"resized 1000x700"}},
        {"page cursor without the hook library is the host's", Msg::kSetCursor, 1124, 32649, false, -7, {}},
        {"raw input is eaten", Msg::kInput, 0, 0, true, 0, {}},
        {"leave re-arms tracking", Msg::kMouseLeave, 0, 0, false, -7, {"leave"}},
        {"so the next move only arms again", Msg::kMouseMove, 0, at, false, -7, {}},
        {"host destroyed", Msg::kDestroy, 0, 0, false, -7, {"host destroyed"}},
    };
    for (const Case& c : cases) {
        auto [handled, result, calls] = h.send(c.id, c.wParam, c.lParam);
        EXPECT_EQ(handled, c.handled) << c.name;
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(calls, c.calls) << c.name;
    }
}

// In the table a left press goes on unhandled and the cursor message stays with the host; with the
// hook library both are handled, the cursor message returning 1.
TEST(LayerInHostWindow, WithTheHookLibraryClicksAndCursorsAreEaten) {
    HostLayer h(true);
    h.send(Msg::kMouseMove, 0, Platform::pointToLParam(1, 1));  // arms tracking
    auto [handled, result, calls] = h.send(Msg::kLButtonDown, 0, Platform::pointToLParam(100, 200));
    EXPECT_TRUE(handled);
    EXPECT_EQ(calls, (Calls{"click 0 down 100,200"}));
    auto [cursorHandled, cursorResult, cursorCalls] = h.send(Msg::kSetCursor, 1124, 32649);
    EXPECT_TRUE(cursorHandled);
    EXPECT_EQ(cursorResult, 1);
}

// At scale 1.0 and width 1000 the button spans x 944 to 980 and y 20 to 56, so (970, 30) lies
// inside it; the first move only arms tracking.
TEST(LayerInHostWindow, ThePressOnTheCloseButtonClicksItInsteadOfThePage) {
    HostLayer h(false);
    h.send(Msg::kMouseMove, 0, Platform::pointToLParam(1000 - 30, 30));  // arms tracking
    h.send(Msg::kMouseMove, 0, Platform::pointToLParam(1000 - 30, 30));
    auto [handled, result, calls] = h.send(Msg::kLButtonDown, 0, Platform::pointToLParam(1000 - 30, 30));
    EXPECT_TRUE(handled);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(h.layer.closeButtonClicks(), 1);
    auto [cursorHandled, cursorResult, cursorCalls] = h.send(Msg::kSetCursor, 0, 0);
    EXPECT_TRUE(cursorHandled) << "the button keeps its hand cursor";
    EXPECT_EQ(cursorResult, 1);
}

// Unlike the table's first case, with the handheld keyboard the very first move is forwarded and
// handled, with modifiers 0.
TEST(LayerInHostWindow, WithTheHandheldKeyboardEveryMoveIsForwarded) {
    HostLayer h(false, true);
    auto [handled, result, calls] = h.send(Msg::kMouseMove, 0, Platform::pointToLParam(5, 6));
    EXPECT_TRUE(handled);
    EXPECT_EQ(calls, (Calls{"move 5,6 0"}));
}

TEST(WindowAssets, IconAndBitmapRoundTripAndBadFilesAreRefused) {
    // small has 4 pixels and large, at 3 by 1, has 3, so picking the larger entry yields width 2
    // and small's colours, alpha included.
    IconImage small{2, 2, {0xFF102030u, 0x80FFFFFFu, 0x00000000u, 0xFF0000FFu}};
    IconImage large{3, 1, {1u, 2u, 3u}};
    std::optional<IconImage> icon = decodeIcon(encodeIcon({small, large}));
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->width, 2) << "the largest entry";
    EXPECT_EQ(icon->argb, small.argb);

    IconImage opaque{3, 2, {0xFF112233u, 0xFF445566u, 0xFF778899u, 0xFFAABBCCu, 0xFFDDEEFFu, 0xFF000000u}};
    std::optional<IconImage> bmp = decodeBmp(encodeBmp(opaque));
    ASSERT_TRUE(bmp);
    EXPECT_EQ(bmp->argb, opaque.argb) << "rows of 9 bytes padded to 12, bottom row first";

    const std::string whole = encodeBmp(opaque);
    // The inputs are one byte short of the pixels, only the signature, empty, and the whole file
    // with its first two bytes replaced.
    for (const std::string& bad : {whole.substr(0, whole.size() - 1), std::string("BM"), std::string(),
                                   std::string("PK") + whole.substr(2)}) {
        EXPECT_FALSE(decodeBmp(bad)) << bad.size();
    }
    // In the standard BMP header bytes 18 to 21 hold the width; setting the lowest and highest
    // declares far more pixels than are stored.
    std::string huge = whole;
    huge[18] = '\x7f';  // width 127 with the pixels of 3
    huge[21] = '\x7f';
    EXPECT_FALSE(decodeBmp(huge));
    EXPECT_FALSE(decodeIcon(encodeIcon({small}).substr(0, 30)));
    EXPECT_FALSE(readIconFile("/nonexistent/zelkwindow.ico"));

    // Each source pixel is repeated across two columns and the rows are kept, so row [1, 2]
    // becomes [1, 1, 2, 2].
    IconImage scaled = scaleImage(IconImage{2, 2, {1u, 2u, 3u, 4u}}, 4, 2);
    EXPECT_EQ(scaled.argb, (std::vector<std::uint32_t>{1u, 1u, 2u, 2u, 3u, 3u, 4u, 4u}));
}

}  // namespace
}  // namespace ZELK::UI
