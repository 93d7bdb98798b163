#pragma once

// The engine's screencast frames are PNG images with straight alpha; the
// renderers blend ONE / INV_SRC_ALPHA, so frames are handed on as BGRA with
// premultiplied alpha. libpng does the decoding. Any thread; no state.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ZELK::UI {

struct BgraFrame {
    std::vector<std::uint8_t> pixels;  // width x height x 4, rows of width x 4 bytes, top row first
    int width = 0;
    int height = 0;
    std::optional<double> timestamp;  // when the engine drew it, seconds since the epoch, if known
};

// False with a reason in *error (when given) for data that is not a whole
// PNG image; frame is then left empty.
bool decodePngFrame(const std::uint8_t* data, std::size_t size, BgraFrame& frame, std::string* error = nullptr);

// The PNG of width x height RGBA pixels (straight alpha), as the engine
// sends them; empty on failure. For tests and benchmarks that make frames.
std::string encodeRgbaPng(const std::uint8_t* rgba, int width, int height);

// Multiplies each pixel's colour by its alpha, rounded to nearest.
void premultiplyBgra(std::uint8_t* pixels, std::size_t pixelCount);

}  // namespace ZELK::UI
