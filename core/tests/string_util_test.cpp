/*
 * Pins down the observable behaviour of the StringUtil and UUID helpers through table-driven gtest
 * cases: hex and base64 encoding and decoding, ASCII case changes and comparisons, in-place edits,
 * splitting, integer formatting and random output. Each table pairs an input with its exact
 * expected output, so a change in edge-case handling (odd-length hex, a trailing separator, a
 * non-alphabet base64 character) shows up as a named failing case. Tests of random output check
 * only length, character set and that repeated draws differ.
 */
#include "core/string_util.h"

#include <climits>
#include <regex>
#include <set>

#include <gtest/gtest.h>

namespace ZELK::Core {
namespace {

// Copies the iterator range rather than reading a C string, so embedded NUL bytes survive. This
// lets the byte-vector overloads be checked against the same expected text as the string
// overloads.
std::vector<unsigned char> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

TEST(StringUtilHexTest, EncodesUpperCaseHighNibbleFirst) {
    // Each byte yields exactly two upper-case digits, high nibble first, so 0x0F becomes "0F"
    // rather than "F". Empty input gives an empty string.
    EXPECT_EQ(StringUtil::byteToHexStr({0x00, 0xAB, 0x0F}), "00AB0F");
    EXPECT_EQ(StringUtil::byteToHexStr({}), "");
    EXPECT_EQ(StringUtil::StrToHexStr(std::string("\x7f\x80\xff", 3)), "7F80FF");
    // The explicit length of 2 keeps the leading NUL, which must encode as "00" rather than end
    // the input.
    EXPECT_EQ(StringUtil::StrToHexStr(std::string("\0a", 2)), "0061");
}

TEST(StringUtilHexTest, DecodesTwoCharactersAtATime) {
    struct Case {
        std::string hex;
        std::string bytes;
    };
    // Input is read in pairs from the left, and each pair counts only its leading hex digits. So
    // "ABC" gives 0xAB and then the lone "C" as 0x0C, "1z" gives 0x01, and "zz" gives a single
    // zero byte. Both letter cases are accepted.
    const Case cases[] = {
        {"4a6B", "\x4a\x6b"},
        {"ABC", std::string("\xab\x0c", 2)},
        {"zz", std::string(1, '\0')},
        {"1z", "\x01"},
        {"", ""},
        {"00ff", std::string("\x00\xff", 2)},
        {"f", "\x0f"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StringUtil::hexStrToStr(c.hex), c.bytes) << c.hex;
        // Checking the string and byte-vector decoders on every row keeps the two from drifting
        // apart.
        EXPECT_EQ(StringUtil::hexStrToByte(c.hex), bytesOf(c.bytes)) << c.hex;
    }
}

TEST(StringUtilHexTest, RoundTripsEveryByteValue) {
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    // All 256 values, including NUL and bytes above 0x7F, must survive encoding followed by
    // decoding unchanged.
    EXPECT_EQ(StringUtil::hexStrToStr(StringUtil::StrToHexStr(all)), all);
}

TEST(StringUtilBase64Test, EncodesRfc4648Vectors) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},
        {"foo", "Zm9v"},   {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"}, {std::string("\xff\xfe\xfd", 3), "//79"},
    };
    // Each row goes through four calls, so string and vector encoding agree and both decoders
    // invert them. Lengths 0 to 6 cover both padding widths. The three high bytes split into the
    // six-bit values 63, 63, 59 and 61, so "//79" exercises the '/' symbol.
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(StringUtil::base64Encode(plain), encoded) << plain;
        EXPECT_EQ(StringUtil::base64Encode(bytesOf(plain)), encoded) << plain;
        EXPECT_EQ(StringUtil::base64DecodeString(encoded), plain) << encoded;
        EXPECT_EQ(StringUtil::base64DecodeVector(encoded), bytesOf(plain)) << encoded;
    }
}

TEST(StringUtilBase64Test, LongInputHasNoLineBreaks) {
    const std::string encoded = StringUtil::base64Encode(std::string(1000, 'x'));
    EXPECT_EQ(encoded.find('\n'), std::string::npos);
    // 1000 bytes make 333 full three-byte groups plus one leftover byte, padded to a group of its
    // own: 334 × 4 = 1336 characters, with no line breaks inserted.
    EXPECT_EQ(encoded.size(), 1336u);
    EXPECT_EQ(StringUtil::base64DecodeString(encoded), std::string(1000, 'x'));
}

