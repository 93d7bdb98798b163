// Draws the images the programs read at run time and writes them under the
// folder given as the only argument (bin/resources/html): PNG files, and the
// updater's loading animation as a GIF beside the html folder.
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
#include <fstream>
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

// The background under a banner's frame while its content loads: a dark
// diagonal gradient with a faint frame line, 16:9 (landscape) or 9:16
// (portrait) at twice the card's size.
Image frameBackground(int width, int height) {
    Image image{width, height, std::vector<Rgba>(static_cast<std::size_t>(width) * height)};
    const Rgba top{0x24, 0x27, 0x2E, 0xFF};
    const Rgba bottom{0x14, 0x16, 0x1A, 0xFF};
    const Rgba line{0x3A, 0x3E, 0x47, 0xFF};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const float t = (static_cast<float>(x) / width + static_cast<float>(y) / height) / 2;
            Rgba pixel = mix(top, bottom, t);
            const bool edge = x < 2 || y < 2 || x >= width - 2 || y >= height - 2;
            image.pixels[static_cast<std::size_t>(y) * width + x] = edge ? line : pixel;
        }
    }
    return image;
}

Image landscapeFrameBackground() { return frameBackground(640, 360); }
Image portraitFrameBackground() { return frameBackground(360, 640); }

struct Asset {
    const char* path;  // below the html folder
    Image (*draw)();
};

const Asset kAssets[] = {
    {"x_button/common-btn-icon-webview-x@2x.png", closeButton},
    {"promotion_banner/img/bg_iframe.png", landscapeFrameBackground},
    {"promotion_banner/img/bg_iframe_port.png", portraitFrameBackground},
};

// ---- The loading animation: a GIF89a of a turning ring of dots ----

constexpr int kSpinnerSide = 96;
constexpr int kSpinnerDots = 12;
constexpr int kSpinnerMinCodeSize = 3;  // eight colours

// Black, then seven shades of the dots from dim to bright.
std::string spinnerPalette() {
    std::string table;
    for (int level = 0; level < 8; ++level) {
        const float t = level / 7.0f;
        table += static_cast<char>(std::lround(0x30 * t));
        table += static_cast<char>(std::lround(0xB0 * t + 0x4F * t * t));
        table += static_cast<char>(std::lround(0xD0 * t + 0x2F * t * t));
    }
    return table;
}

// Palette indices of one frame: dot `head` brightest, the ones behind it dimmer.
std::vector<std::uint8_t> spinnerFrame(int head) {
    std::vector<std::uint8_t> indices(kSpinnerSide * kSpinnerSide, 0);
    constexpr float kPi = 3.14159265f;
    constexpr float kRing = 32.0f;
    constexpr float kDot = 6.5f;
    for (int dot = 0; dot < kSpinnerDots; ++dot) {
        const int behind = (head - dot + kSpinnerDots) % kSpinnerDots;
        const int level = std::max(1, 7 - behind);
        const float angle = 2 * kPi * dot / kSpinnerDots;
        const float cx = kSpinnerSide / 2.0f + kRing * std::sin(angle);
        const float cy = kSpinnerSide / 2.0f - kRing * std::cos(angle);
        for (int y = 0; y < kSpinnerSide; ++y) {
            for (int x = 0; x < kSpinnerSide; ++x) {
                const float covered = coverage(x, y, [&](float px, float py) {
                    return (px - cx) * (px - cx) + (py - cy) * (py - cy) <= kDot * kDot;
                });
                const auto shade = static_cast<std::uint8_t>(std::lround(level * covered));
                auto& index = indices[y * kSpinnerSide + x];
                index = std::max(index, shade);
            }
        }
    }
    return indices;
}

// LZW of literal codes only: a clear code whenever the table would need a
// wider code, so every code keeps kSpinnerMinCodeSize + 1 bits.
std::string lzwLiterals(const std::vector<std::uint8_t>& indices) {
    constexpr int kClear = 1 << kSpinnerMinCodeSize;
    constexpr int kCodeBits = kSpinnerMinCodeSize + 1;
    constexpr int kRun = (1 << kCodeBits) - (kClear + 2);
    std::string data;
    std::uint32_t bits = 0;
    int count = 0;
    auto put = [&](int code) {
        bits |= static_cast<std::uint32_t>(code) << count;
        count += kCodeBits;
        while (count >= 8) {
            data += static_cast<char>(bits & 0xFF);
            bits >>= 8;
            count -= 8;
        }
    };
    for (std::size_t i = 0; i < indices.size(); ++i) {
        if (i % kRun == 0) put(kClear);
        put(indices[i]);
    }
    put(kClear + 1);
    if (count > 0) data += static_cast<char>(bits & 0xFF);
    return data;
}

std::string loadingGif() {
    std::string out = "GIF89a";
    auto word = [&](int v) {
        out += static_cast<char>(v & 0xFF);
        out += static_cast<char>((v >> 8) & 0xFF);
    };
    word(kSpinnerSide);
    word(kSpinnerSide);
    out += static_cast<char>(0x80 | (kSpinnerMinCodeSize - 1));  // global table of eight colours
    out += '\0';                                                  // background: black
    out += '\0';                                                  // square pixels
    out += spinnerPalette();
    out += std::string("\x21\xFF\x0B" "NETSCAPE2.0" "\x03\x01\x00\x00\x00", 19);  // loops without end
    for (int frame = 0; frame < kSpinnerDots; ++frame) {
        out += std::string("\x21\xF9\x04\x04", 4);  // disposal 1: left in place
        word(8);                                        // 80 ms
        out += std::string("\x00\x00", 2);
        out += '\x2C';
        word(0), word(0), word(kSpinnerSide), word(kSpinnerSide);
        out += '\0';
        out += static_cast<char>(kSpinnerMinCodeSize);
        const std::string data = lzwLiterals(spinnerFrame(frame));
        for (std::size_t at = 0; at < data.size(); at += 255) {
            const std::string part = data.substr(at, 255);
            out += static_cast<char>(part.size());
            out += part;
        }
        out += '\0';
    }
    out += '\x3B';
    return out;
}

// Written beside the target, then renamed, so a reader never sees half a file.
bool writeAtomically(const std::filesystem::path& path, const std::function<bool(const std::string&)>& write) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    const auto temporary = path.string() + ".part";
    if (error || !write(temporary)) {
        std::fprintf(stderr, "write %s: failed\n", path.c_str());
        return false;
    }
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::fprintf(stderr, "rename %s: %s\n", path.c_str(), error.message().c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <html folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path root = argv[1];
    for (const auto& asset : kAssets) {
        const Image image = asset.draw();
        if (!writeAtomically(root / asset.path, [&](const std::string& file) {
                return stbi_write_png(file.c_str(), image.width, image.height, 4, image.pixels.data(),
                                      image.width * 4) != 0;
            })) {
            return 1;
        }
    }
    // The updater reads it below its working folder's resources.
    const std::string gif = loadingGif();
    if (!writeAtomically(root.parent_path() / "updater_2023.01.04.001/gif/loading.gif", [&](const std::string& file) {
            std::ofstream out(file, std::ios::binary);
            out.write(gif.data(), static_cast<std::streamsize>(gif.size()));
            out.close();
            return static_cast<bool>(out);
        })) {
        return 1;
    }
    return 0;
}
