/*
 * Tests GIF decoding and animation timing. makeGif writes small GIF89a byte streams from TestFrame
 * descriptions, Gif::parse turns the bytes into a file, and GifTimeline steps through its frames.
 * Each advance() moves to the next frame and returns that frame's delay and whether another step
 * should be scheduled. picture() returns the composited screen, compared against the 0xAARRGGBB
 * constants. The LZW tests call Gif::decodeLzw directly with a minimum code size and a pixel
 * count. Each timeline test builds a fresh timeline and checks its state after a known number of
 * advance() calls.
 */
#include "ui/gif_timeline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/gif_file.h"

namespace ZELK::UI {
namespace {

// These are the four table entries makeGif writes, in index order 0 to 3. Frame indices therefore
// map to these constants in the expected pictures.
constexpr std::uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF;

struct TestFrame {
    std::uint16_t left = 0, top = 0, width = 1, height = 1;
    std::vector<std::uint8_t> indices{0};
    // nullopt writes no graphic control extension at all, so disposal and transparent are then not
    // written either.
    std::optional<std::uint16_t> delay = 10;
    // Shifted into bits 2 to 4 of the extension's packed byte, so values up to 7 fit.
    std::uint8_t disposal = 1;
    std::optional<std::uint8_t> transparent;
};

// Writes a GIF89a whose images use a four-colour table (red, green, blue,
// white) and LZW streams of literal codes only, a clear code before every
// two, so the code size stays three bits.
std::string makeGif(std::uint16_t width, std::uint16_t height, const std::vector<TestFrame>& frames,
                    bool globalTable = true, std::optional<std::uint16_t> loops = std::nullopt,
                    std::uint8_t aspect = 0, std::uint8_t backgroundIndex = 2) {
    // The header is followed by the logical screen descriptor: width and height, then a packed
    // byte, the background index and the aspect byte.
    std::string out = "GIF89a";
    // Little-endian 16-bit word, as GIF stores every size and delay.
    auto word = [&](unsigned v) { out += char(v & 0xFF), out += char(v >> 8); };
    auto table = [&] { out += std::string("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\xFF\xFF\xFF", 12); };
    word(width), word(height);
    // 0x81 sets the global-table flag with size field 1, giving 2^(1+1) = 4 entries. The default
    // background index 2 is blue, which the background tests expect.
    out += char(globalTable ? 0x81 : 0x00), out += char(backgroundIndex), out += char(aspect);
    if (globalTable) table();
    // Application extension with an 11-byte identifier, then a 3-byte sub-block holding 1 and the
    // loop count, then a terminator.
    if (loops) {
        out += "\x21\xFF\x0B" "NETSCAPE2.0" "\x03\x01";
        word(*loops);
        out += '\0';
    }
    for (const TestFrame& f : frames) {
        if (f.delay) {
            // Graphic control extension with a 4-byte body: packed byte, delay word, transparent
            // index.
            out += "\x21\xF9\x04";
            // Bit 0 flags that the transparent index is used.
            out += char((f.disposal << 2) | (f.transparent ? 1 : 0));
            word(*f.delay);
            out += char(f.transparent.value_or(0)), out += '\0';
        }
        out += '\x2C';
        word(f.left), word(f.top), word(f.width), word(f.height);
        // Without a global table, each image carries its own copy of the same four colours, so
        // colour indices mean the same thing in both layouts.
        out += char(globalTable ? 0x00 : 0x81);
        if (!globalTable) table();
        // Minimum code size 2 makes the clear code 4 and the end code 5, with codes starting at
        // three bits.
        out += '\x02';
        std::vector<int> codes;
        for (std::size_t i = 0; i < f.indices.size(); ++i) {
            // For indices {0, 1}, this produces the codes 4, 0, 1 and then the end code 5.
            if (i % 2 == 0) codes.push_back(4);
            codes.push_back(f.indices[i]);
        }
        codes.push_back(5);
        std::string data;
        unsigned bits = 0, count = 0;
        for (int code : codes) {
            // Codes are packed least significant bit first. For 4, 0, 1, 5: after three codes bits
            // = 4 + 0 + 64 = 68 and count = 9, so 0x44 is emitted and one bit remains; then 5 is
            // shifted by 1 to give 10.
            bits |= unsigned(code) << count, count += 3;
            while (count >= 8) data += char(bits & 0xFF), bits >>= 8, count -= 8;
        }
        // Flushes the last partial byte: 0x0A in the example above.
        if (count) data += char(bits & 0xFF);
        // Image data goes into sub-blocks of at most 255 bytes, each prefixed by its length.
        for (std::size_t at = 0; at < data.size(); at += 255) {
            const std::string part = data.substr(at, 255);
            out += char(part.size()), out += part;
        }
        out += '\0';
    }
    out += '\x3B';
    return out;
}

// Parses the bytes and hands the file to a timeline; a FormatError from parsing propagates to the
// caller.
GifTimeline timelineOf(const std::string& bytes) { return GifTimeline(Gif::parse(bytes)); }

TEST(GifLzw, DecodesAStreamWithGrowingCodesAndRepeatedRuns) {
    // A 10 x 10 picture of three colours as a common encoder writes it.
    const std::string data("\x8C\x2D\x99\x87\x2A\x1C\xDC\x33\xA0\x02\x75\xEC\x95\xFA\xA8\xDE\x60\x8C\x04\x91\x4C\x01",
                           22);
    const std::vector<std::string> rows = {"1111122222", "1111122222", "1111122222", "1110000222", "1110000222",
                                           "2220000111", "2220000111", "2222211111", "2222211111", "2222211111"};
    std::string expected;
    for (const std::string& row : rows) expected += row;
    std::string decoded;
    // The minimum code size is 2 and 100 pixels are expected. Each index is turned into a digit so
    // the result compares against the row strings.
    for (std::uint8_t index : Gif::decodeLzw(data, 2, 100)) decoded += char('0' + index);
    EXPECT_EQ(decoded, expected);
}

TEST(GifLzw, RejectsCorruptInput) {
    // After a clear code, code 7 names no entry yet.
    EXPECT_THROW(Gif::decodeLzw(std::string("\x3C", 1), 2, 4), Gif::FormatError);
    // Empty data holds not even an end code.
    EXPECT_THROW(Gif::decodeLzw("", 1, 4), Gif::FormatError);
    // The header is cut off after one byte of the screen descriptor.
    EXPECT_THROW(Gif::parse("GIF89a\x01"), Gif::FormatError);
    // Well-formed apart from its signature.
    EXPECT_THROW(Gif::parse("PNG89a\x01\x00\x01\x00\x00\x00\x00\x3B"), Gif::FormatError);
}

// Delays are stored in hundredths of a second. Missing or below 10 gives 90 ms; otherwise the
// value is multiplied by 10, so 150 gives 1500. Two frames keep the timeline animating.
TEST(GifTimeline, DelaysHaveA90MillisecondFloor) {
    const struct {
        std::optional<std::uint16_t> stored;
        int milliseconds;
    } cases[] = {{std::nullopt, 90}, {0, 90}, {2, 90}, {8, 90}, {9, 90}, {10, 100}, {150, 1500}};
    for (const auto& c : cases) {
        TestFrame frame;
        frame.delay = c.stored;
        GifTimeline timeline = timelineOf(makeGif(1, 1, {frame, frame}));
        EXPECT_EQ(timeline.advance().delay.count(), c.milliseconds) << c.stored.value_or(-1);
    }
}

// With loops 2 and 2 frames there are 3 passes, so 6 frames are shown and all but the last
// schedule another step: 5. With loops 1 and 3 frames there are 2 passes of 3: also 5. No
// extension or 0 never stops, and one frame never schedules.
TEST(GifTimeline, LoopCountNPlaysNPlusOnePassesThenRestsOnTheLastFrame) {
    const struct {
        std::optional<std::uint16_t> loops;
        std::size_t frames;
        int scheduledSteps;  // steps that still ask for a next one; -1: never stops
    } cases[] = {
        {2, 2, 5}, {1, 3, 5}, {std::nullopt, 2, -1}, {0, 2, -1}, {5, 1, 0}, {std::nullopt, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "loops " << c.loops.value_or(-1) << ", frames " << c.frames);
        std::vector<TestFrame> frames(c.frames);
        // Giving frame i colour index i makes the final picture show which frame the timeline
        // rests on.
        for (std::size_t i = 0; i < c.frames; ++i) frames[i].indices = {std::uint8_t(i % 4)};
        GifTimeline timeline = timelineOf(makeGif(1, 1, frames, true, c.loops));
        int scheduled = 0;
        while (scheduled < 50 && timeline.advance().scheduleNext) ++scheduled;
        EXPECT_EQ(scheduled, c.scheduledSteps < 0 ? 50 : c.scheduledSteps);
        if (c.scheduledSteps >= 0) {
            EXPECT_EQ(timeline.picture()[0], std::vector<std::uint32_t>({kRed, kGreen, kBlue})[c.frames - 1]);
        }
    }
}

// The over frame's disposal is applied when the third frame comes. Methods 0 and 1 keep the white
// pixel, 2 restores the background (index 2, blue), and 3 restores the picture before it (red).
TEST(GifTimeline, DisposalRestoresBackgroundOrPreviousPicture) {
    // A 2 x 1 screen: first red and green, then a white pixel over the left
    // one disposed of by the given method, then a frame on the right pixel.
    const struct {
        std::uint8_t disposal;
        std::uint32_t leftAfter;
    } cases[] = {{1, kWhite}, {0, kWhite}, {2, kBlue}, {3, kRed}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.disposal));
        TestFrame full;
        full.width = 2, full.indices = {0, 1};
        TestFrame over;
        over.indices = {3}, over.disposal = c.disposal;
        TestFrame right;
        right.left = 1, right.indices = {1};
        GifTimeline timeline = timelineOf(makeGif(2, 1, {full, over, right}));
        timeline.advance();
        timeline.advance();
        EXPECT_EQ(timeline.picture(), (std::vector<std::uint32_t>{kWhite, kGreen}));
        timeline.advance();
        EXPECT_EQ(timeline.picture(), (std::vector<std::uint32_t>{c.leftAfter, kGreen}));
    }
    // Disposal 4 is accepted by parse. The FormatError only appears on the advance that must apply
    // it.
    TestFrame undefined;
    undefined.disposal = 4;
    GifTimeline timeline = timelineOf(makeGif(1, 1, {undefined, TestFrame{}}));
    timeline.advance();
    EXPECT_THROW(timeline.advance(), Gif::FormatError);
}

