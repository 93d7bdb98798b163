/*
 * Tests the digest, hex and AES helpers of CryptoUtil, plus the record key that comes from
 * settings. Digests are upper-case hex and are checked against fixed known answers and against the
 * openssl command-line tool, run through popen on files in a TempDir. The AES tests use CBC with a
 * fixed zero vector and full-block padding. They cover hex or raw key bytes, key kinds 1 and 2,
 * both directions, round trips, padded lengths and which bad inputs throw. The record-key tests
 * spawn the test binary again, because the key setting is read once per process.
 */
#include "core/crypto_util.h"

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "core/string_util.h"
#include "core/tests/child_probe.h"
#include "testsupport/isolated_env.h"

namespace ZELK::Core {
namespace {

// 64 hex characters that hexDecode turns into 32 key bytes. Tests use it as the expected default
// record key and as the AES-256 key passed to openssl.
const std::string kRecordKey = "0b3a91f2d08e4c17a5b2093fe1d84c0a9b2e71f03d5a8c26e90b4f1a7d3c2e85";

// hex and unhex convert between raw bytes and hex text through StringUtil; vec and str copy bytes
// between std::string and std::vector<char>.
std::string hex(const std::string& bytes) { return StringUtil::StrToHexStr(bytes); }
std::string unhex(const std::string& text) { return StringUtil::hexStrToStr(text); }
std::vector<char> vec(const std::string& s) { return {s.begin(), s.end()}; }
std::string str(const std::vector<char>& v) { return {v.begin(), v.end()}; }

// Runs a shell command and returns its standard output.
std::string run(const std::string& command) {
    // popen runs the command through the shell; if it cannot start, an empty result is returned,
    // so the comparison fails instead of crashing.
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    std::string out;
    // Output is read in 4096-byte chunks until fread returns 0; pclose then waits for the command
    // to end.
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

TEST(CryptoDigestTest, KnownVectors) {
    struct Case {
        const char* name;
        std::string data;
        std::string digest;
    };
    const Case cases[] = {
        {"SHA-1", "abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
        {"SHA-1", "", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
        {"SHA-256", "abc", "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
        {"SHA-256", "", "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"},
    };
    for (const Case& c : cases) {
        // digestHex selects the algorithm by its exact name, "SHA-1" or "SHA-256", and its result
        // must be upper-case hex.
        EXPECT_EQ(CryptoUtil::digestHex(c.name, c.data.data(), c.data.size()), c.digest) << c.name << " " << c.data;
    }
    // sha256Hex and md5Hex are fixed-algorithm shortcuts; md5Hex takes a std::string, including an
    // empty one.
    EXPECT_EQ(CryptoUtil::sha256Hex("abc", 3), "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
    EXPECT_EQ(CryptoUtil::md5Hex(""), "D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_EQ(CryptoUtil::md5Hex("abc"), "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(CryptoUtil::md5Hex("message digest"), "F96B697D7CB7938D525A2F31AAF161D0");
}

TEST(CryptoDigestTest, BinaryDataMatchesOpenssl) {
    TestSupport::TempDir dir;
    std::string data;
    // 7 and 256 share no factor, so i * 7 wrapped to a char reaches every byte value, NUL
    // included, within the first 256 rounds.
    for (int i = 0; i < 1000; ++i) data.push_back(static_cast<char>(i * 7));
    TestSupport::writeFile(dir / "d", data);
    auto opensslDigest = [&](const char* algorithm) {
        // With -r, openssl prints the digest, a space and the file name. Only the part before the
        // space is kept, and it is upper-cased to match CryptoUtil's form.
        std::string out = run(std::string("openssl dgst -") + algorithm + " -r '" + (dir / "d").string() + "'");
        out = out.substr(0, out.find(' '));
        StringUtil::changeLetterCase(out, StringUtil::Upper);
        return out;
    };
    EXPECT_EQ(CryptoUtil::sha256Hex(data.data(), data.size()), opensslDigest("sha256"));
    EXPECT_EQ(CryptoUtil::digestHex("SHA-1", data.data(), data.size()), opensslDigest("sha1"));
    EXPECT_EQ(CryptoUtil::md5Hex(data), opensslDigest("md5"));
}

TEST(CryptoDigestTest, UnknownNameThrows) {
    // Names are matched exactly: a lower-case name, a missing hyphen and an empty name all throw
    // invalid_argument. ADD_FAILURE is reached only when nothing is thrown.
    for (const char* name : {"MD5", "sha-1", "SHA256", ""}) {
        try {
            CryptoUtil::digestHex(name, "abc", 3);
            ADD_FAILURE() << name;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "hash name is wrong");
        }
    }
}

TEST(CryptoHexTest, DecodesEitherCaseAndSkipsNonDigits) {
    const std::pair<std::string, std::string> cases[] = {
        {"0a0B", "\x0a\x0b"}, {"0A0b", "\x0a\x0b"}, {"0a 0b", "\x0a\x0b"}, {"", ""}, {"ff:ee", "\xff\xee"}};
    for (const auto& [text, bytes] : cases) EXPECT_EQ(str(CryptoUtil::hexDecode(text.data(), text.size())), bytes);
    std::string upper = kRecordKey;
    StringUtil::changeLetterCase(upper, StringUtil::Upper);
    // Upper- and lower-case forms of the record key decode to the same bytes, two hex digits per
    // byte, so 64 digits give 32 bytes.
    EXPECT_EQ(CryptoUtil::hexDecode(kRecordKey.data(), kRecordKey.size()), CryptoUtil::hexDecode(upper.data(), upper.size()));
    EXPECT_EQ(CryptoUtil::hexDecode(kRecordKey.data(), kRecordKey.size()).size(), 32u);
}

// FIPS-197 appendix C: with a zero vector, the first CBC block is the plain
// block cipher output; the second is the full padding block.
TEST(CryptoAesTest, FirstBlockMatchesFips197) {
    const std::string plain = unhex("00112233445566778899AABBCCDDEEFF");
    struct Case {
        std::string key;
        // Key kind passed to the AES calls. The 128- and 192-bit keys use 1 and the 256-bit key
        // uses 2, which works because the key length decides the cipher.
        int kind;
        std::string firstBlock;
    };
    const Case cases[] = {
        {"000102030405060708090A0B0C0D0E0F", 1, "69C4E0D86A7B0430D8CDB78070B4C55A"},
        {"000102030405060708090A0B0C0D0E0F1011121314151617", 1, "DDA97CA4864CDFE06EAF70A0EC0D7191"},
        {"000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F", 2, "8EA2B7CA516745BFEAFC49904B496089"},
    };
    for (const Case& c : cases) {
        const std::string cipher = CryptoUtil::aesEncryptWithHexKey(plain.data(), plain.size(), c.key.data(), c.key.size(), c.kind);
        // 16 plaintext bytes become 32: padding always adds a block, and a whole block when the
        // input is already a multiple of 16.
        ASSERT_EQ(cipher.size(), 32u);
        EXPECT_EQ(hex(cipher.substr(0, 16)), c.firstBlock) << c.key;
        // Decryption removes the padding block and returns the original 16 bytes.
        EXPECT_EQ(CryptoUtil::aesDecryptWithHexKey(cipher.data(), cipher.size(), c.key.data(), c.key.size(), c.kind), plain);
    }
}

TEST(CryptoAesTest, MatchesOpensslCbcWithZeroVector) {
    TestSupport::TempDir dir;
    // The sizes cover an empty input, a partial block, an exact block (which gains a full padding
    // block) and more than two blocks.
    for (std::size_t size : {0u, 5u, 16u, 33u}) {
        std::string plain;
        for (std::size_t i = 0; i < size; ++i) plain.push_back(static_cast<char>(i * 13 + 1));
        TestSupport::writeFile(dir / "p", plain);
        // -nosalt with explicit -K and -iv makes openssl write the bare cipher bytes, with no salt
        // header, so they compare directly with aesEncryptWithHexKey.
        const std::string expected = run("openssl enc -aes-256-cbc -nosalt -K " + kRecordKey +
                                         " -iv 00000000000000000000000000000000 -in '" + (dir / "p").string() + "'");
        const std::string cipher = CryptoUtil::aesEncryptWithHexKey(plain.data(), plain.size(), kRecordKey.data(),
                                                                    kRecordKey.size(), CryptoUtil::kKeyKindRecord);
        EXPECT_EQ(hex(cipher), hex(expected)) << size;
    }
}

TEST(CryptoAesTest, RoundTripAndPaddedLengths) {
    const std::string key = kRecordKey;
    for (std::size_t size = 0; size <= 33; ++size) {
        const std::string plain(size, static_cast<char>('a' + size % 26));
        const std::string cipher =
            CryptoUtil::aesEncryptWithHexKey(plain.data(), plain.size(), key.data(), key.size(), 2);
        // The padded length is 16 * (size / 16 + 1): size 0 gives 16, 15 gives 16, 16 gives 32 and
        // 33 gives 48.
        EXPECT_EQ(cipher.size(), 16 * (size / 16 + 1)) << size;
        EXPECT_EQ(CryptoUtil::aesDecryptWithHexKey(cipher.data(), cipher.size(), key.data(), key.size(), 2), plain) << size;
        // aesDecrypt takes the already decoded key bytes rather than hex text and must give the
        // same plaintext.
        EXPECT_EQ(CryptoUtil::aesDecrypt(cipher.data(), cipher.size(), CryptoUtil::hexDecode(key.data(), key.size()), 2),
                  plain);
        // The vector is fixed: the same input gives the same cipher bytes.
        EXPECT_EQ(CryptoUtil::aesEncryptWithHexKey(plain.data(), plain.size(), key.data(), key.size(), 2), cipher);
    }
}

TEST(CryptoAesTest, KeyBytesSelectTheCipherNotTheKind) {
    // A 16-character text used as raw key bytes gives AES-128.
    const std::vector<char> rawKey = vec("0123456789abcdef");
    // The 5 bytes of "hello" pad up to a single 16-byte block.
    const std::vector<char> cipher = CryptoUtil::aesCrypt(vec("hello"), rawKey, 1, CryptoUtil::kEncrypt);
    EXPECT_EQ(cipher.size(), 16u);
    // Decrypting with kind 2 after encrypting with kind 1 still works, because the 16 key bytes
    // choose AES-128 either way.
    EXPECT_EQ(str(CryptoUtil::aesCrypt(cipher, rawKey, 2, CryptoUtil::kDecrypt)), "hello");
    EXPECT_EQ(str(CryptoUtil::aesCrypt(cipher, rawKey, 1, 7)), "hello");  // any direction but 1 decrypts
}

TEST(CryptoAesTest, UnknownKeyKindGivesEmptyResult) {
    const std::vector<char> key = CryptoUtil::hexDecode(kRecordKey.data(), kRecordKey.size());
    // Kinds outside 1 and 2 give an empty result in both directions. For the 17-byte decrypt
    // input, which throws with a valid kind, the kind check therefore comes first.
    for (int kind : {0, 3, -1}) {
        EXPECT_TRUE(CryptoUtil::aesCrypt(vec("data"), key, kind, CryptoUtil::kEncrypt).empty()) << kind;
        EXPECT_TRUE(CryptoUtil::aesCrypt(vec("17 bytes of junk!"), key, kind, CryptoUtil::kDecrypt).empty()) << kind;
        EXPECT_EQ(CryptoUtil::aesEncryptWithHexKey("x", 1, kRecordKey.data(), kRecordKey.size(), kind), "");
    }
}

TEST(CryptoAesTest, BadInputRaises) {
    const std::vector<char> key = CryptoUtil::hexDecode(kRecordKey.data(), kRecordKey.size());
    const std::string encrypted = CryptoUtil::aesEncryptWithHexKey("secret", 6, kRecordKey.data(), kRecordKey.size(), 2);
    std::vector<char> otherKey = key;
    // The wrong key differs from the right one only in the lowest bit of its first byte.
    otherKey[0] ^= 1;
    struct Case {
        const char* name;
        std::vector<char> data;
        std::vector<char> key;
        int direction;
    };
    // With kind 2, each case throws some std::exception: cipher text that is not a whole number of
    // blocks, empty cipher text, a 10-byte key that fits no AES size, and an empty key.
    const Case cases[] = {
        {"17 bytes", std::vector<char>(17, 'x'), key, CryptoUtil::kDecrypt},
        {"empty", {}, key, CryptoUtil::kDecrypt},
        {"key of 10 bytes", vec("data"), std::vector<char>(10, 'k'), CryptoUtil::kEncrypt},
        {"empty key", vec("data"), {}, CryptoUtil::kEncrypt},
    };
    for (const Case& c : cases) {
        EXPECT_THROW(CryptoUtil::aesCrypt(c.data, c.key, 2, c.direction), std::exception) << c.name;
    }
    // A wrong key is caught by the padding check or yields other bytes, never the plaintext.
    try {
        EXPECT_NE(str(CryptoUtil::aesCrypt(vec(encrypted), otherKey, 2, CryptoUtil::kDecrypt)), "secret");
    } catch (const std::exception&) {
    }
}

TEST(CryptoRecordKeyTest, DefaultsToTheKeyOfExistingRecords) {
    // Without the variable, this checks the default key. With it set, the test is running in the
    // child started by FollowsSetting.
    if (const char* probe = std::getenv("ZELK_TEST_EXPECTED_RECORD_KEY")) {
        // Running as the child of FollowsSetting, whose test set-up cleared ZELK_SETTINGS.
        ::setenv("ZELK_SETTINGS", std::getenv("ZELK_TEST_RECORD_SETTINGS"), 1);
        // recordKey reads the setting at its first call in the process, so ZELK_SETTINGS must be
        // set before this call.
        EXPECT_EQ(CryptoUtil::recordKey(), probe);
        return;
    }
    // With no records.aesKey setting, the key is kRecordKey.
    EXPECT_EQ(CryptoUtil::recordKey(), kRecordKey);
}

// The setting is read once per process, so it is checked in a fresh one.
TEST(CryptoRecordKeyTest, FollowsSetting) {
    TestSupport::TempDir dir;
    // 64 'a' characters are valid hex yet differ from the default key, so a child that ignored the
    // setting would fail.
    const std::string otherKey(64, 'a');
    // The settings document puts the key under records.aesKey.
    TestSupport::writeFile(dir / "settings.json", R"({"records": {"aesKey": ")" + otherKey + R"("}})");
    // Both values reach the child only through its environment: the settings file path and the key
    // it must then report.
    const std::vector<std::string> env = {
        "ZELK_TEST_RECORD_SETTINGS=" + (dir / "settings.json").string(),
        "ZELK_TEST_EXPECTED_RECORD_KEY=" + otherKey,
    };
    // runTestInChild starts this binary again, filtered to that one test, and returns true only
    // when it exits with status 0.
    EXPECT_TRUE(TestProbe::runTestInChild("CryptoRecordKeyTest.DefaultsToTheKeyOfExistingRecords", env));
}

}  // namespace
}  // namespace ZELK::Core
