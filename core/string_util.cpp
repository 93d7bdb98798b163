/*
 * Implements StringUtil's static byte-string helpers: hex and Base64 conversion, random hex text,
 * case changes, comparison, replacement and splitting. No state is kept between calls, apart from
 * the Base64 decode table, which is built once on first use. Base64 encoding and decoding both
 * stream bits through a 32-bit accumulator with a running count of pending bits.
 */
#include "core/string_util.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>

namespace ZELK::Core {
namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";
constexpr char kLowerHex[] = "0123456789abcdef";
constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string encodeBase64(const unsigned char* data, std::size_t size) {
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    std::uint32_t accumulator = 0;
    // bits is the shift at which the next whole six-bit digit sits; -6 means none is ready yet.
    int bits = -6;
    for (std::size_t i = 0; i < size; ++i) {
        accumulator = (accumulator << 8) + data[i];
        bits += 8;
        // Example: byte 'M' (0x4D) raises bits to 2, emits digit 19 ('T') and leaves bits at -4,
        // with the low two bits still pending.
        while (bits >= 0) {
            out.push_back(kBase64Alphabet[(accumulator >> bits) & 0x3F]);
            bits -= 6;
        }
    }
    // Pads the pending bits with zeros to a full digit: for 'M' the last bits 01 become 010000
    // ('Q'), and padding then gives "TQ==".
    if (bits > -6) out.push_back(kBase64Alphabet[((accumulator << 8) >> (bits + 8)) & 0x3F]);
    while (out.size() % 4 != 0) out.push_back('=');
    return out;
}

const std::array<int, 256>& base64Table() {
    static const std::array<int, 256> table = [] {
        std::array<int, 256> t{};
        t.fill(-1);
        // Every other byte, '=' included, keeps -1, which makes decoding stop there.
        for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kBase64Alphabet[i])] = i;
        return t;
    }();
    return table;
}

unsigned char lowerByte(char c) {
    return static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c)));
}

bool equalBytes(std::string_view a, std::string_view b, StringSensitive sensitive) {
    if (a.size() != b.size()) return false;
    if (sensitive == Sensitive) return a == b;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lowerByte(a[i]) != lowerByte(b[i])) return false;
    }
    return true;
}

}  // namespace

std::string StringUtil::byteToHexStr(const std::vector<unsigned char>& bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        out.push_back(kUpperHex[b >> 4]);
        out.push_back(kUpperHex[b & 0x0F]);
    }
    return out;
}

std::string StringUtil::StrToHexStr(const std::string& bytes) {
    return byteToHexStr(std::vector<unsigned char>(bytes.begin(), bytes.end()));
}

std::string StringUtil::hexStrToStr(const std::string& hex) {
    std::string out;
    out.reserve((hex.size() + 1) / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        // substr clips the last piece of an odd-length input to one character; strtol reads as
        // many hex digits as it can, so "4G" gives 4 and "zz" gives 0.
        const std::string piece = hex.substr(i, 2);
        out.push_back(static_cast<char>(std::strtol(piece.c_str(), nullptr, 16) & 0xFF));
    }
    return out;
}

std::vector<unsigned char> StringUtil::hexStrToByte(const std::string& hex) {
    const std::string bytes = hexStrToStr(hex);
    return {bytes.begin(), bytes.end()};
}

