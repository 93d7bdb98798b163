/*
 * Decodes GIF files into the plain structures of the header. A bounds-checked Reader walks the
 * bytes, and parse() reads the logical screen, then loops over blocks until the trailer byte 0x3B.
 * Each image block has its LZW data decoded by decodeLzw() and, when interlaced, reordered by
 * deinterlace(). A graphic control extension is stored in a pending frame and handed to the next
 * image only, then reset. Any shortfall of bytes or bad code throws FormatError.
 */
#include "ui/gif_file.h"

#include <algorithm>
#include <array>
#include <string>

namespace ZELK::UI::Gif {

namespace {

class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    std::uint8_t byte() {
        need(1);
        return static_cast<std::uint8_t>(bytes_[pos_++]);
    }
    // Little-endian: the low byte comes first.
    std::uint16_t word() {
        const std::uint16_t low = byte();
        return static_cast<std::uint16_t>(low | (byte() << 8));
    }
    std::string_view take(std::size_t count) {
        need(count);
        const std::string_view part = bytes_.substr(pos_, count);
        pos_ += count;
        return part;
    }
    // The data sub-blocks up to their terminator, joined.
    std::string subBlocks() {
        std::string joined;
        // A zero size byte ends the run; each size byte counts the bytes that follow it, up to
        // 255.
        for (std::uint8_t size = byte(); size != 0; size = byte()) joined.append(take(size));
        return joined;
    }

private:
    void need(std::size_t count) const {
        // Compares the bytes left rather than adding pos_ + count, so a huge count cannot wrap
        // around; pos_ never passes the size.
        if (bytes_.size() - pos_ < count) throw FormatError("GIF file cut short");
    }
    std::string_view bytes_;
    std::size_t pos_ = 0;
};

Palette readPalette(Reader& in, std::uint8_t packed) {
    // The low three bits n give 2^(n+1) colours, so 0 gives 2 and 7 gives 256; each colour is
    // three bytes R, G, B.
    Palette palette(std::size_t{2} << (packed & 7));
    for (std::uint32_t& colour : palette) {
        const std::uint32_t r = in.byte(), g = in.byte(), b = in.byte();
        colour = 0xFF000000u | (r << 16) | (g << 8) | b;
    }
    return palette;
}

// Rows stored in the four interlace passes, put back in row order.
std::vector<std::uint8_t> deinterlace(const std::vector<std::uint8_t>& stored, std::size_t width, std::size_t height) {
    std::vector<std::uint8_t> rows(stored.size());
    // The first pass holds every eighth row from 0, the second every eighth row from 4, the third
    // every fourth row from 2 and the last every odd row. For height 5 the stored order is rows 0,
    // 4, 2, 1, 3.
    constexpr std::array<std::pair<std::size_t, std::size_t>, 4> passes{{{0, 8}, {4, 8}, {2, 4}, {1, 2}}};
    std::size_t from = 0;
    for (const auto& [start, step] : passes) {
        for (std::size_t row = start; row < height; row += step, ++from) {
            std::copy_n(stored.begin() + static_cast<std::ptrdiff_t>(from * width), width,
                        rows.begin() + static_cast<std::ptrdiff_t>(row * width));
        }
    }
    return rows;
}

}  // namespace

