/*
 * Reads and writes ICO and BMP files with uncompressed 24- or 32-bit pixels, holding each image as
 * rows of 0xAARRGGBB values, top row first. decodeIcon and decodeBmp check their file headers,
 * then pass the info-header offset to decodeDib, which bounds-checks the header and pixel block
 * before converting the rows. encodeIcon and encodeBmp write the headers with put16/put32 and the
 * pixels with putDibPixels, all little-endian and bottom row first. scaleImage resizes by picking
 * the nearest source pixel.
 */
#include "uiframework/icon_file.h"

#include <fstream>
#include <iterator>

namespace ZELK::UI {
namespace {

constexpr std::size_t kMaxSide = 1024;  // beyond any icon or button image

// Little-endian reads; the caller must already have checked that the bytes exist.
std::uint32_t u16(const std::string& b, std::size_t at) {
    return static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8);
}
std::uint32_t u32(const std::string& b, std::size_t at) { return u16(b, at) | (u16(b, at + 2) << 16); }
void put16(std::string& b, std::uint32_t v) {
    b.push_back(static_cast<char>(v & 0xFF));
    b.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

std::optional<std::string> readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A BITMAPINFOHEADER image at `offset` with its pixels following it (icon
// entries) or at `pixelOffset` (bitmap files). `heightDivisor` is 2 in icons,
// whose height counts the AND mask too.
std::optional<IconImage> decodeDib(const std::string& b, std::size_t offset, std::optional<std::size_t> pixelOffset,
                                   int heightDivisor) {
    // The header must fit in the data, and its size field must be at least 40, the
    // BITMAPINFOHEADER size.
    if (offset + 40 > b.size() || u32(b, offset) < 40) return std::nullopt;
    const auto width = static_cast<std::int32_t>(u32(b, offset + 4));
    const auto rawHeight = static_cast<std::int32_t>(u32(b, offset + 8));
    const std::uint32_t bpp = u16(b, offset + 14);
    const std::uint32_t compression = u32(b, offset + 16);
    // Only uncompressed 24- and 32-bit images are accepted; palettes and other encodings are
    // refused.
    if ((bpp != 24 && bpp != 32) || compression != 0 || width <= 0 || rawHeight == 0) return std::nullopt;
    const bool bottomUp = rawHeight > 0;
    // A positive height means rows are stored bottom-up and a negative one top-down; the negation
    // is done in 64 bits so the most negative value cannot overflow. An icon entry with height 64
    // and divisor 2 gives 32 rows.
    const std::int64_t height = (bottomUp ? rawHeight : -static_cast<std::int64_t>(rawHeight)) / heightDivisor;
    if (height <= 0 || static_cast<std::size_t>(width) > kMaxSide || static_cast<std::size_t>(height) > kMaxSide)
        return std::nullopt;
    // Rows are padded to four bytes: width 45 at 24 bpp is 135 bytes, padded to 136.
    const std::size_t stride = ((static_cast<std::size_t>(width) * bpp / 8) + 3) & ~std::size_t{3};
    const std::size_t start = pixelOffset ? *pixelOffset : offset + u32(b, offset);
    // start is checked first so the subtraction cannot underflow; with both sides capped at 1024,
    // stride times height stays small.
    if (start > b.size() || stride * static_cast<std::size_t>(height) > b.size() - start) return std::nullopt;
    IconImage image;
    image.width = width;
    image.height = static_cast<int>(height);
    image.argb.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int row = 0; row < image.height; ++row) {
        // Output row 0 is the top, so for a bottom-up image it is read from the last stored row.
        const std::size_t source = start + stride * static_cast<std::size_t>(bottomUp ? image.height - 1 - row : row);
        for (int col = 0; col < width; ++col) {
            const std::size_t p = source + static_cast<std::size_t>(col) * bpp / 8;
            const std::uint32_t blue = static_cast<unsigned char>(b[p]);
            const std::uint32_t green = static_cast<unsigned char>(b[p + 1]);
            const std::uint32_t red = static_cast<unsigned char>(b[p + 2]);
            // 24-bit pixels get full alpha.
            const std::uint32_t alpha = bpp == 32 ? static_cast<unsigned char>(b[p + 3]) : 0xFF;
            image.argb[static_cast<std::size_t>(row) * width + col] = (alpha << 24) | (red << 16) | (green << 8) | blue;
        }
    }
    return image;
}

// Writes the bottom row first as blue, green and red (plus alpha at 32 bpp), padding each row with
// zeros to four bytes.
void putDibPixels(std::string& out, const IconImage& image, int bpp) {
    const std::size_t stride = ((static_cast<std::size_t>(image.width) * bpp / 8) + 3) & ~std::size_t{3};
    for (int row = image.height - 1; row >= 0; --row) {
        std::string line;
        for (int col = 0; col < image.width; ++col) {
            const std::uint32_t px = image.argb[static_cast<std::size_t>(row) * image.width + col];
            line.push_back(static_cast<char>(px & 0xFF));
            line.push_back(static_cast<char>((px >> 8) & 0xFF));
            line.push_back(static_cast<char>((px >> 16) & 0xFF));
            if (bpp == 32) line.push_back(static_cast<char>(px >> 24));
        }
        line.resize(stride, '\0');
        out += line;
    }
}

void putInfoHeader(std::string& out, const IconImage& image, std::int32_t height, int bpp) {
    put32(out, 40);
    put32(out, static_cast<std::uint32_t>(image.width));
    put32(out, static_cast<std::uint32_t>(height));
    put16(out, 1);
    put16(out, static_cast<std::uint32_t>(bpp));
    // The six fields after bit count are all zero: uncompressed, no explicit size, no resolution,
    // no palette.
    for (int i = 0; i < 6; ++i) put32(out, 0);  // compression, size, resolution, colours
}

}  // namespace

// The header must have reserved 0 and type 1. Of the entries whose image decodes, the largest by
// area wins, and the first one on a tie. A directory cut short returns what was found so far. Only
// bytes 12-15 of each entry, the image offset, are used.
std::optional<IconImage> decodeIcon(const std::string& b) {
    if (b.size() < 6 || u16(b, 0) != 0 || u16(b, 2) != 1) return std::nullopt;
    const std::uint32_t count = u16(b, 4);
    std::optional<IconImage> best;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t entry = 6 + 16 * static_cast<std::size_t>(i);
        if (entry + 16 > b.size()) return best;
        const std::size_t offset = u32(b, entry + 12);
        std::optional<IconImage> image = decodeDib(b, offset, std::nullopt, 2);
        if (image && (!best || image->width * image->height > best->width * best->height)) best = std::move(image);
    }
    return best;
}

