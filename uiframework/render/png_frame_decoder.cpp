/*
 * Decodes PNG bytes into premultiplied BGRA frames using libpng's simplified API, and encodes RGBA
 * pixels back into PNG for code that makes frames. decodePngFrame reads the header and rejects
 * oversized images before it allocates anything. It then reads the pixels as BGRA and runs
 * premultiplyBgra over them, so each frame it returns has premultiplied alpha.
 */
#include "uiframework/render/png_frame_decoder.h"

#include <png.h>

namespace ZELK::UI {

namespace {

// Larger than any screen the engine paints for (16384 x 16384 x 4 = 1 GiB).
constexpr png_uint_32 kMaxSide = 16384;

// c x a / 255, rounded, without a division.
inline std::uint8_t multiply(std::uint32_t c, std::uint32_t a) {
    // Worked: c = 255 and a = 128 give t = 32768, then t + (t >> 8) = 32896, and 32896 >> 8 = 128,
    // the same as 255 x 128 / 255.
    const std::uint32_t t = c * a + 128;
    return static_cast<std::uint8_t>((t + (t >> 8)) >> 8);
}

}  // namespace

void premultiplyBgra(std::uint8_t* pixels, std::size_t pixelCount) {
    for (std::size_t i = 0; i < pixelCount; ++i, pixels += 4) {
        const std::uint32_t alpha = pixels[3];
        // Alpha 255 would leave each channel unchanged anyway, so opaque pixels are skipped; alpha
        // 0 turns all three colour bytes to 0.
        if (alpha == 255) {
            continue;
        }
        pixels[0] = multiply(pixels[0], alpha);
        pixels[1] = multiply(pixels[1], alpha);
        pixels[2] = multiply(pixels[2], alpha);
    }
}

bool decodePngFrame(const std::uint8_t* data, std::size_t size, BgraFrame& frame, std::string* error) {
    // Cleared first so that every failure path leaves the frame empty.
    frame = {};
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size)) {
        if (error) {
            *error = std::string("PNG header: ") + image.message;
        }
        return false;
    }
    // Checked before the buffer below is sized from width x height, so a huge header cannot force
    // a huge allocation.
    if (image.width > kMaxSide || image.height > kMaxSide) {
        if (error) {
            *error = "PNG of " + std::to_string(image.width) + "x" + std::to_string(image.height) + " is too large";
        }
        png_image_free(&image);
        return false;
    }
    image.format = PNG_FORMAT_BGRA;
    // Sized after the format is set to BGRA, at 4 bytes per pixel: for example, 2 x 3 gives 24
    // bytes. The stride of 0 passed next asks for packed rows.
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        if (error) {
            *error = std::string("PNG data: ") + image.message;
        }
        png_image_free(&image);
        return false;
    }
    premultiplyBgra(pixels.data(), static_cast<std::size_t>(image.width) * image.height);
    frame.pixels = std::move(pixels);
    frame.width = static_cast<int>(image.width);
    frame.height = static_cast<int>(image.height);
    return true;
}

std::string encodeRgbaPng(const std::uint8_t* rgba, int width, int height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // The first pass has no buffer and only reports the encoded size. The second pass writes into
    // a string of that size, which is then trimmed to what was written.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba, 0, nullptr)) {
        return {};
    }
    std::string png(size, '\0');
    if (!png_image_write_to_memory(&image, png.data(), &size, 0, rgba, 0, nullptr)) {
        return {};
    }
    png.resize(size);
    return png;
}

}  // namespace ZELK::UI
