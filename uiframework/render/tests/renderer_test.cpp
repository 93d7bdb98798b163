// The renderers draw into the headless surface of a window (an EGL pixel
// buffer on Mesa's surfaceless platform) and the tests read its pixels.

#include "uiframework/render/d3d11_renderer.h"
#include "uiframework/render/d3d12_renderer.h"
#include "uiframework/render/frame_buffer.h"
#include "uiframework/render/opengl_renderer.h"
#include "uiframework/render/surface_registry.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace ZELK::UI {
namespace {

using Rgba = std::array<int, 4>;

// The renderers' clear colour as RGBA, seen wherever no page pixel is drawn.
constexpr Rgba kBackground = {237, 238, 246, 255};
constexpr Rgba kButtonGrey = {0x33, 0x33, 0x33, 255};

// A frame of one colour, BGRA with premultiplied alpha.
std::vector<std::uint8_t> frameOf(int width, int height, std::uint8_t b, std::uint8_t g, std::uint8_t r,
                                  std::uint8_t a) {
    // Bytes are written in B, G, R, A order, so frameOf(w, h, 0, 0, 255, 255) is opaque red, which
    // pixel reads back as RGBA {255, 0, 0, 255}.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = b;
        pixels[i + 1] = g;
        pixels[i + 2] = r;
        pixels[i + 3] = a;
    }
    return pixels;
}

struct RendererKind {
    const char* name;
    std::function<std::shared_ptr<IOsrRenderer>(Platform::WindowHandle, bool closeButton, float scale)> make;
};

// Every kind runs through the same checks in the loops below, each on a fresh window.
const RendererKind kRenderers[] = {
    {"OpenGL", [](Platform::WindowHandle w, bool c, float s) { return std::make_shared<OpenGLRenderer>(w, c, s); }},
    {"D3D11", [](Platform::WindowHandle w, bool c, float s) { return std::make_shared<D3D11Renderer>(w, c, s); }},
    {"D3D12",
     [](Platform::WindowHandle w, bool c, float s) {
         // Software adapters are admitted so the D3D12 renderer can also be made where only a
         // software adapter exists. Without this the constructor throws, as the adapter test
         // further down checks.
         return std::make_shared<D3D12Renderer>(w, c, s, AdapterPolicy{.admitSoftware = true});
     }},
};

class RendererTest : public testing::Test {
protected:
    void SetUp() override { window_ = makeWindow(kWidth, kHeight); }

    std::shared_ptr<Platform::Window> makeWindow(int width, int height) {
        // A window whose messages are ignored, placed at the origin with the given size and shown.
        auto window = Platform::Window::create([](const Platform::WindowMessage&) {});
        window->setRect({0, 0, width, height});
        window->show();
        return window;
    }

    // A view frame as the browser client hands it on, then a monitor tick.
    static void paintView(IOsrRenderer& renderer, const std::vector<std::uint8_t>& frame, int width, int height,
                          std::vector<CefRect> dirty = {}) {
        if (dirty.empty()) {
            // An empty list means the whole frame changed.
            dirty.push_back({0, 0, width, height});
        }
        renderer.onPaint(PET_VIEW, dirty, frame.data(), width, height);
        bool resizePending = false;
        // The flag starts false, so render draws at the current size with no resize pending.
        renderer.render(&resizePending);
    }

    // The pixel at (x, y) of what the window shows, as RGBA.
    Rgba pixel(const std::shared_ptr<Platform::Window>& window, int x, int y) {
        int width = 0;
        int height = 0;
        // The registry gives the window's one surface, the same one the renderer drew into, and
        // readPixels returns RGBA rows, top row first.
        auto surface = SurfaceRegistry::instance().surfaceFor(window->handle());
        const auto pixels = surface->readPixels(&width, &height);
        // A coordinate past the edge records a failure and gives all zeros instead of reading past
        // the buffer.
        if (x >= width || y >= height) {
            ADD_FAILURE() << "(" << x << "," << y << ") outside " << width << "x" << height;
            return {};
        }
        // Rows are width × 4 bytes: (100, 60) on a 200-wide surface starts at byte (60 × 200 +
        // 100) × 4 = 48400.
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
        return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
    }
    Rgba pixel(int x, int y) { return pixel(window_, x, y); }

    static constexpr int kWidth = 200;
    static constexpr int kHeight = 120;
    std::shared_ptr<Platform::Window> window_;
};

