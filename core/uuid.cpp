/*
 * Produces random version 4 UUID bytes and their hex text. Each number comes from a freshly seeded
 * 64-bit Mersenne Twister whose seed mixes one random_device draw with the steady-clock time in
 * nanoseconds.
 */
#include "core/string_util.h"

#include <chrono>
#include <cstdint>
#include <limits>
#include <random>

namespace ZELK::Core::UUID {

unsigned long long generateRandomNumber(int bits) {
    // Zero or negative widths give 0 without touching the random device.
    if (bits <= 0) return 0;
    std::random_device device;
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    std::seed_seq seed{static_cast<std::uint32_t>(device()),
                       static_cast<std::uint32_t>(static_cast<std::uint64_t>(nanoseconds.count()))};
    std::mt19937_64 engine(seed);
    const unsigned long long max =
        bits >= 64 ? std::numeric_limits<unsigned long long>::max() : (1ULL << bits) - 1;
    return std::uniform_int_distribution<unsigned long long>(0, max)(engine);
}

Bytes generateRandomBytes() {
    Bytes bytes{};
    const unsigned long long first = generateRandomNumber(64);
    const unsigned long long second = generateRandomNumber(64);
    for (int i = 0; i < 8; ++i) {
        // Lowest byte first: byte i holds bits 8i to 8i+7 of first, and bytes 8 to 15 take second
        // the same way.
        bytes[i] = static_cast<unsigned char>(first >> (8 * i));
        bytes[8 + i] = static_cast<unsigned char>(second >> (8 * i));
    }
    // These two masks fix 6 bits, so 122 of the 128 bits stay random.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // variant 10
    return bytes;
}

std::string toHexString(const Bytes& bytes) {
    return StringUtil::byteToHexStr(std::vector<unsigned char>(bytes.begin(), bytes.end()));
}

}  // namespace ZELK::Core::UUID