TEST(StringUtilBase64Test, DecodingStopsAtFirstNonAlphabetCharacter) {
    // Everything after the stopping character is discarded, even valid groups, so "Zm9v\nZm9v"
    // yields a single "foo". A leading '=' or space stops decoding at once and gives an empty
    // result.
    const std::pair<std::string, std::string> cases[] = {
        {"Zm9v\nZm9v", "foo"},  // a line break ends the input
        {"Z", ""},              // leftover bits are dropped
        {"Zm9v-Zm9v", "foo"},   // URL-safe characters are not in the alphabet
        {"Zm9v_", "foo"},
        {"=Zm9v", ""},
        {" Zm9v", ""},
    };
    for (const auto& [encoded, plain] : cases) EXPECT_EQ(StringUtil::base64DecodeString(encoded), plain) << encoded;
}

TEST(StringUtilCaseTest, ChangesOnlyAsciiLetters) {
    struct Case {
        std::string in;
        StringUtil::LetterCase letterCase;
        std::string out;
    };
    const Case cases[] = {
        {"MiXeD 123-_", StringUtil::Lower, "mixed 123-_"},
        {"MiXeD 123-_", StringUtil::Upper, "MIXED 123-_"},
        {"\xc3\x84rger", StringUtil::Lower, "\xc3\x84rger"},  // UTF-8 bytes stay, high bytes must not crash
        {"\xc3\xa4RGER", StringUtil::Upper, "\xc3\xa4RGER"},
        {"ABC", static_cast<StringUtil::LetterCase>(7), "abc"},  // any other value acts as Lower
        {"", StringUtil::Upper, ""},
    };
    // Each case is taken by value because changeLetterCase edits its argument in place and the
    // table is const.
    for (Case c : cases) {
        StringUtil::changeLetterCase(c.in, c.letterCase);
        EXPECT_EQ(c.in, c.out);
    }
}

TEST(StringUtilEqualTest, ExactOrFoldingAsciiLetters) {
    struct Case {
        std::string a, b;
        StringSensitive sensitive;
        bool equal;
    };
    // Only the ASCII letters fold. Two-byte sequences that differ in their second byte therefore
    // stay unequal, while a high byte after a folded letter still matches itself. Differing
    // lengths are never equal, even when one string is a prefix of the other.
    const Case cases[] = {
        {"Abc", "aBC", Insensitive, true},
        {"Abc", "aBC", Sensitive, false},
        {"abc", "abc", Sensitive, true},
        {"abc", "abcd", Insensitive, false},
        {"", "", Sensitive, true},
        {"", "", Insensitive, true},
        {"\xc3\x84", "\xc3\xa4", Insensitive, false},  // only ASCII folds
        {"a\xff", "A\xff", Insensitive, true},
        {"Abc", "aBC", static_cast<StringSensitive>(5), true},  // any other value acts as Insensitive
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StringUtil::isEqual(c.a, c.b, c.sensitive), c.equal) << c.a << " / " << c.b;
        EXPECT_EQ(StringUtil::isEqual(std::string_view(c.a), std::string_view(c.b), c.sensitive), c.equal);
        // The dedicated case-insensitive helpers run only on rows whose expected result assumes
        // folding.
        if (c.sensitive != Sensitive) {
            EXPECT_EQ(StringUtil::isEqualCaseInSensitive(c.a, c.b), c.equal);
            EXPECT_EQ(StringUtil::isEqualCaseInSensitive(std::string_view(c.a), std::string_view(c.b)), c.equal);
        }
    }
    EXPECT_TRUE(StringUtil::isEmptyString(""));
    // A single NUL still has length 1, so emptiness goes by size, not by the first character.
    EXPECT_FALSE(StringUtil::isEmptyString(std::string(1, '\0')));
}

TEST(StringUtilEditTest, ReplaceAll) {
    struct Case {
        std::string text, pattern, replacement, result;
    };
    // Matches are taken left to right without overlap, so "aaaa" with "aa" gives "bb". Replacing
    // "xy" with "xyxy" doubles the text instead of looping forever, and an empty replacement
    // deletes every match.
    const Case cases[] = {
        {"aaa", "a", "aa", "aaaaaa"},       // inserted text is not searched again
        {"abcabc", "bc", "", "aa"},
        {"abc", "x", "y", "abc"},
        {"abc", "", "y", "abc"},            // an empty pattern leaves the text alone
        {"", "", "", ""},
        {"xyxy", "xy", "xyxy", "xyxyxyxy"},
        {"aaaa", "aa", "b", "bb"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StringUtil::replaceAll(c.text, c.pattern, c.replacement), c.result)
            << c.text << " / " << c.pattern << " / " << c.replacement;
    }
}

TEST(StringUtilEditTest, RemoveCharacter) {
    // Every occurrence is removed in place. The last row builds a three-byte string so that NUL
    // itself can be removed.
    const std::tuple<std::string, char, std::string> cases[] = {
        {"a-b-c", '-', "abc"}, {"---", '-', ""}, {"abc", '-', "abc"}, {std::string("a\0b", 3), '\0', "ab"}};
    for (auto [text, character, result] : cases) {
        StringUtil::removeCharacter(text, character);
        EXPECT_EQ(text, result);
    }
}