// Passes when every channel, alpha included, is within the tolerance, which defaults to 2 to
// absorb rounding in blending.
testing::AssertionResult near(const Rgba& actual, const Rgba& expected, int tolerance = 2) {
    for (int i = 0; i < 4; ++i) {
        if (std::abs(actual[i] - expected[i]) > tolerance) {
            return testing::AssertionFailure() << "got (" << actual[0] << "," << actual[1] << "," << actual[2] << ","
                                               << actual[3] << "), expected (" << expected[0] << "," << expected[1]
                                               << "," << expected[2] << "," << expected[3] << ")";
        }
    }
    return testing::AssertionSuccess();
}

TEST_F(RendererTest, AHalfTransparentFrameIsBlendedPremultipliedOverTheBackground) {
    // Red at half coverage, premultiplied: (128, 0, 0, 128). Over the
    // background: colour + background x (1 - 128/255).
    const Rgba expected = {246, 119, 123, 255};
    // Worked through: red 128 + 237 × 127/255 ≈ 246, green 238 × 127/255 ≈ 119, blue 246 × 127/255
    // ≈ 123. It is checked at the centre and at two opposite corners.
    for (const auto& kind : kRenderers) {
        SCOPED_TRACE(kind.name);
        auto window = makeWindow(kWidth, kHeight);
        auto renderer = kind.make(window->handle(), false, 1.0f);
        paintView(*renderer, frameOf(kWidth, kHeight, 0, 0, 128, 128), kWidth, kHeight);
        EXPECT_TRUE(near(pixel(window, kWidth / 2, kHeight / 2), expected));
        EXPECT_TRUE(near(pixel(window, 0, 0), expected));
        EXPECT_TRUE(near(pixel(window, kWidth - 1, kHeight - 1), expected));
    }
}

TEST_F(RendererTest, TheCloseButtonCoversItsSquareAtTheTopRight) {
    struct Case {
        float scale;
        int left, right, top, bottom;  // the square's edges in pixels
    };
    // Scale 1: x from width-56 to width-20, y from 20 to 56.
    const Case cases[] = {{1.0f, kWidth - 56, kWidth - 20, 20, 56}, {1.5f, kWidth - 84, kWidth - 30, 30, 84}};
    const Rgba green = {0, 255, 0, 255};
    for (const auto& kind : kRenderers) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << kind.name << " scale " << c.scale);
            auto window = makeWindow(kWidth, kHeight);
            auto renderer = kind.make(window->handle(), true, c.scale);
            paintView(*renderer, frameOf(kWidth, kHeight, 0, 255, 0, 255), kWidth, kHeight);
            // Just inside each corner: the button's grey; just outside: the page.
            EXPECT_TRUE(near(pixel(window, c.left + 1, c.top + 1), kButtonGrey, 8));
            // Right and bottom are one past the square, so the probes inside use -2. The probes
            // outside use that edge itself, or left-1 and top-1.
            EXPECT_TRUE(near(pixel(window, c.right - 2, c.top + 1), kButtonGrey, 8));
            EXPECT_TRUE(near(pixel(window, c.left + 1, c.bottom - 2), kButtonGrey, 8));
            EXPECT_TRUE(near(pixel(window, c.right - 2, c.bottom - 2), kButtonGrey, 8));
            EXPECT_TRUE(near(pixel(window, c.left - 1, c.top + 5), green));
            EXPECT_TRUE(near(pixel(window, c.right, c.top + 5), green));
            EXPECT_TRUE(near(pixel(window, c.left + 5, c.top - 1), green));
            EXPECT_TRUE(near(pixel(window, c.left + 5, c.bottom), green));
            // The white cross in its middle.
            const int middleX = (c.left + c.right) / 2;
            const int middleY = (c.top + c.bottom) / 2;
            // Only the red channel is read. The page's red is 0 and the button grey's is 0x33, so
            // a value above 200 can only come from the white cross.
            EXPECT_GT(pixel(window, middleX, middleY)[0], 200);
        }
    }
}

TEST_F(RendererTest, WithoutTheCloseButtonItsSquareShowsThePage) {
    for (const auto& kind : kRenderers) {
        SCOPED_TRACE(kind.name);
        auto window = makeWindow(kWidth, kHeight);
        auto renderer = kind.make(window->handle(), false, 1.0f);
        paintView(*renderer, frameOf(kWidth, kHeight, 0, 255, 0, 255), kWidth, kHeight);
        // (162, 38) is the middle of where the scale-1 square would be, so here it must show the
        // green page.
        EXPECT_TRUE(near(pixel(window, kWidth - 38, 38), {0, 255, 0, 255}));
    }
}

