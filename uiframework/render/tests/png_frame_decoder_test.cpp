/*
 * Checks decodePngFrame, which turns PNG bytes into a BgraFrame of premultiplied BGRA pixels,
 * using images made by encodeRgbaPng. One test packs every colour case into a single row and
 * compares each decoded pixel channel by channel. The others pass data that is not a whole PNG, or
 * one row too wide, and expect false, an error message and a frame left empty.
 */
#include "uiframework/render/png_frame_decoder.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace ZELK::UI {
namespace {

// An RGBA PNG of the given pixels, one row.
std::vector<std::uint8_t> encodeRgbaRow(const std::vector<std::array<std::uint8_t, 4>>& pixels) {
    // Reads the pixels as one contiguous RGBA buffer from the first element, so the vector must
    // not be empty.
    const std::string png = encodeRgbaPng(pixels[0].data(), static_cast<int>(pixels.size()), 1);
    return {png.begin(), png.end()};
}

TEST(PngFrameDecoder, GivesBgraWithPremultipliedAlpha) {
    struct Case {
        std::array<std::uint8_t, 4> rgba;
        std::array<std::uint8_t, 4> bgra;
    };
    // Each colour is multiplied by alpha/255 and rounded. 200 × 51/255 = 40, 100 × 51/255 = 20 and
    // 50 × 51/255 = 10 give BGRA 10, 20, 40, and 3 × 254/255 = 2.99 rounds to 3.
    const Case cases[] = {
        {{255, 0, 0, 255}, {0, 0, 255, 255}},      // opaque red: channels swapped only
        {{255, 0, 0, 128}, {0, 0, 128, 128}},      // half red
        {{200, 100, 50, 51}, {10, 20, 40, 51}},    // 20 % alpha, rounded to nearest
        {{10, 20, 30, 0}, {0, 0, 0, 0}},           // transparent: no colour left
        {{255, 255, 255, 1}, {1, 1, 1, 1}},
        {{1, 2, 3, 254}, {3, 2, 1, 254}},
    };
    std::vector<std::array<std::uint8_t, 4>> row;
    for (const auto& c : cases) {
        row.push_back(c.rgba);
    }
    const auto png = encodeRgbaRow(row);

    BgraFrame frame;
    std::string error;
    ASSERT_TRUE(decodePngFrame(png.data(), png.size(), frame, &error)) << error;
    ASSERT_EQ(frame.width, static_cast<int>(std::size(cases)));
    ASSERT_EQ(frame.height, 1);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(testing::Message() << "pixel " << i);
        for (int channel = 0; channel < 4; ++channel) {
            EXPECT_EQ(frame.pixels[i * 4 + channel], cases[i].bgra[channel]) << "channel " << channel;
        }
    }
}

TEST(PngFrameDecoder, RefusesWhatIsNotAWholeImage) {
    const auto png = encodeRgbaRow({{1, 2, 3, 4}, {5, 6, 7, 8}});
    const std::vector<std::uint8_t> notPng = {'G', 'I', 'F', '8', '9', 'a', 0, 0};
    struct Case {
        const char* name;
        std::vector<std::uint8_t> data;
    };
    const Case cases[] = {
        {"empty", {}},
        {"another format", notPng},
        {"header only", {png.begin(), png.begin() + 33}},
        {"cut in its data", {png.begin(), png.end() - 20}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BgraFrame frame;
        // Set to 99 beforehand so the test sees that a refusal resets the width to 0.
        frame.width = 99;
        std::string error;
        EXPECT_FALSE(decodePngFrame(c.data.data(), c.data.size(), frame, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(frame.width, 0);
        EXPECT_TRUE(frame.pixels.empty());
    }
}

TEST(PngFrameDecoder, RefusesAnImageLargerThanAnyScreen) {
    // A single opaque row 16385 pixels wide must be refused with an error containing "too large".
    std::vector<std::array<std::uint8_t, 4>> row(16385, {0, 0, 0, 255});
    const auto png = encodeRgbaRow(row);
    BgraFrame frame;
    std::string error;
    EXPECT_FALSE(decodePngFrame(png.data(), png.size(), frame, &error));
    EXPECT_NE(error.find("too large"), std::string::npos) << error;
}

}  // namespace
}  // namespace ZELK::UI