TEST(StringUtilEditTest, SplitString) {
    using Pieces = std::vector<std::string>;
    // Each separator ends a piece, and empty pieces are kept. A final trailing separator adds no
    // empty piece, so "a,b," gives two pieces, "," one empty piece and ",," two. Empty input still
    // yields one empty piece.
    const std::pair<std::string, Pieces> cases[] = {
        {"", {""}},
        {"abc", {"abc"}},
        {"a,,b", {"a", "", "b"}},
        {"a,b,", {"a", "b"}},
        {",a", {"", "a"}},
        {",", {""}},
        {"a,b,c", {"a", "b", "c"}},
        {",,", {"", ""}},
    };
    for (const auto& [text, pieces] : cases) EXPECT_EQ(StringUtil::splitString(text, ','), pieces) << text;
}

TEST(StringUtilNumberTest, LongLongToString) {
    // LLONG_MIN has no positive counterpart in long long, so this case catches formatting that
    // flips the sign before producing digits.
    EXPECT_EQ(StringUtil::longlongToString(LLONG_MIN), "-9223372036854775808");
    EXPECT_EQ(StringUtil::longlongToString(LLONG_MAX), "9223372036854775807");
    EXPECT_EQ(StringUtil::longlongToString(0), "0");
    EXPECT_EQ(StringUtil::longlongToString(-42), "-42");
}

TEST(StringUtilRandomTest, RandomDataIsLowerHexOfRequestedLength) {
    EXPECT_EQ(StringUtil::getRandomData(0), "");
    const std::regex lowerHex("[0-9a-f]*");
    for (unsigned long long count : {1ULL, 3ULL, 64ULL}) {
        const std::string data = StringUtil::getRandomData(count);
        // The argument counts bytes, and each byte becomes two lower-case hex digits, so 3 gives
        // six characters.
        EXPECT_EQ(data.size(), 2 * count);
        EXPECT_TRUE(std::regex_match(data, lowerHex)) << data;
    }
    // 32 random bytes repeating would point at a fixed seed.
    EXPECT_NE(StringUtil::getRandomData(32), StringUtil::getRandomData(32));
}

TEST(StringUtilRandomTest, GeneratedUuidTextShape) {
    const std::regex shape("[0-9a-f]{16}-[0-9a-f]{8}-[0-9a-f]{8}-[0-9a-f]{8}-[0-9a-f]{24}");
    const std::string text = StringUtil::generateUUID();
    // The five groups hold 16 + 8 + 8 + 8 + 24 = 64 digits; with four dashes that makes 68.
    EXPECT_EQ(text.size(), 68u);
    EXPECT_TRUE(std::regex_match(text, shape)) << text;
}

TEST(UuidTest, Version4WithVariantBits) {
    const std::regex shape("[0-9A-F]{32}");
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string hex = UUID::toHexString(UUID::generateRandomBytes());
        ASSERT_TRUE(std::regex_match(hex, shape)) << hex;
        // Index 12 is the first digit of byte 6, whose high nibble must be 4. Index 16 is the
        // first digit of byte 8, whose top two bits must be 10, which leaves only 8, 9, A or B.
        EXPECT_EQ(hex[12], '4') << hex;
        EXPECT_NE(std::string("89AB").find(hex[16]), std::string::npos) << hex;
        seen.insert(hex);
    }
    // The set only grows on new values, so a size of 200 means no two draws repeated.
    EXPECT_EQ(seen.size(), 200u);
}

TEST(UuidTest, ToHexStringKeepsByteOrder) {
    UUID::Bytes bytes{};
    // With i × 17, both nibbles of byte i equal i, so any reordering of bytes or nibbles would be
    // visible in the expected string.
    for (int i = 0; i < 16; ++i) bytes[i] = static_cast<unsigned char>(i * 17);
    EXPECT_EQ(UUID::toHexString(bytes), "00112233445566778899AABBCCDDEEFF");
}

TEST(UuidTest, RandomNumberStaysBelowBound) {
    EXPECT_EQ(UUID::generateRandomNumber(0), 0u);
    for (int bits : {1, 4, 63}) {
        // The bound 1ULL << bits is only defined up to 63 bits, so 64 is checked separately below.
        for (int i = 0; i < 50; ++i) EXPECT_LT(UUID::generateRandomNumber(bits), 1ULL << bits);
    }
    // A full 64-bit draw: over 50 draws some value uses the top bit.
    bool topBitSeen = false;
    // If draws were uniform, missing the top bit in all 50 would happen with probability 2^-50.
    for (int i = 0; i < 50; ++i) topBitSeen |= (UUID::generateRandomNumber(64) >> 63) != 0;
    EXPECT_TRUE(topBitSeen);
}

}  // namespace
}  // namespace ZELK::Core