std::vector<std::uint8_t> decodeLzw(std::string_view data, int minCodeSize, std::size_t pixelCount) {
    if (minCodeSize < 2 || minCodeSize > 8) throw FormatError("bad LZW code size");
    constexpr int kMaxCodes = 4096;
    // With minimum size 8, codes 0 to 255 are indices, 256 clears and 257 ends, and new entries
    // start at 258 with 9-bit codes.
    const int clear = 1 << minCodeSize;
    const int end = clear + 1;
    // Each entry is its prefix entry plus one last index; first index kept for speed.
    std::array<std::int16_t, kMaxCodes> prefix{};
    std::array<std::uint8_t, kMaxCodes> suffix{};
    std::array<std::uint8_t, kMaxCodes> first{};
    std::array<std::uint16_t, kMaxCodes> length{};
    for (int code = 0; code < clear; ++code) {
        prefix[code] = -1;
        suffix[code] = first[code] = static_cast<std::uint8_t>(code);
        length[code] = 1;
    }
    std::vector<std::uint8_t> out;
    out.reserve(pixelCount);
    int codeSize = minCodeSize + 1;
    int next = clear + 2;
    int previous = -1;
    // Codes are packed least significant bit first; bits holds the unread ones at its low end.
    std::uint32_t bits = 0;
    int bitCount = 0;
    std::size_t pos = 0;
    while (out.size() < pixelCount) {
        while (bitCount < codeSize && pos < data.size()) {
            bits |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(data[pos++])) << bitCount;
            bitCount += 8;
        }
        // The data ran out before a whole code; the remaining pixels are padded with zeros below.
        if (bitCount < codeSize) break;
        const int code = static_cast<int>(bits & ((1u << codeSize) - 1));
        bits >>= codeSize;
        bitCount -= codeSize;
        if (code == clear) {
            codeSize = minCodeSize + 1;
            next = clear + 2;
            previous = -1;
            continue;
        }
        if (code == end) break;
        int emit = code;
        // Once the table holds 4096 entries, no more are added and codes are only looked up.
        if (previous >= 0 && next < kMaxCodes) {
            if (code > next) throw FormatError("bad LZW code");
            // A code equal to next names the entry being made now: previous's string plus that
            // string's own first index.
            const std::uint8_t last = code == next ? first[previous] : first[code];
            prefix[next] = static_cast<std::int16_t>(previous);
            suffix[next] = last;
            first[next] = first[previous];
            length[next] = static_cast<std::uint16_t>(length[previous] + 1);
            ++next;
            // The code width grows when next reaches the current range, for example from 9 to 10
            // bits when next becomes 512, and it never exceeds 12.
            if (next == (1 << codeSize) && codeSize < 12) ++codeSize;
        } else if (code >= next || (previous < 0 && code >= clear)) {
            throw FormatError("bad LZW code");
        }
        const std::size_t start = out.size();
        out.resize(start + length[emit]);
        // Writes the string backwards from its end, following prefix links until a root's -1.
        for (std::size_t at = start + length[emit]; emit >= 0; emit = prefix[emit]) out[--at] = suffix[emit];
        previous = code;
    }
    // Also cuts off output past pixelCount, since the last string can run over it.
    out.resize(pixelCount, 0);
    return out;
}

File parse(std::string_view bytes) {
    Reader in(bytes);
    const std::string_view signature = in.take(6);
    if (signature != "GIF87a" && signature != "GIF89a") throw FormatError("not a GIF file");
    File file;
    file.width = in.word();
    file.height = in.word();
    const std::uint8_t packed = in.byte();
    file.backgroundIndex = in.byte();
    file.pixelAspect = in.byte();
    if (packed & 0x80) file.globalPalette = readPalette(in, packed);

    Frame pending;  // collects the graphic control extension for the next image
    for (;;) {
        const std::uint8_t introducer = in.byte();
        if (introducer == 0x3B) break;
        if (introducer == 0x21) {
            const std::uint8_t label = in.byte();
            const std::string block = in.subBlocks();
            // Label 0xF9 is the graphic control extension: a packed byte, a two-byte delay, then
            // the transparent index.
            if (label == 0xF9 && block.size() >= 4) {
                const auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(block[i]); };
                // Bits 2 to 4 of the packed byte are the disposal method; bit 0 marks the
                // transparent index as valid.
                pending.disposal = static_cast<std::uint8_t>((at(0) >> 2) & 7);
                pending.delay = static_cast<std::uint16_t>(at(1) | (at(2) << 8));
                if (at(0) & 1) pending.transparentIndex = at(3);
            } else if (label == 0xFF && block.size() >= 11) {
                const std::string_view application(block.data(), 11);
                const std::string_view data = std::string_view(block).substr(11);
                // The looping sub-block starts with id 1, followed by the little-endian count.
                if ((application == "NETSCAPE2.0" || application == "ANIMEXTS1.0") && data.size() >= 3 &&
                    data[0] == 1) {
                    file.loopCount = static_cast<std::uint16_t>(static_cast<std::uint8_t>(data[1]) |
                                                                (static_cast<std::uint8_t>(data[2]) << 8));
                }
            }
            continue;
        }
        if (introducer != 0x2C) throw FormatError("unknown GIF block");
        Frame frame = std::move(pending);
        pending = Frame{};
        frame.left = in.word();
        frame.top = in.word();
        frame.width = in.word();
        frame.height = in.word();
        const std::uint8_t imagePacked = in.byte();
        if (imagePacked & 0x80) frame.localPalette = readPalette(in, imagePacked);
        const int minCodeSize = in.byte();
        // Widened to size_t first, so 65535 by 65535 does not overflow the 16-bit fields.
        const std::size_t pixels = std::size_t{frame.width} * frame.height;
        frame.indices = decodeLzw(in.subBlocks(), minCodeSize, pixels);
        // Bit 6 of the image's packed byte marks interlaced rows.
        if (imagePacked & 0x40) frame.indices = deinterlace(frame.indices, frame.width, frame.height);
        file.frames.push_back(std::move(frame));
    }
    return file;
}

}  // namespace ZELK::UI::Gif
