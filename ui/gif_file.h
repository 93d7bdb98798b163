#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

// GIF87a/GIF89a files as the loading animation needs them: the logical
// screen, the colour tables, the looping extension and each image with its
// graphic control extension. Pure and thread-safe.
namespace ZELK::UI::Gif {

// Colours are 0xAARRGGBB, opaque.
using Palette = std::vector<std::uint32_t>;

struct Frame {
    std::uint16_t left = 0, top = 0, width = 0, height = 0;
    std::optional<std::uint16_t> delay;     // in 10 ms units, as stored
    std::optional<std::uint8_t> disposal;   // 0 to 7; missing without an extension
    std::optional<std::uint8_t> transparentIndex;
    Palette localPalette;                   // empty when the frame uses the global one
    std::vector<std::uint8_t> indices;      // width * height, in row order
};

struct File {
    std::uint16_t width = 0, height = 0;
    std::uint8_t pixelAspect = 0;
    std::optional<Palette> globalPalette;
    std::uint8_t backgroundIndex = 0;
    std::optional<std::uint16_t> loopCount;  // from "NETSCAPE2.0" or "ANIMEXTS1.0"
    std::vector<Frame> frames;
};

// Thrown for a file that is not a GIF or is cut short or corrupt.
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

File parse(std::string_view bytes);

// Decodes a GIF LZW stream (the image's data sub-blocks joined) into exactly
// `pixelCount` colour indices; missing pixels are 0. Throws FormatError for
// a code that refers to no entry yet or a bad minimum code size.
std::vector<std::uint8_t> decodeLzw(std::string_view data, int minCodeSize, std::size_t pixelCount);

}  // namespace ZELK::UI::Gif
