#pragma once

// Reads the window icon (.ico) and the close-button bitmap (.bmp) into
// 32-bit ARGB pixels, top row first. Uncompressed images only: 32-bit icon
// entries, 24- and 32-bit bitmaps (the build's asset generator writes
// these). Any thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ZELK::UI {

struct IconImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> argb;
};

// The largest 32-bit entry; nothing when the file is missing or unreadable.
std::optional<IconImage> readIconFile(const std::filesystem::path& path);
std::optional<IconImage> readBmpFile(const std::filesystem::path& path);
// Parsers of the files' bytes.
std::optional<IconImage> decodeIcon(const std::string& bytes);
std::optional<IconImage> decodeBmp(const std::string& bytes);

// Nearest-neighbour scaling.
IconImage scaleImage(const IconImage& image, int width, int height);

// Writers for the asset generator: an icon with one 32-bit entry per image,
// and a 24-bit bitmap.
std::string encodeIcon(const std::vector<IconImage>& images);
std::string encodeBmp(const IconImage& image);

}  // namespace ZELK::UI