// Index 3 is transparent in the holed frame, so its left pixel shows what lies below. On the first
// pass that is the background: blue with the global table, 0 when there is no global table.
TEST(GifTimeline, EachLoopStartsFromTheBackgroundAndTransparentPixelsShowWhatIsBelow) {
    TestFrame full;
    full.width = 2, full.indices = {0, 0};
    TestFrame holed;
    holed.width = 2, holed.indices = {3, 1}, holed.transparent = 3;
    const struct {
        bool globalTable;
        std::uint32_t background;
    } cases[] = {{true, kBlue}, {false, 0}};
    for (const auto& c : cases) {
        GifTimeline timeline = timelineOf(makeGif(2, 1, {holed, full, holed}, c.globalTable));
        timeline.advance();
        EXPECT_EQ(timeline.picture(), (std::vector<std::uint32_t>{c.background, kGreen}));
        timeline.advance();
        // The third frame's transparent left pixel keeps the red from the full frame.
        timeline.advance();
        EXPECT_EQ(timeline.picture(), (std::vector<std::uint32_t>{kRed, kGreen}));
        timeline.advance();  // the second loop clears first
        EXPECT_EQ(timeline.picture(), (std::vector<std::uint32_t>{c.background, kGreen}));
        EXPECT_EQ(timeline.loopNumber(), 2u);
    }
}

