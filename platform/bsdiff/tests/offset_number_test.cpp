/*
 * Pins the patch format's eight-byte offset encoding: the magnitude goes least significant byte
 * first, and the top bit of the last byte is the sign. Each case is checked in both directions,
 * encoding the value to its bytes and decoding the bytes back.
 */
#include <gtest/gtest.h>

#include <array>
#include <climits>

#include "platform/bsdiff/patch_format.h"

namespace ZELK::Platform::BsdiffFormat {
namespace {

struct OffsetCase {
    std::int64_t value;
    std::array<std::uint8_t, 8> bytes;
};

TEST(OffsetNumberTest, SignMagnitudeLeastSignificantFirst) {
    // -1 keeps magnitude 1 and only sets 0x80 in the last byte; INT64_MIN has no sign-magnitude
    // form, so -INT64_MAX is the lowest case.
    const OffsetCase cases[] = {
        {0, {0, 0, 0, 0, 0, 0, 0, 0}},
        {1, {1, 0, 0, 0, 0, 0, 0, 0}},
        {-1, {1, 0, 0, 0, 0, 0, 0, 0x80}},
        {258, {2, 1, 0, 0, 0, 0, 0, 0}},
        {-258, {2, 1, 0, 0, 0, 0, 0, 0x80}},
        {0x0123456789ABCDEF, {0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01}},
        {INT64_MAX, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
        {-INT64_MAX, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const auto& c : cases) {
        std::array<std::uint8_t, 8> encoded{};
        encodeOffset(c.value, encoded.data());
        EXPECT_EQ(encoded, c.bytes) << c.value;
        EXPECT_EQ(decodeOffset(c.bytes.data()), c.value) << c.value;
    }
}

TEST(OffsetNumberTest, NegativeZeroReadsAsZero) {
    // encodeOffset writes 0 as all zero bytes, so this form only comes from a hand-made patch.
    const std::uint8_t negativeZero[8] = {0, 0, 0, 0, 0, 0, 0, 0x80};
    EXPECT_EQ(decodeOffset(negativeZero), 0);
}

}  // namespace
}  // namespace ZELK::Platform::BsdiffFormat