std::string StringUtil::base64Encode(const std::string& bytes) {
    return encodeBase64(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string StringUtil::base64Encode(const std::vector<unsigned char>& bytes) {
    return encodeBase64(bytes.data(), bytes.size());
}

std::string StringUtil::base64DecodeString(const std::string& text) {
    const auto& table = base64Table();
    std::string out;
    out.reserve(text.size() / 4 * 3 + 2);
    std::uint32_t accumulator = 0;
    // Starting at -8 means a byte is emitted once 8 bits are pending; for "TQ==" the Q brings bits
    // to 4 and emits 1232 >> 4 = 77 ('M'), and '=' then stops the loop.
    int bits = -8;
    for (char c : text) {
        const int value = table[static_cast<unsigned char>(c)];
        if (value == -1) break;
        accumulator = (accumulator << 6) + static_cast<std::uint32_t>(value);
        bits += 6;
        if (bits >= 0) {
            out.push_back(static_cast<char>((accumulator >> bits) & 0xFF));
            bits -= 8;
        }
    }
    return out;
}

std::vector<unsigned char> StringUtil::base64DecodeVector(const std::string& text) {
    const std::string bytes = base64DecodeString(text);
    return {bytes.begin(), bytes.end()};
}

std::string StringUtil::getRandomData(unsigned long long count) {
    std::string out;
    out.reserve(count * 2);
    std::random_device device;
    for (unsigned long long i = 0; i < count; ++i) {
        // A fresh engine is seeded from random_device for each byte; only its first output is
        // used, and the top eight bits of that 32-bit value form the byte.
        std::mt19937 engine(device());
        const unsigned value = static_cast<unsigned>(engine() >> 24);  // top eight bits
        out.push_back(kLowerHex[value >> 4]);
        out.push_back(kLowerHex[value & 0x0F]);
    }
    return out;
}

std::string StringUtil::generateUUID() {
    // 8, 4, 4, 4 and 12 bytes give 16, 8, 8, 8 and 24 digits; with four dashes that is 68
    // characters.
    return getRandomData(8) + "-" + getRandomData(4) + "-" + getRandomData(4) + "-" + getRandomData(4) + "-" +
           getRandomData(12);
}

void StringUtil::changeLetterCase(std::string& text, LetterCase letterCase) {
    for (char& c : text) {
        const unsigned char b = static_cast<unsigned char>(c);
        // Casting to unsigned char first keeps negative chars in range for toupper and tolower.
        c = static_cast<char>(letterCase == Upper ? std::toupper(b) : std::tolower(b));
    }
}

bool StringUtil::isEmptyString(const std::string& text) { return text.empty(); }

bool StringUtil::isEqual(const std::string& a, const std::string& b, StringSensitive sensitive) {
    return equalBytes(a, b, sensitive);
}

bool StringUtil::isEqual(std::string_view a, std::string_view b, StringSensitive sensitive) {
    return equalBytes(a, b, sensitive);
}

bool StringUtil::isEqualCaseInSensitive(const std::string& a, const std::string& b) {
    return equalBytes(a, b, Insensitive);
}

bool StringUtil::isEqualCaseInSensitive(std::string_view a, std::string_view b) {
    return equalBytes(a, b, Insensitive);
}

std::string StringUtil::longlongToString(long long value) {
    char buffer[32];
    // 32 bytes hold the 20 characters of LLONG_MIN plus the terminator.
    std::snprintf(buffer, sizeof buffer, "%lld", value);
    return buffer;
}

void StringUtil::removeCharacter(std::string& text, const char& character) {
    text.erase(std::remove(text.begin(), text.end(), character), text.end());
}

std::string StringUtil::replaceAll(const std::string& text, const std::string& pattern,
                                   const std::string& replacement) {
    std::string out = text;
    if (pattern.empty()) return out;  // an empty pattern matches everywhere and would never end
    std::size_t position = 0;
    while ((position = out.find(pattern, position)) != std::string::npos) {
        out.replace(position, pattern.size(), replacement);
        // Skipping past the inserted text keeps it from being searched again: replacing "a" with
        // "aa" in "aa" gives "aaaa" and ends.
        position += replacement.size();
    }
    return out;
}

std::vector<std::string> StringUtil::splitString(const std::string& text, char delimiter) {
    // The early return keeps empty text as one empty element, where getline would produce none.
    if (text.empty() || text.find(delimiter) == std::string::npos) return {text};
    std::vector<std::string> pieces;
    std::istringstream stream(text);
    std::string piece;
    while (std::getline(stream, piece, delimiter)) pieces.push_back(piece);
    return pieces;
}

}  // namespace ZELK::Core

namespace ZELK::Core {

// StringUtil has no members, so both assignments only return *this.
StringUtil& StringUtil::operator=(StringUtil&& other) noexcept {
    (void)other;
    return *this;
}

StringUtil& StringUtil::operator=(const StringUtil& other) {
    (void)other;
    return *this;
}

}  // namespace ZELK::Core
