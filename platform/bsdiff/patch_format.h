#pragma once

// Layout of a "BSDIFF40" patch: magic, three offset numbers (compressed
// control length, compressed diff length, new size), then the streams.
// Offset numbers are 8 bytes of sign-magnitude, least significant byte first,
// with the sign in bit 7 of the last byte.

#include <cstdint>
#include <cstring>

namespace ZELK::Platform::BsdiffFormat {

inline constexpr char kMagic[8] = {'B', 'S', 'D', 'I', 'F', 'F', '4', '0'};
inline constexpr int kHeaderSize = 32;
inline constexpr int kOffsetSize = 8;
inline constexpr int kTripleSize = 3 * kOffsetSize;

// A negative zero reads as 0; the magnitude is at most 2^63 - 1, so every
// encoding decodes without overflow.
inline std::int64_t decodeOffset(const std::uint8_t* bytes) {
    std::uint64_t magnitude = bytes[7] & 0x7Fu;
    for (int i = 6; i >= 0; --i) {
        magnitude = (magnitude << 8) | bytes[i];
    }
    const auto value = static_cast<std::int64_t>(magnitude);
    return (bytes[7] & 0x80u) != 0 ? -value : value;
}

// INT64_MIN has no sign-magnitude form; callers never produce it.
inline void encodeOffset(std::int64_t value, std::uint8_t* bytes) {
    std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value)
                                        : static_cast<std::uint64_t>(value);
    for (int i = 0; i < 8; ++i) {
        bytes[i] = static_cast<std::uint8_t>(magnitude & 0xFFu);
        magnitude >>= 8;
    }
    bytes[7] &= 0x7Fu;
    if (value < 0) {
        bytes[7] |= 0x80u;
    }
}

inline bool hasMagic(const std::uint8_t* header) {
    return std::memcmp(header, kMagic, sizeof kMagic) == 0;
}

}  // namespace ZELK::Platform::BsdiffFormat