TEST_F(RendererTest, Direct3D11ShapedRendererWithoutAShaderCompilerShowsTheClearColourOnly) {
    D3D11Renderer renderer(window_->handle(), true, 1.0f, Device::Options{.shaderCompiler = false});
    paintView(renderer, frameOf(kWidth, kHeight, 0, 255, 0, 255), kWidth, kHeight);
    // Without a shader compiler neither the page nor the button appears: both the centre and the
    // square's middle show the clear colour.
    EXPECT_TRUE(near(pixel(kWidth / 2, kHeight / 2), kBackground));
    EXPECT_TRUE(near(pixel(kWidth - 38, 38), kBackground));
}

TEST_F(RendererTest, Direct3D11ShapedRendererDrawsTheNewestPaintOfATick) {
    D3D11Renderer renderer(window_->handle(), false, 1.0f);
    const auto red = frameOf(kWidth, kHeight, 0, 0, 255, 255);
    const auto blue = frameOf(kWidth, kHeight, 255, 0, 0, 255);
    // Two paints arrive before one render, and only the later, blue frame may appear.
    renderer.onPaint(PET_VIEW, {}, red.data(), kWidth, kHeight);
    renderer.onPaint(PET_VIEW, {}, blue.data(), kWidth, kHeight);
    bool resizePending = false;
    renderer.render(&resizePending);
    EXPECT_TRUE(near(pixel(10, 10), {0, 0, 255, 255}));
}

TEST_F(RendererTest, Direct3D11ShapedRendererDrawsThePopupOnlyOnceItHasASize) {
    D3D11Renderer renderer(window_->handle(), false, 1.0f);
    const Rgba red = {255, 0, 0, 255};
    const Rgba blue = {0, 0, 255, 255};
    const auto view = frameOf(kWidth, kHeight, 0, 0, 255, 255);
    const auto popup = frameOf(50, 30, 255, 0, 0, 255);
    bool resizePending = false;

    // The red pop-up is painted while the view is red too, so pixel(20, 20) comes back red whether
    // or not the pop-up is drawn.
    renderer.onPaint(PET_POPUP, {}, popup.data(), 50, 30);  // before any show: kept, not drawn
    paintView(renderer, view, kWidth, kHeight);
    EXPECT_TRUE(near(pixel(20, 20), red));

    renderer.onPopupShow(nullptr, true);
    renderer.render(&resizePending);
    EXPECT_TRUE(near(pixel(20, 20), red)) << "a shown pop-up waits for its size";

    // The size places the pop-up at x 10 to 59 and y 10 to 39, so (58, 38) is inside it and (61,
    // 20) and (20, 41) are outside.
    renderer.onPopupSize(nullptr, {10, 10, 50, 30});
    renderer.render(&resizePending);
    EXPECT_TRUE(near(pixel(20, 20), blue));
    EXPECT_TRUE(near(pixel(58, 38), blue));
    EXPECT_TRUE(near(pixel(61, 20), red));
    EXPECT_TRUE(near(pixel(20, 41), red));

    renderer.onPopupShow(nullptr, false);
    // Hiding it and rendering again brings back the view underneath.
    renderer.render(&resizePending);
    EXPECT_TRUE(near(pixel(20, 20), red));
}

TEST_F(RendererTest, Direct3D11ShapedRendererResizesOnlyOnceTheWindowHasAnArea) {
    D3D11Renderer renderer(window_->handle(), false, 1.0f);
    ASSERT_TRUE(renderer.hasSwapChain());
    const auto frame = frameOf(160, 100, 0, 0, 255, 255);
    renderer.onPaint(PET_VIEW, {}, frame.data(), 160, 100);

    // A minimised window has no client area, so the 160 × 100 size set next cannot be applied yet.
    window_->minimize();
    window_->setRect({0, 0, 160, 100});
    bool resizePending = true;
    renderer.render(&resizePending);
    EXPECT_TRUE(resizePending) << "a minimised window keeps the resize for later";
    EXPECT_EQ(renderer.width(), kWidth);

    window_->restore();
    // After restore, the same pending flag is honoured: the resize is applied and the flag
    // cleared. (159, 99) is the last pixel of the new 160 × 100 frame.
    renderer.render(&resizePending);
    EXPECT_FALSE(resizePending);
    EXPECT_EQ(renderer.width(), 160);
    EXPECT_EQ(renderer.height(), 100);
    EXPECT_TRUE(near(pixel(159, 99), {255, 0, 0, 255}));
}

