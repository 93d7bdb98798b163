/*
 * Checks two parts of the close button. First, where closeButtonNdc puts its square for a given
 * scale and client size: the NDC edges are turned back into pixels with the origin at the top
 * left. Second, that CloseButtonImageCache retries a decode that failed but shares one successful
 * decode among all callers that race for it.
 */
#include "uiframework/render/close_button.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

namespace ZELK::UI {
namespace {

struct SquareCase {
    float scale;
    int clientWidth;
    int clientHeight;
    // Right and bottom are the first pixel past the square. At scale 1 the square is 36 pixels
    // with a 20-pixel margin, so a 1000-wide client gives 944 to 980.
    int left, right, top, bottom;  // pixels, origin top left
};

TEST(CloseButtonSquare, SitsAtTheTopRightCornerInDevicePixels) {
    const SquareCase cases[] = {
        {1.0f, 1000, 600, 944, 980, 20, 56},
        {1.0f, 628, 478, 572, 608, 20, 56},
        {1.5f, 1500, 900, 1416, 1470, 30, 84},  // side floor(54), margin floor(30)
        {1.25f, 1000, 700, 930, 975, 25, 70},   // side floor(45), margin floor(25)
        {2.0f, 200, 200, 88, 160, 40, 112},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << " client " << c.clientWidth << "x" << c.clientHeight);
        const NdcRect r = closeButtonNdc(CloseButtonMetrics::forScale(c.scale), c.clientWidth, c.clientHeight);
        auto toX = [&](float ndc) { return std::lround((ndc + 1) / 2 * c.clientWidth); };
        // NDC y grows upwards, so it is flipped: ndc 1 is row 0 and ndc -1 is the client height.
        auto toY = [&](float ndc) { return std::lround((1 - ndc) / 2 * c.clientHeight); };
        EXPECT_EQ(toX(r.left), c.left);
        EXPECT_EQ(toX(r.right), c.right);
        EXPECT_EQ(toY(r.top), c.top);
        EXPECT_EQ(toY(r.bottom), c.bottom);
    }
}

std::atomic<int> decoderCalls{0};

RgbaImage failsOnceThenDecodes() {
    // Only the very first call returns an empty image. Each later call builds a fresh 1 x 1 image
    // whose malloc'd pixels are released by the shared_ptr's free deleter.
    if (decoderCalls.fetch_add(1) == 0) {
        return {};
    }
    auto* pixels = static_cast<std::uint8_t*>(std::malloc(4));
    pixels[0] = pixels[1] = pixels[2] = pixels[3] = 7;
    return {std::shared_ptr<std::uint8_t>(pixels, [](std::uint8_t* p) { std::free(p); }), 1, 1, 4};
}

TEST(CloseButtonImageCache, AFailedDecodeIsRetriedThenTheImageIsDecodedOnceForAllThreads) {
    decoderCalls = 0;
    CloseButtonImageCache cache(failsOnceThenDecodes);
    EXPECT_EQ(cache.get().pixels, nullptr);

    std::vector<std::thread> threads;
    std::vector<RgbaImage> images(8);
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] { images[i] = cache.get(); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // Two decodes in all: the failed first one and a single successful one, although eight threads
    // asked at once.
    EXPECT_EQ(cache.decodeCount(), 2);
    for (const auto& image : images) {
        ASSERT_NE(image.pixels, nullptr);
        EXPECT_EQ(image.pixels.get(), images[0].pixels.get());  // one shared copy
        EXPECT_EQ(image.width, 1);
    }
}

}  // namespace
}  // namespace ZELK::UI
