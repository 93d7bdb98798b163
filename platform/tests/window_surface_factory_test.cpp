/*
 * Tests the window surface factory. Once installed, it is called for windows that already exist
 * and for each one created later, and a window keeps the first surface it gets. The surface then
 * receives the window's attributes before its visible state. RecordingSurface logs calls as text,
 * and SurfaceFactoryTest keeps every window and surface pair the factory made and clears the
 * factory after each test. Without a factory a window has no surface and reports 96 DPI. It also
 * covers MouseHooks and packing a point into an lParam as two signed 16-bit words.
 */
#include "platform/window_input.h"
#include "platform/window_list.h"
#include "platform/window_surface_factory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ZELK::PlatformTest {
namespace {

using namespace Platform;

// Records every call a window makes on its surface, in order.
class RecordingSurface : public IWindowSurface {
public:
    void setVisible(bool visible) override { calls.push_back(visible ? "show" : "hide"); }
    // setMinimized, setRect and the two queries log nothing, so the expected lists hold only the
    // calls below.
    void setMinimized(bool) override {}
    void setRect(const WindowRect&) override {}
    void bringToFront() override { calls.push_back("front"); }
    ScreenMetrics screenMetrics() const override { return {}; }
    std::optional<int> showConfirmationDialog(const ConfirmationTexts&) override { return std::nullopt; }
    void setTitle(const std::string& title) override { calls.push_back("title " + title); }
    void setLayeredAlpha(unsigned char alpha) override { calls.push_back("alpha " + std::to_string(alpha)); }
    // The style is logged as its number, followed by " owned" when an owner handle is set and by
    // the class name when it is not empty.
    void setStyle(unsigned style, const WindowHandle& owner, const std::string& className) override {
        calls.push_back("style " + std::to_string(style) + (owner.isNull() ? "" : " owned") +
                        (className.empty() ? "" : " " + className));
    }
    void setCursor(int id) override { calls.push_back("cursor " + std::to_string(id)); }

    std::vector<std::string> calls;
};

// Installs a factory for one test and removes it afterwards.
class SurfaceFactoryTest : public ::testing::Test {
protected:
    void install() {
        setWindowSurfaceFactory([this](const std::shared_ptr<Window>& window) -> std::shared_ptr<IWindowSurface> {
            auto surface = std::make_shared<RecordingSurface>();
            // The window is held as a weak_ptr, so the list does not keep windows alive past their
            // test.
            made.emplace_back(window, surface);
            return surface;
        });
    }
    // Passing nullptr removes the factory, so windows in later tests stay headless.
    void TearDown() override { setWindowSurfaceFactory(nullptr); }

    std::shared_ptr<RecordingSurface> surfaceOf(const std::shared_ptr<Window>& window) {
        // An expired entry locks to null and never matches a live window.
        for (auto& [w, s] : made)
            if (w.lock() == window) return s;
        return nullptr;
    }