TEST_F(RendererTest, FrameBufferUploadsOnlyTheNewestFrameAndOnlyWhenItChanged) {
    auto device = Device::create();
    ASSERT_NE(device, nullptr);
    auto swapChain = device->createSwapChain(window_->handle(), 0, 0, 1.0f);
    ASSERT_NE(swapChain, nullptr);
    auto context = device->immediateContext();
    swapChain->bind(context);
    ASSERT_TRUE(swapChain->hasRenderTarget());

    FrameBuffer buffer(device);
    const auto first = frameOf(8, 4, 1, 1, 1, 255);
    const auto second = frameOf(8, 4, 2, 2, 2, 255);
    // Two paints of the same 8 × 4 size arrive before texture(), and only the second is uploaded.
    // uploads() counts rows, so one frame adds 4.
    buffer.onPaint(first.data(), 8, 4, false);
    buffer.onPaint(second.data(), 8, 4, false);
    auto texture = buffer.texture(context);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->uploads(), 4u) << "one upload of 4 rows for two paints";
    // Asking again without a paint returns the same texture and uploads nothing.
    EXPECT_EQ(buffer.texture(context), texture);
    EXPECT_EQ(texture->uploads(), 4u) << "no paint since: no upload";

    // A null buffer of the same size marks the frame changed, so the next texture() uploads the 4
    // rows again, 8 in all.
    buffer.onPaint(nullptr, 8, 4, false);  // marks the buffer changed only
    buffer.texture(context);
    EXPECT_EQ(texture->uploads(), 8u);

    // A 16 × 2 frame with the last argument true gives a new texture rather than the old one, 16
    // wide and R8G8B8A8_UNORM.
    buffer.onPaint(first.data(), 16, 2, true);
    auto resized = buffer.texture(context);
    ASSERT_NE(resized, nullptr);
    EXPECT_NE(resized, texture);
    EXPECT_EQ(resized->width(), 16);
    EXPECT_EQ(resized->format(), DXGI_FORMAT_R8G8B8A8_UNORM);

    // A null buffer of 0 × 0 leaves no texture at all.
    buffer.onPaint(nullptr, 0, 0, true);  // a missing image
    EXPECT_EQ(buffer.texture(context), nullptr);
    swapChain->release();

    buffer.openSharedTexture(reinterpret_cast<void*>(0x1234));
    // Whatever handle is opened, texture() still gives null.
    EXPECT_EQ(buffer.texture(context), nullptr) << "there are no shared textures";
}

TEST_F(RendererTest, OpenGLRendererUploadsWholeFramesOrOnlyTheDirtyRectangles) {
    OpenGLRenderer renderer(window_->handle(), false, 1.0f);
    const auto red = frameOf(kWidth, kHeight, 0, 0, 255, 255);
    const auto blue = frameOf(kWidth, kHeight, 255, 0, 0, 255);

    // Only a 10 × 10 rectangle is dirty, yet the first paint of a size uploads the whole frame.
    paintView(renderer, red, kWidth, kHeight, {{0, 0, 10, 10}});
    EXPECT_EQ(renderer.osr().wholeUploads(), 1) << "the first paint is a new size";

    // Same size with two dirty rectangles: two rectangle uploads and no whole one. (10, 10) and
    // (199, 119) lie inside them, while (100, 60) lies in neither, so the earlier red stays there.
    paintView(renderer, blue, kWidth, kHeight, {{0, 0, 50, 40}, {150, 100, 50, 20}});
    EXPECT_EQ(renderer.osr().wholeUploads(), 1);
    EXPECT_EQ(renderer.osr().rectUploads(), 2);
    EXPECT_TRUE(near(pixel(10, 10), {0, 0, 255, 255}));
    EXPECT_TRUE(near(pixel(199, 119), {0, 0, 255, 255}));
    EXPECT_TRUE(near(pixel(100, 60), {255, 0, 0, 255})) << "outside the dirty rectangles";

    // A dirty rectangle covering the whole frame counts as a whole upload.
    paintView(renderer, red, kWidth, kHeight, {{0, 0, kWidth, kHeight}});
    EXPECT_EQ(renderer.osr().wholeUploads(), 2);
    EXPECT_TRUE(near(pixel(10, 10), {255, 0, 0, 255}));
}

