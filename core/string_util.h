#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace ZELK::Core {

// Any value other than 0 acts as Insensitive.
enum StringSensitive : int { Sensitive = 0, Insensitive = 1 };

// Stateless text functions over the bytes of std::string (no character
// decoding). Hex output of StrToHexStr/byteToHexStr is upper case; random
// data and generateUUID write lower case. Base64 is the RFC 4648 standard
// alphabet with "=" padding and no line breaks. Every function may run on
// any thread at the same time.
class StringUtil {
public:
    // Any value other than 0 acts as Lower.
    enum LetterCase : int { Upper = 0, Lower = 1 };

    // No data: assignment has no effect (the UI framework library exports
    // both operators).
    StringUtil() = default;
    StringUtil(const StringUtil&) = default;
    StringUtil& operator=(StringUtil&& other) noexcept;
    StringUtil& operator=(const StringUtil& other);

    static std::string StrToHexStr(const std::string& bytes);
    static std::string byteToHexStr(const std::vector<unsigned char>& bytes);
    // Two characters per byte, each piece read by strtol in base 16; a final
    // odd character is one digit; a piece without a hex number gives 0.
    static std::string hexStrToStr(const std::string& hex);
    static std::vector<unsigned char> hexStrToByte(const std::string& hex);

    static std::string base64Encode(const std::string& bytes);
    static std::string base64Encode(const std::vector<unsigned char>& bytes);
    // Decoding stops at the first character outside the alphabet ("="
    // included); leftover bits are dropped. Never fails.
    static std::string base64DecodeString(const std::string& text);
    static std::vector<unsigned char> base64DecodeVector(const std::string& text);

    // `count` random bytes as 2 * count lower-case hex digits.
    static std::string getRandomData(unsigned long long count);
    // Groups of 16, 8, 8, 8 and 24 random lower-case hex digits joined by
    // "-" (68 characters); not an RFC 4122 UUID.
    static std::string generateUUID();

    // Only ASCII letters change.
    static void changeLetterCase(std::string& text, LetterCase letterCase);
    static bool isEmptyString(const std::string& text);
    // Insensitive folds ASCII letters only.
    static bool isEqual(const std::string& a, const std::string& b, StringSensitive sensitive);
    static bool isEqual(std::string_view a, std::string_view b, StringSensitive sensitive);
    static bool isEqualCaseInSensitive(const std::string& a, const std::string& b);
    static bool isEqualCaseInSensitive(std::string_view a, std::string_view b);
    static std::string longlongToString(long long value);
    static void removeCharacter(std::string& text, const char& character);
    // Inserted text is never searched again. An empty pattern returns
    // `text` unchanged.
    static std::string replaceAll(const std::string& text, const std::string& pattern,
                                  const std::string& replacement);
    // Empty text or no delimiter: one element, a copy of the text. A
    // trailing delimiter yields no empty last element.
    static std::vector<std::string> splitString(const std::string& text, char delimiter);
};

// RFC 4122 version-4 UUIDs. Thread-safe: each call seeds its own engine.
namespace UUID {

using Bytes = std::array<unsigned char, 16>;

// A uniformly random integer below 2^bits (bits clamped to 0..64).
unsigned long long generateRandomNumber(int bits);
// 16 random bytes with the version (4) and variant (10) bits set.
Bytes generateRandomBytes();
// 32 upper-case hex digits, no separators.
std::string toHexString(const Bytes& bytes);

}  // namespace UUID

}  // namespace ZELK::Core