// Following the GIF rule, the ratio is (aspect + 15) / 64, and 0 means none. 49 gives 1, so the
// size is unchanged. 113 gives 2, halving the height to 15. 17 gives 0.5, halving the width to 20.
// 255 gives 4.21875, and 30 / 4.21875 is about 7.1, shown as 7.
TEST(GifTimeline, PixelAspectRatioCorrectsTheDisplaySize) {
    const struct {
        std::uint8_t aspect;
        unsigned width, height;
    } cases[] = {{0, 40, 30}, {49, 40, 30}, {113, 40, 15}, {17, 20, 30}, {255, 40, 7}};
    for (const auto& c : cases) {
        GifTimeline timeline = timelineOf(makeGif(40, 30, {TestFrame{}}, true, std::nullopt, c.aspect));
        EXPECT_EQ(timeline.displayWidth(), c.width) << int(c.aspect);
        EXPECT_EQ(timeline.displayHeight(), c.height) << int(c.aspect);
    }
}

TEST(GifFile, ReadsInterlacedRowsBackInOrder) {
    TestFrame tall;
    tall.height = 5, tall.indices = {0, 1, 2, 3, 0};
    std::string gif = makeGif(1, 5, {tall});
    // Mark the image interlaced: its packed byte follows the descriptor's four words.
    const std::size_t descriptor = gif.find('\x2C', 6 + 7 + 12);
    // One separator byte plus four words puts the packed byte at offset 9; 0x40 is its interlace
    // flag.
    gif[descriptor + 9] = char(gif[descriptor + 9] | 0x40);
    const Gif::File file = Gif::parse(gif);
    // Stored rows 0, 4, 2, 1, 3 in passes of 8, 8 (from 4), 4 (from 2) and 2 (from 1).
    EXPECT_EQ(file.frames.at(0).indices, (std::vector<std::uint8_t>{0, 3, 2, 0, 1}));
}

}  // namespace
}  // namespace ZELK::UI