TEST_F(RendererTest, OpenGLRendererMovesThePopupIntoTheView) {
    auto window = makeWindow(1000, 600);
    OpenGLRenderer renderer(window->handle(), false, 1.0f);
    paintView(renderer, frameOf(1000, 600, 0, 0, 255, 255), 1000, 600);
    struct Case {
        CefRect requested;
        CefRect placed;
    };
    // Placement moves a pop-up back inside the 1000 × 600 view without resizing it. x -10 becomes
    // 0, 900 + 300 overflows to 700, and y 580 + 50 becomes 550. One wider than the view is pinned
    // at x 0 and keeps its 1200 width.
    const Case cases[] = {
        {{-10, 5, 100, 50}, {0, 5, 100, 50}},
        {{900, 10, 300, 50}, {700, 10, 300, 50}},
        {{10, 580, 100, 50}, {10, 550, 100, 50}},
        {{-5, 0, 1200, 10}, {0, 0, 1200, 10}},
    };
    for (const auto& c : cases) {
        renderer.onPopupSize(nullptr, c.requested);
        EXPECT_EQ(renderer.popupRect(), c.placed);
        EXPECT_FALSE(renderer.needsFrame());
    }
    // A size with zero width is ignored, so the last placement stays.
    renderer.onPopupSize(nullptr, {5, 5, 0, 10});  // no area: ignored
    EXPECT_EQ(renderer.popupRect(), (CefRect{0, 0, 1200, 10}));

    // A pop-up frame is written into the view at its place.
    renderer.onPopupSize(nullptr, {-10, 20, 60, 30});
    const auto popup = frameOf(60, 30, 255, 0, 0, 255);
    renderer.onPaint(PET_POPUP, {}, popup.data(), 60, 30);
    // The request {-10, 20, 60, 30} was placed at x 0 to 59, y 20 to 49. So (0, 25) and (59, 49)
    // show the pop-up's blue and (61, 25) the view's red, without another render call.
    EXPECT_TRUE(near(pixel(window, 0, 25), {0, 0, 255, 255}));
    EXPECT_TRUE(near(pixel(window, 59, 49), {0, 0, 255, 255}));
    EXPECT_TRUE(near(pixel(window, 61, 25), {255, 0, 0, 255}));

    renderer.onPopupShow(nullptr, false);
    // Hiding clears the placement to an empty rectangle and makes needsFrame true.
    EXPECT_EQ(renderer.popupRect(), CefRect{});
    EXPECT_TRUE(renderer.needsFrame());
}

TEST_F(RendererTest, Direct3D12ShapedRendererDrawsTheGreyOfAClosedView) {
    D3D12Renderer renderer(window_->handle(), false, 1.0f, AdapterPolicy{.admitSoftware = true});
    paintView(renderer, frameOf(kWidth, kHeight, 0, 0, 255, 255), kWidth, kHeight);
    EXPECT_TRUE(near(pixel(10, 10), {255, 0, 0, 255}));
    renderer.onViewClosed();
    // After onViewClosed the window shows a uniform grey with no further paint or render.
    EXPECT_TRUE(near(pixel(10, 10), {171, 171, 171, 255}));
}

TEST(Direct3D12ShapedRenderer, SkipsSoftwareAdaptersUnlessATestAdmitsThem) {
    bool hardware = false;
    for (const auto& adapter : enumerateAdapters()) {
        hardware = hardware || !adapter.software;
    }
    if (hardware) {
        // The check can only run where every adapter is software.
        GTEST_SKIP() << "this machine has a hardware adapter";
    }
    auto window = Platform::Window::create([](const Platform::WindowMessage&) {});
    window->setRect({0, 0, 64, 64});
    try {
        // Without admitSoftware every adapter here is refused, so construction must throw
        // HrException carrying kDxgiErrorNotFound.
        D3D12Renderer renderer(window->handle(), false, 1.0f);
        FAIL() << "made on a software adapter";
    } catch (const HrException& e) {
        EXPECT_STREQ(e.what(), "HRESULT of 0x887A0002");
        EXPECT_EQ(e.result(), kDxgiErrorNotFound);
    }
}

TEST(HrException, NamesItsCodeInEightHexDigits) {
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0x80004005, "HRESULT of 0x80004005"}, {0x1, "HRESULT of 0x00000001"}, {0x887A0005, "HRESULT of 0x887A0005"}};
    for (const auto& [code, text] : cases) {
        EXPECT_STREQ(HrException(code).what(), text);
    }
}

TEST_F(RendererTest, RenderersOnSeveralThreadsDecodeTheCloseButtonImageOnce) {
    std::vector<std::shared_ptr<Platform::Window>> windows;
    for (int i = 0; i < 4; ++i) {
        windows.push_back(makeWindow(64, 64));
    }
    std::vector<std::thread> threads;
    for (auto& window : windows) {
        // Each renderer is made and destroyed on its own thread with the close button on, so all
        // four race to decode its image.
        threads.emplace_back([&window] { D3D11Renderer renderer(window->handle(), true, 1.0f); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // The count comes from D3D11Renderer::imageCache(), which all these renderers share, so 1
    // means the racing constructors used a single decode.
    EXPECT_EQ(D3D11Renderer::imageCache().decodeCount(), 1);
}

}  // namespace
}  // namespace ZELK::UI