std::optional<IconImage> decodeBmp(const std::string& b) {
    if (b.size() < 14 || b[0] != 'B' || b[1] != 'M') return std::nullopt;
    // The info header follows the 14-byte file header, and the pixel offset comes from the file
    // header's bytes 10-13.
    return decodeDib(b, 14, u32(b, 10), 1);
}

std::optional<IconImage> readIconFile(const std::filesystem::path& path) {
    std::optional<std::string> bytes = readAll(path);
    return bytes ? decodeIcon(*bytes) : std::nullopt;
}

std::optional<IconImage> readBmpFile(const std::filesystem::path& path) {
    std::optional<std::string> bytes = readAll(path);
    return bytes ? decodeBmp(*bytes) : std::nullopt;
}

// Nearest neighbour: each target pixel takes source column x·srcW/width and row y·srcH/height, so
// scaling 140 to 45 maps target column 44 to source column 136. A non-positive size on either side
// gives an empty image.
IconImage scaleImage(const IconImage& image, int width, int height) {
    IconImage out;
    if (image.width <= 0 || image.height <= 0 || width <= 0 || height <= 0) return out;
    out.width = width;
    out.height = height;
    out.argb.resize(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            out.argb[static_cast<std::size_t>(y) * width + x] =
                image.argb[static_cast<std::size_t>(y * image.height / height) * image.width + x * image.width / width];
    return out;
}

// Each entry is a 32-bit image whose header height is doubled for the mask. The bodies are built
// first so the directory can hold their sizes and offsets; the first body starts after 6 + 16 ×
// count bytes.
std::string encodeIcon(const std::vector<IconImage>& images) {
    std::string out;
    put16(out, 0);
    put16(out, 1);
    put16(out, static_cast<std::uint32_t>(images.size()));
    std::vector<std::string> bodies;
    for (const IconImage& image : images) {
        std::string body;
        putInfoHeader(body, image, image.height * 2, 32);
        putDibPixels(body, image, 32);
        // Mask rows hold one bit per pixel padded to 32 bits: width 45 needs 8 bytes.
        const std::size_t maskStride = ((static_cast<std::size_t>(image.width) + 31) / 32) * 4;
        body.append(maskStride * static_cast<std::size_t>(image.height), '\0');  // all opaque: alpha decides
        bodies.push_back(std::move(body));
    }
    std::size_t offset = 6 + 16 * images.size();
    for (std::size_t i = 0; i < images.size(); ++i) {
        // The one-byte size fields cannot hold 256 or more, so such a side is written as 0.
        out.push_back(static_cast<char>(images[i].width >= 256 ? 0 : images[i].width));
        out.push_back(static_cast<char>(images[i].height >= 256 ? 0 : images[i].height));
        out.push_back(0);
        out.push_back(0);
        put16(out, 1);
        put16(out, 32);
        put32(out, static_cast<std::uint32_t>(bodies[i].size()));
        put32(out, static_cast<std::uint32_t>(offset));
        offset += bodies[i].size();
    }
    for (const std::string& body : bodies) out += body;
    return out;
}

// Writes a 24-bit, bottom-up image with the alpha dropped; the file size is 14 + 40 + pixel bytes,
// and the pixels start at offset 54.
std::string encodeBmp(const IconImage& image) {
    std::string pixels;
    putDibPixels(pixels, image, 24);
    std::string out = "BM";
    put32(out, static_cast<std::uint32_t>(14 + 40 + pixels.size()));
    put32(out, 0);
    put32(out, 14 + 40);
    putInfoHeader(out, image, image.height, 24);
    return out + pixels;
}

}  // namespace ZELK::UI
