// Draws the images the programs read at run time and writes them as PNG
// files under the folder given as the only argument (bin/resources/html).
// Usage: zelk_asset_generator <html folder>. Exits non-zero when a file
// cannot be written.

#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace {

struct Rgba {
    std::uint8_t r, g, b, a;
};

// An RGBA image with straight alpha.
struct Image {
    int width;
    int height;
    std::vector<Rgba> pixels;
};

Rgba mix(Rgba under, Rgba over, float coverage) {
    auto channel = [&](std::uint8_t a, std::uint8_t b) {
        return static_cast<std::uint8_t>(std::lround(a + (b - a) * coverage));
    };
    return {channel(under.r, over.r), channel(under.g, over.g), channel(under.b, over.b), channel(under.a, over.a)};
}

// Fraction of the pixel at (x, y) that `inside` covers, from 4 x 4 samples.
float coverage(int x, int y, const std::function<bool(float, float)>& inside) {
    int hits = 0;
    for (int sy = 0; sy < 4; ++sy) {
        for (int sx = 0; sx < 4; ++sx) {
            hits += inside(x + (sx + 0.5f) / 4, y + (sy + 0.5f) / 4) ? 1 : 0;
        }
    }
    return hits / 16.0f;
}

// The layer's close button at twice its 36-pixel size: an opaque dark
// square with a white cross.
Image closeButton() {
    constexpr int kSide = 72;
    constexpr float kInset = 22.0f;
    constexpr float kHalfStroke = 3.0f;
    Image image{kSide, kSide, std::vector<Rgba>(kSide * kSide, Rgba{0x33, 0x33, 0x33, 0xFF})};
    auto onCross = [&](float x, float y) {
        if (x < kInset || x > kSide - kInset || y < kInset || y > kSide - kInset) {
            return false;
        }
        const float d1 = std::fabs(x - y) / std::sqrt(2.0f);
        const float d2 = std::fabs(x + y - kSide) / std::sqrt(2.0f);
        return std::min(d1, d2) <= kHalfStroke;
    };
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            auto& pixel = image.pixels[y * kSide + x];
            pixel = mix(pixel, Rgba{0xFF, 0xFF, 0xFF, 0xFF}, coverage(x, y, onCross));
        }
    }
    return image;
}

struct Asset {
    const char* path;  // below the html folder
    Image (*draw)();
};

const Asset kAssets[] = {
    {"x_button/common-btn-icon-webview-x@2x.png", closeButton},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <html folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path root = argv[1];
    for (const auto& asset : kAssets) {
        const auto path = root / asset.path;
        std::error_code error;
        std::filesystem::create_directories(path.parent_path(), error);
        const Image image = asset.draw();
        // Written beside the target, then renamed, so a reader never sees half a file.
        const auto temporary = path.string() + ".part";
        if (error || !stbi_write_png(temporary.c_str(), image.width, image.height, 4, image.pixels.data(),
                                     image.width * 4)) {
            std::fprintf(stderr, "write %s: failed\n", path.c_str());
            return 1;
        }
        std::filesystem::rename(temporary, path, error);
        if (error) {
            std::fprintf(stderr, "rename %s: %s\n", path.c_str(), error.message().c_str());
            return 1;
        }
    }
    return 0;
}