    std::vector<std::pair<std::weak_ptr<Window>, std::shared_ptr<RecordingSurface>>> made;
};

TEST_F(SurfaceFactoryTest, EarlierAndLaterWindowsGetSurfacesThatFollowTheirAttributes) {
    auto host = Window::create(nullptr);
    WindowAttributes hostAttributes;
    hostAttributes.title = "Zelk 런처";
    ASSERT_TRUE(WindowList::instance().setAttributes(*host, hostAttributes));
    host->show();

    install();
    // install() has already made a surface for host, which existed before the factory.
    auto hostSurface = surfaceOf(host);
    ASSERT_TRUE(hostSurface) << "a window made before the factory gets a surface too";
    // Attributes first, then the state: the surface maps an already titled window.
    EXPECT_EQ(hostSurface->calls, (std::vector<std::string>{"style 0", "title Zelk 런처", "show"}));

    auto layer = Window::create(nullptr);
    // A window created after install gets its surface at creation.
    auto layerSurface = surfaceOf(layer);
    ASSERT_TRUE(layerSurface);
    WindowAttributes layered;
    layered.owner = host->handle();
    layered.style = WindowStyle::kLayered | WindowStyle::kTool;
    layered.layeredAlpha = 0;
    layered.className = "ZELKExtraWindowClass";
    ASSERT_TRUE(WindowList::instance().setAttributes(*layer, layered));
    setWindowCursor(layer->handle(), CursorId::kHand);
    // A new window first gets the default state: style 0, an empty title and hidden. setAttributes
    // then sends the style with owner and class, the title and the alpha. setWindowCursor reaches
    // the surface last, as the cursor id's number.
    EXPECT_EQ(layerSurface->calls,
              (std::vector<std::string>{"style 0", "title ", "hide", "style 10 owned ZELKExtraWindowClass", "title ", "alpha 0", "cursor 32649"}));

    // A window never gets a second surface when the factory is installed again.
    install();
    // The second install must not call the new factory for windows that already have a surface, so
    // each window still counts once in made.
    int hostSurfaces = 0;
    int layerSurfaces = 0;
    for (auto& [w, s] : made) {
        // Each comparison adds 1 or 0.
        hostSurfaces += (w.lock() == host);
        layerSurfaces += (w.lock() == layer);
    }
    EXPECT_EQ(hostSurfaces, 1);
    EXPECT_EQ(layerSurfaces, 1);
}

TEST_F(SurfaceFactoryTest, WithoutFactoryWindowsStayHeadless) {
    auto window = Window::create(nullptr);
    EXPECT_EQ(window->attachedSurface(), nullptr);
    // With no surface the cursor call has nowhere to go and must still return normally.
    setWindowCursor(window->handle(), CursorId::kArrow);  // nothing to reach, no crash
    // Without a surface the metrics fall back to 96 DPI.
    EXPECT_EQ(window->screenMetrics().dpiX, 96);
}

TEST(MouseHooksTest, EveryHookSeesTheMessageUntilRemoved) {
    std::vector<std::string> seen;
    auto& hooks = MouseHooks::instance();
    // add returns an id that remove takes.
    int first = hooks.add([&](unsigned id, int x, int y) {
        seen.push_back("a " + std::to_string(id) + " " + std::to_string(x) + "," + std::to_string(y));
    });
    int second = hooks.add([&](unsigned id, int, int) { seen.push_back("b " + std::to_string(id)); });
    hooks.notify(WindowMessageId::kMouseWheel, -5, 700);
    hooks.remove(first);
    hooks.notify(WindowMessageId::kLButtonDown, 1, 2);
    hooks.remove(second);
    hooks.notify(WindowMessageId::kLButtonUp, 1, 2);
    // Ids are logged as numbers. The wheel message reaches both hooks, the press reaches only b
    // after a is removed, and the release reaches neither.
    EXPECT_EQ(seen, (std::vector<std::string>{"a 522 -5,700", "b 522", "b 513"}));
}

TEST(PointLParamTest, SignedWordsRoundTrip) {
    struct Case {
        int x, y;
        std::int64_t lParam;
    };
    // x fills the low 16 bits and y the next 16, each in two's complement. So -1,-1 packs to
    // 0xFFFFFFFF, a positive 64-bit value, and -32768 shows as 0x8000. lParamX and lParamY
    // sign-extend each word back.
    const Case cases[] = {
        {0, 0, 0},
        {100, 200, (200 << 16) | 100},
        {-1, -1, 0xFFFFFFFF},
        {-32768, 32767, (32767LL << 16) | 0x8000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pointToLParam(c.x, c.y), c.lParam) << c.x << "," << c.y;
        EXPECT_EQ(lParamX(c.lParam), c.x);
        EXPECT_EQ(lParamY(c.lParam), c.y);
    }
}

}  // namespace
}  // namespace ZELK::PlatformTest
